// The fatal stop: a refused statement ends the run with a tagged text.
//
// In the library the stop is an exception carrying the text (tag, error code, one blank, the
// database's text); the host prints it and exits non-zero, and the run's transaction is rolled
// back on the way out.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace liqcnv {

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A run that cannot be done as it was asked, refused before it deleted or wrote anything (the
// host shows the text; liqcnv exits 2, not 1). It is a FatalStop, so a host that knows only the
// stop still ends the run with the text.
struct RunRefused : FatalStop {
    using FatalStop::FatalStop;
};

// A run of a convenio's period that was recorded as invoiced (`liqcnv close`), refused before
// its question and before anything is deleted: the invoice was made from the rows it would
// replace. Carries the close's invoice reference, who recorded it (the operating system user) and
// when (UTC, ISO 8601), so that the host can say how to reopen it.
struct PeriodInvoiced : RunRefused {
    std::string invoice, closed_by, closed_at;
    PeriodInvoiced(const std::string& text, std::string ref, std::string by, std::string at)
        : RunRefused(text),
          invoice(std::move(ref)),
          closed_by(std::move(by)),
          closed_at(std::move(at)) {}
};

[[noreturn]] void STOP(const std::string& text);

// STOP(tag + error code + " " + error text) of the last data access operation.
[[noreturn]] void stop_db(std::string_view tag);

}  // namespace liqcnv
