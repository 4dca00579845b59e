// The period's billing rows as an operator reads them: the MLC rows of one convenio and period
// with the names of their owners and the descriptions of their concepts, amounts in cents.
//
// Amounts are the stored doubles rounded once to the cent and summed as whole hundredths, so a
// total is exactly the sum of the amounts printed above it: no second rounding, no drift.
// `liqcnv report` prints them (report.hpp makes the report of them); `liqcnv run --dry-run` and
// `--show-changes` compare two readings (changes.hpp, compare.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv::cli {

struct PeriodRef {
    std::string convenio, ano, mes, prd;
};

// One MLC row. Third party rows (MLC.TP_TERCERO "T") are recorded under the convenio's third
// party; `tercero` names the third party the row is for, so two of them never merge.
struct PeriodRow {
    std::string key;       // MLC.MLCCNS
    std::string empleado;  // MLC.EMPLEADO, the row's owner
    std::string tercero;   // MLC.IDTERCERO of a third party row, else ""
    std::string nombre;    // EMP, or PRO for third party rows, or the identifier itself
    std::string cptcnv;    // MLC.CPTCNV
    std::string concepto;  // MLC.CONCEPTO, the payroll concept
    std::string descripcion;
    int32_t orden = INT32_MAX;  // CPTV.ORDEN of the concept; last when the concept is gone
    int64_t horas = 0, valor = 0, base = 0;  // hundredths
};

// Sums of a group of rows, in hundredths.
struct Sums {
    int64_t rows = 0, horas = 0, valor = 0, base = 0;
    void add(const PeriodRow& r) {
        ++rows;
        horas += r.horas;
        valor += r.valor;
        base += r.base;
    }
    void add(const Sums& s) {
        rows += s.rows;
        horas += s.horas;
        valor += s.valor;
        base += s.base;
    }
};

// What heads a period's report: the convenio's description (CNV) and the period's dates (CPV;
// 0 when the convenio has no such period).
struct PeriodHeading {
    PeriodRef ref;
    std::string descripcion;
    std::string client;  // CNV.NITCLIENTE
    bool has_period = false;
    Date f_ini = 0, f_fin = 0;
};

// A stored amount in hundredths: rounded once to the cent, half away from zero, from its
// shortest decimal form. Throws std::runtime_error for a value that is not a finite amount.
// Amounts far from a half cent take a short way to the same cents (docs/cli.md, Exact cents).
int64_t to_cents(double v);

// Which of a period's rows a reading takes: every row, or only those of the owners' codes
// (MLC.EMPLEADO), of a party (MLC.EMPLEADO or MLC.IDTERCERO: its own rows and the third party
// rows recorded for it) or of a convenio concept (MLC.CPTCNV); each given part narrows it.
struct RowFilter {
    std::vector<std::string> empleados;
    std::string party;
    std::string cptcnv;
};

// The period's rows of the filter, as a statement of MLC says it (" WHERE MLC.CONVENIO = ...").
void period_condition(Sql& s, const PeriodRef& p, const RowFilter& f);

// The names of a period's owners and third parties, by code: EMP's (surname and name) and PRO's.
struct OwnerNames {
    std::unordered_map<std::string, std::string> emp, pro;
    // A key's name: its third party's, else its owner's as an employee or as a third party,
    // else the owner's code itself.
    std::string of(const std::string& empleado, const std::string& tercero) const;
    // The same where it is one of these names: null for the owner's code.
    const std::string* find(const std::string& empleado, const std::string& tercero) const;
};
// Reads the names of owners and third parties by their codes, a few hundred a statement: EMP's
// of the owners, then PRO's of the third parties and of the owners EMP does not name (none asked
// when there are none). By codes rather than by a subquery over the period, which would read it
// again: its index finds the owners' codes but no third party's. Reads EMP and PRO; throws as
// read_period_rows does.
OwnerNames read_owner_names(const std::set<std::string>& owners,
                            const std::set<std::string>& terceros);

// The MLC rows of the period (those of the filter) with names and descriptions, ordered by
// owner, third party, concept and key. Reads MLC, EMP, PRO and CPTV (their buffers are
// overwritten; CNV, CPV and VSY, which a run takes from its caller, are not touched). Throws
// std::runtime_error when a statement is refused or a stored amount is not finite.
std::vector<PeriodRow> read_period_rows(const PeriodRef& p, const RowFilter& f = {});

// The pieces of that reading, for a reading that keeps no rows (read_period_sums): each MLC row
// of the period and filter as it is read, without names, descriptions or order (`streamed`
// reads a long result in batches where the database can); and the convenio's concepts, the
// description and liquidation order of each code (its first CPTV row). Read MLC, and CPTV;
// throw as read_period_rows does.
void each_period_row(const PeriodRef& p, const RowFilter& f, bool streamed,
                     const std::function<void(PeriodRow&&)>& take);
struct ConceptDescription {
    std::string text;
    int32_t orden;
};
std::map<std::string, ConceptDescription> concept_descriptions(const PeriodRef& p);

// Throws std::runtime_error "<table> <code> <text>" for the statement just refused.
[[noreturn]] void refused(const char* table);

// The heading of the period: false (with the message on stderr) when the convenio has no CNV
// row. Reads CNV and CPV into their buffers. Throws std::runtime_error when a fetch is refused.
// With `why`, the message goes there instead.
bool read_heading(const PeriodRef& p, PeriodHeading* h, std::string* why = nullptr);
// Why a period has no rows to report: it is not a period of the convenio, or not liquidated.
std::string no_rows_text(const PeriodHeading& h);

}  // namespace liqcnv::cli
