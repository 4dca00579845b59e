// The explanation of a billed value: for one employee (or third party) of a convenio period,
// every row a partial run would write now, each with the parameters its policy read, the rows
// of the database its figures were summed from and the steps that made its value, hours and
// base; and every concept that writes no row, with the reason.
//
// An explanation is plain data: the run records it as the steps happen (the recorder of
// src/foundations/recorder.hpp), the command renders it as text or JSON, and other programs
// (a review page) render the same structure. docs/explain.md describes every field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/records.hpp"

namespace liqcnv::explain {

// Words of the program's own in an explanation (why a concept writes no row, how a figure is
// made, the outcome of a control): a message of the command's catalog, kept apart from the run's
// data that go into it, so that each form says it in its reader's language. A message's `text`
// is its English with fmt's "{}" where each argument goes (the catalog's msgid); an argument is
// a datum of the run (a text, a number, a date) or words of their own. english() is the text
// other programs read (the JSON form's); the names of steps and figures are messages without
// arguments, kept as their English text.
struct Words {
    enum class Kind { Message, Text, Number, Date };
    Kind kind = Kind::Message;
    std::string text;   // Message: the English, "{}" per argument; Text: the datum as it stands
    double number = 0;  // Number
    Date date = 0;      // Date
    std::vector<Words> args;
};

// The words in English, the data as the run writes them: numbers plain ("-85000", "0.01"), dates
// day.month.year ("31.01.2024").
std::string english(const Words& w);

// A figure of a step or a parameter, with what it is, so that each form can print it well.
struct Value {
    enum class Kind { Amount, Hours, Number, Text, Date, Flag };
    Kind kind = Kind::Text;
    double number = 0;  // Amount, Hours, Number; Flag: 1 yes, 0 no
    std::string text;   // Text: as stored, or the English of `words`
    Date date = 0;      // Date
    Words words;        // Text: the words, when the text is the program's (a message) and not data
};

inline Value amount(double v) {
    return {Value::Kind::Amount, v, {}, 0, {}};
}
inline Value hours(double v) {
    return {Value::Kind::Hours, v, {}, 0, {}};
}
inline Value number(double v) {
    return {Value::Kind::Number, v, {}, 0, {}};
}
inline Value text(std::string_view v) {
    return {Value::Kind::Text, 0, std::string(v), 0, {Words::Kind::Text, std::string(v), 0, 0, {}}};
}
inline Value text(Words w) {
    std::string e = english(w);
    return {Value::Kind::Text, 0, std::move(e), 0, std::move(w)};
}
inline Value date(Date d) {
    return {Value::Kind::Date, 0, {}, d, {}};
}
inline Value flag(bool v) {
    return {Value::Kind::Flag, v ? 1.0 : 0.0, {}, 0, {}};
}

// A named figure. The name is a message of the catalog (its English), or a parameter's or a
// column's name ("LCV:DiasPrd"), which no language changes.
struct Item {
    std::string name;
    Value value;
};
using Items = std::vector<Item>;

// A concept parameter as the policy read it: the text stored and the value it used (cut to
// its field, taken as a number, its whole part, or the default of a blank).
struct Parameter {
    std::string name;
    std::string stored;  // the text read: the stored one, or the one --set gave (`set`)
    Value used;
    bool set = false;  // the text is a what-if value (set_parameter_values), not the stored one
};

// A row of the database that a figure was taken from: its table, the key that finds it (or
// the columns that do, for tables without key), its concept, its value and hours, and the
// step (an index into the row's steps) that read it. `details` holds what else the step took
// from it (a grouping's sign and percentage, a return's days and contribution).
struct Source {
    std::string table;
    std::string key;
    std::string concepto;
    double value = 0;
    double hours = 0;
    Items details;
    int step = -1;
    std::string owner;  // whose row it is (employee or third party), to tell whose rows it feeds
};

// One step of the calculation: what it is, in words (a message of the catalog, its English),
// its inputs and its result.
struct Step {
    std::string step;
    Items inputs;
    Items result;
};

// The movement writer's rounding ("Redondeo"): the rule as used, the multiple it rounds to,
// and the value and base before and after.
struct Rounding {
    std::string rule;         // "Redondeo" clipped and upper-cased ("" = blank)
    std::string applied;      // in words: "to a multiple of 100", "unrounded", ... (English)
    Words how;                // the same words, for a form in its reader's language
    double value_before = 0;  // GLO:W_VLR_LIQ
    double value = 0;         // MLC.VALOR
    double base_before = 0;   // GLO:BASELIQ after the novelty base
    double base = 0;          // MLC.BASELIQ
};

// A row the run writes, as written, with its derivation.
struct Row {
    std::string concepto;         // MLC.CPTCNV
    std::string description;      // the concept's
    std::string liquidated_by;    // the concept whose liquidation wrote it (LCV04's adjustment
                                  // rows are written by another concept than their own)
    std::string policy;           // of that concept: "LCV01" ... "LCV08"
    std::string pass;             // "employee", "third party", "aggregate", "administration fee"
    std::string payroll_concept;  // MLC.CONCEPTO
    std::string employee;         // MLC.EMPLEADO, the row's owner
    std::string third_party;      // MLC.IDTERCERO
    double value = 0, hours = 0, base = 0, rate = 0;  // MLC.VALOR, HORAS, BASELIQ, MLQPRO_BASE
    std::vector<Parameter> parameters;
    std::vector<Source> sources;
    std::vector<Step> steps;
    Rounding rounding;
};

// A concept liquidated for the employee that writes no row, and why.
struct NotWritten {
    std::string concepto;
    std::string description;
    std::string policy;
    std::string pass;
    std::string reason;  // in English
    Words why;           // the same words, for a form in its reader's language
};

struct Period {
    std::string year, month, period;
    Date from = 0, to = 0;
};

struct Party {
    std::string code, name;
};

struct Explanation {
    std::string convenio, convenio_name;
    Period period;
    Party employee;
    std::vector<Row> rows;
    std::vector<NotWritten> not_written;
    // False when the run met nothing of the employee: neither a row of the convenio's
    // employees (EMPV) nor a closing row or novelty of the period that names it.
    bool found = false;
    // What the run showed in message boxes while it ran (a refused voucher sum).
    std::vector<std::string> messages;
};

// EXPLICA: the explanation of `employee`'s rows of the period, limited to the convenio concept
// `concepto` when it is not empty. The rows are those a partial run of the employee writes now:
// the run globals must be loaded for that partial run (load_run_globals with the employee).
// The run takes place in a transaction that is always rolled back, with its questions
// answered OK and no lock held after it; MLC is left as it was. The trace is written as the
// switches say, to the trace path in force (a caller that wants none sets it to "").
// Reads and writes what ZUNTAR does (the database only inside the rolled-back transaction).
// A fatal stop of the run propagates after the rollback.
Explanation EXPLICA(std::string_view employee, std::string_view concepto = {});

}  // namespace liqcnv::explain
