// The recorder of explanations: what the run, the policies and the services note while a value
// is made, when an explanation is asked for (liqcnv explain).
//
// The run records only while a recorder is installed (explain::REC, null otherwise): every
// recording point is `if (auto* x = explain::on()) x->...`, so a run that explains nothing pays
// one test of a pointer per point and composes nothing. The figures recorded are the ones the
// code path computes, at the point it computes them; nothing is computed again beside it.
//
// The run is recorded as concept invocations (one LIQCONCEPTO each), in the part of the run
// they belong to: an employee of the loop, a third party's novelty, the aggregate pass or the
// administration fee. Within an invocation, parameters are noted as they are read, sources as
// they are summed and steps as they change a figure; each row the writer adds takes the steps
// since the invocation's previous row, with their sources.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "liqcnv/explain.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"  // N_ marks the names of steps' figures

namespace liqcnv::explain {

// ---- Words of the catalog ----
//
// What the run records in words is a message of the command's catalog, never a text composed
// with its data: words("the value is {}, and ...", value). scripts/messages.sh collects each
// words(...) as it collects _f(...); a figure's name is marked N_("calendar days") and a step's
// name is the literal first argument of step(...). Nothing is translated here: the forms say the
// words in their reader's language, the JSON form in English (english()).

namespace detail {
inline Words word_of(Words w) {
    return w;
}
inline Words word_of(std::string_view s) {
    return {Words::Kind::Text, std::string(s), 0, 0, {}};
}
inline Words word_of(double v) {
    return {Words::Kind::Number, {}, v, 0, {}};
}
template <class>
using as_text = std::string;
}  // namespace detail

// A message with its arguments: texts (as they stand), numbers, day(...) for a date, or words of
// their own. The English is checked against the arguments at compile time, as fmt checks it.
template <class... A>
Words words(fmt::format_string<detail::as_text<A>...> msgid, A&&... args) {
    const fmt::string_view english = msgid;
    return {Words::Kind::Message,
            std::string(english.data(), english.size()),
            0,
            0,
            {detail::word_of(std::forward<A>(args))...}};
}
// A date among the arguments of words(...).
inline Words day(Date d) {
    return {Words::Kind::Date, {}, 0, d, {}};
}

class Recorder {
  public:
    // Records the run for the explanation of `code`: an employee, or a third party or the
    // identifier that owns closing rows.
    explicit Recorder(std::string_view code);

    // ---- The part of the run the next concepts belong to ----

    // The employee loop reached the employee in the EMPV buffer.
    void employee(std::string_view code);
    // Its name, as the run shows it.
    void employee_name(std::string_view name);
    // The employee's concepts do not run, and why.
    void employee_skipped(Words reason);
    // The third party pass liquidates a novelty of third party `code`.
    void third_party(std::string_view code, std::string_view name);
    // A closing pass: "aggregate" or "administration fee".
    void closing(const char* pass);

    // ---- One concept ----

    // LIQCONCEPTO starts the current GLO.TAB_C entry; ends it.
    void concept_begin();
    void concept_end();
    // A third party novelty that neither presets nor reports the concept: not its concept.
    void not_carried();
    // The calculation (or the concept) ends here, for this reason; a step says so.
    void stop(Words reason);

    // A concept parameter read: its stored text (or the what-if value set, `set`) and the value
    // used.
    void parameter(std::string_view name, std::string_view stored, Value used, bool set = false);
    // The value used of a parameter read before changes (a default for blank).
    void used(std::string_view name, Value v);

    // A row a figure is taken from; it belongs to the next step recorded.
    void source(Source s);
    // A step that changed a figure. A step equal to the one before (the hours call of a sum
    // whose value call was recorded) adds nothing and drops its sources.
    void step(std::string name, Items inputs, Items result);

    // The novelty in the NVNV buffer joined the novelty list; `count` is GLO.N_NVN after it
    // (1: a new list).
    void novelty(const NVNV_t& n, int64_t count);
    // A third party novelty row queued under the entry `key` with its signed value: its own
    // entry, or one that sums it ("LCV:Sumar"). The entry's sources are then those rows.
    void queued(const std::string& key, const NVNV_t& row, double signed_value);
    // The novelties of the list of concept `concepto` as sources of the next step; nothing when
    // the list is not the one recorded (`entries`: GLO.TAB_N's size).
    void novelty_sources(const TextField& concepto, std::size_t entries);
    // The payroll movement at `position` (1-based) of GLO.QMLQ, of the employee and period.
    void movement(std::size_t position, std::string_view empleado, std::string_view periodo);
    // The key of the movement at `index` (0-based) of GLO.QMLQ ("" when not recorded).
    std::string movement_key(std::size_t index, std::size_t entries) const;

    // The write rule's decision on the value.
    void write_rule(std::string_view rule, double value, bool written);
    // The writer found no payroll concept for the concept (no CPTV row): nothing written.
    void not_mapped();
    // The writer added the row in the MLC buffer, rounded as `r` says.
    void written(const MLC_t& row, Rounding r);

    // A message box the run showed.
    void message(std::string text);

    // The explanation of the code's rows (and those of concept `concepto` only, when given).
    // The convenio and period are the caller's to fill.
    Explanation explanation(std::string_view concepto) const;

  private:
    struct Invocation {
        std::string pass, owner;  // the part of the run and whose concepts they are
        std::string concepto, description, policy;
        std::string novelty;  // the third party novelty of the pass
        std::vector<Parameter> parameters;
        std::vector<Step> steps;
        std::vector<Source> sources;  // step: index into steps
        std::vector<Row> rows;
        std::size_t segment = 0;     // first step of the next row
        std::optional<Words> stop;   // the first reason the calculation ended
        std::optional<Words> rule;   // the write rule's reason for not writing
        bool rule_on_value = false;  // the rule refused a value that was not 0
        bool not_mapped = false, not_carried = false, own_row = false;
    };
    struct Novelty {
        std::string key, owner;
        Text<4> concepto;
        double valor = 0, horas = 0;
        std::string operacion;
    };

    Invocation* current();
    // Whether an invocation is the code's: a concept of the employee, or a closing concept of
    // its novelty, or one whose rows name it or are fed by its rows.
    bool concerns(const Invocation& i) const;
    Words reason(const Invocation& i) const;

    std::string code_;
    std::string pass_ = "employee", owner_;
    std::string name_;
    std::optional<Words> skipped_;
    bool employee_met_ = false, third_party_met_ = false;
    std::vector<Invocation> done_;
    Invocation open_;
    bool in_concept_ = false;
    std::vector<Source> pending_;
    std::vector<Novelty> novelties_;
    std::vector<std::pair<std::string, std::vector<Novelty>>> queued_;  // entry key, its rows
    std::vector<std::string> movements_;
    std::set<std::string> written_keys_;  // MLC keys of the rows this run added
    std::vector<std::string> messages_;
};

// The recorder of the explanation being made on this thread; null when none is.
extern constinit thread_local Recorder* REC;

inline Recorder* on() {
    return REC;
}

}  // namespace liqcnv::explain
