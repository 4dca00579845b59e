// The recorder of explanations: the concept invocations of one run, each with its parameters,
// sources, steps and rows, kept when they concern the employee being explained.
#include "foundations/recorder.hpp"

#include <fmt/args.h>

#include <utility>

#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"

namespace liqcnv::explain {

// Notes wait in stages: a source stays in pending_ until the next step claims it, steps and rows
// gather in open_ between concept_begin and concept_end, and a finished invocation that concerns
// code_ moves to done_, from which explanation() builds its answer. employee, third_party and
// closing must be called before concept_begin, which copies the pass and owner they set.
// Novelties, queued rows and movements are kept outside any concept, so that later concepts can
// cite their keys. Sources, steps and parameters noted while no concept is open are ignored.
constinit thread_local Recorder* REC = nullptr;

namespace {

// Numbers are compared exactly, so figures that differ in the last digit count as different and
// step() keeps both.
bool same(const Value& a, const Value& b) {
    return a.kind == b.kind && a.number == b.number && a.text == b.text && a.date == b.date;
}

// Order counts: the same figures listed in another order are not the same.
bool same(const Items& a, const Items& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !same(a[i].value, b[i].value)) return false;
    return true;
}

}  // namespace

// Works recursively: each argument becomes text first, so a placeholder only ever receives a
// string. A numeric format such as {:.2f} in a message would make vformat throw.
std::string english(const Words& w) {
    switch (w.kind) {
        case Words::Kind::Text:
            return w.text;
        case Words::Kind::Number:
            return num(w.number);
        case Words::Kind::Date:
            return date_dmy(w.date);
        case Words::Kind::Message:
            break;
    }
    // Without arguments the text skips vformat, so braces in it stay as they stand.
    if (w.args.empty()) return w.text;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (const Words& a : w.args) args.push_back(english(a));
    return fmt::vformat(w.text, args);
}

// Clipped as the owners are below, because ownership is decided by plain string equality.
Recorder::Recorder(std::string_view code) : code_(clip(code)) {}

// ---- The part of the run ----

void Recorder::employee(std::string_view code) {
    pass_ = "employee";
    owner_ = std::string(clip(code));
    // Stays true when the loop moves on to other employees; explanation() reads it after the run.
    if (owner_ == code_) employee_met_ = true;
}

// Relies on the owner set by the latest employee() call, so that call must come first; the same
// holds for employee_skipped.
void Recorder::employee_name(std::string_view name) {
    if (owner_ == code_) name_ = std::string(clip(name));
}

void Recorder::employee_skipped(Words reason) {
    if (owner_ == code_) skipped_ = std::move(reason);
}

void Recorder::third_party(std::string_view code, std::string_view name) {
    pass_ = "third party";
    owner_ = std::string(clip(code));
    if (owner_ == code_) {
        third_party_met_ = true;
        // A name already noted, by the employee loop or an earlier novelty, is kept.
        if (name_.empty()) name_ = std::string(clip(name));
    }
}

void Recorder::closing(const char* pass) {
    pass_ = pass;
    // With no owner, a closing concept can match a non-empty code only through its rows or
    // sources, as concerns() tests them.
    owner_.clear();
}

// ---- One concept ----

Recorder::Invocation* Recorder::current() {
    // Null between concepts, which is how the recording calls know to do nothing.
    return in_concept_ ? &open_ : nullptr;
}

// Copies the concept's data now, so GLO.TAB_C.cur may move during the calculation without changing
// whose invocation this is; not_mapped() compares the two.
void Recorder::concept_begin() {
    const auto& c = GLO.TAB_C.cur;
    open_ = Invocation{};
    open_.pass = pass_;
    open_.owner = owner_;
    open_.concepto = c.CONCEPTO.str();
    open_.description = c.DESCRIPCION.str();
    open_.policy = opt(c.POLITICA.str());
    in_concept_ = true;
    pending_.clear();
    // A third party novelty's pass runs every concept: those it does not carry are not its.
    if (pass_ == "third party") {
        // Presumed not carried until a row of GLO.TAB_N names the concept; concept_end drops the
        // invocation if the mark stands and no row was written.
        open_.not_carried = true;
        for (const TAB_N_t& n : GLO.TAB_N.rows)
            if (n.CONCEPTO == c.CONCEPTO) open_.not_carried = false;
        if (!novelties_.empty()) open_.novelty = novelties_.front().key;
    }
}

bool Recorder::concerns(const Invocation& i) const {
    // An employee's invocation is judged by its owner alone. The others may also be claimed by a
    // row or a source, so this must run once both are complete, as concept_end does.
    if (i.pass == "employee") return i.owner == code_;
    if (i.owner == code_) return true;
    for (const Row& r : i.rows)
        if (r.employee == code_ || r.third_party == code_) return true;
    for (const Source& s : i.sources)
        if (s.owner == code_) return true;
    return false;
}

void Recorder::concept_end() {
    if (!in_concept_) return;
    in_concept_ = false;
    pending_.clear();
    if (open_.not_carried && open_.rows.empty()) return;
    // open_ is left moved-from here; in_concept_ is already false, so nothing reaches it until
    // concept_begin assigns a fresh one.
    if (concerns(open_)) done_.push_back(std::move(open_));
}

void Recorder::not_carried() {
    if (auto* i = current()) i->not_carried = true;
}

void Recorder::stop(Words reason) {
    Invocation* i = current();
    if (!i) return;
    // Must come before the move below, which takes the reason's text. A later stop can still add
    // its step, but the first reason is the one kept.
    step("calculation ended", {{N_("why"), text(reason)}}, {});
    if (!i->stop) i->stop = std::move(reason);
}

// By the name as asked: two spellings of a name may each be stored, and each is read as asked.
void Recorder::parameter(std::string_view name, std::string_view stored, Value used, bool set) {
    Invocation* i = current();
    if (!i) return;
    // A second reading overwrites the entry in place, so there is one entry per name, in the order
    // of first reading.
    for (Parameter& p : i->parameters)
        if (p.name == name) {
            p.stored = std::string(stored);
            p.used = std::move(used);
            p.set = set;
            return;
        }
    i->parameters.push_back({std::string(name), std::string(stored), std::move(used), set});
}

void Recorder::used(std::string_view name, Value v) {
    Invocation* i = current();
    if (!i) return;
    // A name that parameter() has not noted is ignored, not added.
    for (Parameter& p : i->parameters)
        if (p.name == name) p.used = v;
}

void Recorder::source(Source s) {
    if (!in_concept_) return;
    // A row this run wrote is rolled back with it: its key will not be found.
    if (s.table == "MLC" && written_keys_.count(s.key)) {
        s.key.clear();
        s.details.push_back({N_("written"), text(words("by this run"))});
    }
    // Its step index is not known yet; step() fills it in.
    pending_.push_back(std::move(s));
}

void Recorder::step(std::string name, Items inputs, Items result) {
    Invocation* i = current();
    if (!i) return;
    // Only a step of the current segment is compared. Just after a row is written segment equals
    // steps.size(), say 3 and 3, so an equal step is recorded again and the next row has it too.
    if (i->steps.size() > i->segment) {
        const Step& last = i->steps.back();
        if (last.step == name && same(last.inputs, inputs) && same(last.result, result)) {
            pending_.clear();
            return;
        }
    }
    // Taken before the push, so it is the index the new step will have: with 2 steps recorded, 2.
    const int at = static_cast<int>(i->steps.size());
    i->steps.push_back({std::move(name), std::move(inputs), std::move(result)});
    for (Source& s : pending_) {
        s.step = at;
        i->sources.push_back(std::move(s));
    }
    pending_.clear();
}

// ---- Novelties and payroll movements, with the keys the lists do not keep ----

void Recorder::novelty(const NVNV_t& n, int64_t count) {
    // A count of 1 starts a new list, so novelties_ grows in step with the run's own list.
    if (count <= 1) novelties_.clear();
    Novelty e;
    e.key = n.NVNVCNS.str();
    e.owner = n.EMPLEADO.str();
    e.concepto = n.CONCEPTO;
    e.valor = n.VALOR;
    e.horas = n.HORAS;
    e.operacion = n.OPERACION.str();
    novelties_.push_back(std::move(e));
}

void Recorder::queued(const std::string& key, const NVNV_t& row, double signed_value) {
    Novelty n;
    n.key = row.NVNVCNS.str();
    n.owner = row.EMPLEADO.str();
    n.concepto = row.CONCEPTO;
    // The signed value replaces row.VALOR. The operation is left blank, since novelty_sources
    // describes these rows by their sign instead.
    n.valor = signed_value;
    n.horas = row.HORAS;
    // Rows under one key stay together in order of arrival: two rows queued under the same key
    // make one entry holding both.
    for (auto& [k, rows] : queued_)
        if (k == key) return rows.push_back(std::move(n));
    queued_.push_back({key, {std::move(n)}});
}

void Recorder::novelty_sources(const TextField& concepto, std::size_t entries) {
    if (!in_concept_ || entries != novelties_.size()) return;
    auto add = [&](const Novelty& n, bool signed_value) {
        Source s;
        s.table = "NVNV";
        s.key = n.key;
        s.concepto = n.concepto.str();
        s.value = n.valor;
        s.hours = n.horas;
        if (signed_value)
            s.details = {
                {N_("value"), text(words("signed by its payroll concept's kind (CPT.TIPO)"))}};
        else
            s.details = {{N_("operation"),
                          opt(n.operacion) == "P" ? text(words("P (preset)")) : text(n.operacion)}};
        // Each row keeps its own owner, so an entry that sums rows of several owners can concern
        // any of them.
        s.owner = n.owner;
        pending_.push_back(std::move(s));
    };
    for (const Novelty& n : novelties_) {
        if (!(n.concepto == concepto)) continue;
        // A queued third party novelty: the rows it stands for, with their signed values.
        const std::vector<Novelty>* rows = nullptr;
        // At most one entry matches, because queued() keeps one per key.
        for (const auto& [k, r] : queued_)
            if (k == n.key) rows = &r;
        if (!rows) {
            add(n, false);
            continue;
        }
        for (const Novelty& r : *rows) add(r, true);
    }
}

void Recorder::movement(std::size_t position, std::string_view empleado, std::string_view periodo) {
    if (position == 0) return;
    if (position == 1) movements_.clear();
    // Drops what stood at or after this position and fills gaps with empty keys: with 5 keys held
    // and position 3, 2 remain and the new one becomes the third.
    movements_.resize(position - 1);
    movements_.push_back(std::string(clip(empleado)) + "/" + std::string(periodo));
}

std::string Recorder::movement_key(std::size_t index, std::size_t entries) const {
    // A size that differs from the run's list means the keys cannot be paired by index, so none is
    // given.
    if (entries != movements_.size() || index >= movements_.size()) return "";
    return movements_[index];
}

// ---- The write ----

void Recorder::write_rule(std::string_view rule, double value, bool written) {
    Invocation* i = current();
    if (!i) return;
    step("write rule", {{"LCV:LiqNeg", text(rule)}, {N_("value"), amount(value)}},
         {{N_("written"), flag(written)}});
    if (written) return;
    if (rule == "S")
        i->rule =
            words("the value is 0, and the write rule (LCV:LiqNeg \"S\") writes any value but 0");
    else if (rule.empty())
        i->rule = words(
            "the value is {}, and the write rule (LCV:LiqNeg blank) writes only a value above 0",
            value);
    else if (rule == "N")
        i->rule = words(
            "the value is {}, and the write rule (LCV:LiqNeg \"N\") writes only a value above 0",
            value);
    else
        i->rule = words("the write rule (LCV:LiqNeg \"{}\") writes nothing", rule);
    // Lets reason() choose: under "N" a refused -50 is explained by the rule, while a refused 0 is
    // explained first by whatever stopped the calculation.
    i->rule_on_value = value != 0;
}

void Recorder::not_mapped() {
    // Only the concept's own row: an adjustment row under a code the convenio lacks is another's.
    Invocation* i = current();
    if (i && GLO.TAB_C.cur.CONCEPTO == i->concepto) i->not_mapped = true;
}

void Recorder::written(const MLC_t& m, Rounding r) {
    // Noted before the test for an open concept, so source() recognises rows written outside one
    // too.
    written_keys_.insert(m.MLCCNS.str());
    Invocation* i = current();
    if (!i) return;
    Row row;
    row.concepto = m.CPTCNV.str();
    row.description = i->description;
    row.liquidated_by = i->concepto;
    // A row under another concept takes that concept's description; if GLO.TAB_C lacks it, the
    // invocation's own stays.
    if (!(m.CPTCNV == i->concepto))
        for (const TAB_C_t& c : GLO.TAB_C.rows)
            if (c.CONCEPTO == m.CPTCNV) row.description = c.DESCRIPCION.str();
    row.policy = i->policy;
    row.pass = i->pass;
    row.payroll_concept = m.CONCEPTO.str();
    row.employee = m.EMPLEADO.str();
    row.third_party = m.IDTERCERO.str();
    row.value = m.VALOR;
    row.hours = m.HORAS;
    row.base = m.BASELIQ;
    row.rate = m.MLQPRO_BASE;
    row.parameters = i->parameters;
    // The row takes the steps from segment on, and its sources are renumbered to match. With
    // segment 2 and 5 steps, it gets steps 2 to 4, and a source of step 3 becomes one of step 1.
    const std::size_t from = i->segment;
    for (std::size_t s = from; s < i->steps.size(); ++s) row.steps.push_back(i->steps[s]);
    for (const Source& s : i->sources)
        if (s.step >= static_cast<int>(from)) {
            Source c = s;
            c.step -= static_cast<int>(from);
            row.sources.push_back(std::move(c));
        }
    row.rounding = std::move(r);
    // Moved only after the copies above, so the next row starts with the steps that follow this
    // one.
    i->segment = i->steps.size();
    if (m.CPTCNV == i->concepto) i->own_row = true;
    i->rows.push_back(std::move(row));
}

void Recorder::message(std::string text) {
    messages_.push_back(std::move(text));
}

// ---- The explanation ----

Words Recorder::reason(const Invocation& i) const {
    // The order decides which reason is told: a missing mapping, then a rule that refused a value
    // other than 0, then a stop, then a rule that refused 0.
    if (i.not_mapped)
        return words(
            "no CPTV row of the convenio maps the concepto to a payroll concepto: the writer "
            "writes nothing");
    if (i.rule_on_value && i.rule) return *i.rule;
    if (i.stop) return *i.stop;
    if (i.rule) return *i.rule;
    return words("no row is written");
}

Explanation Recorder::explanation(std::string_view concepto) const {
    auto why = [this](const Invocation& i) {
        return i.novelty.empty() ? reason(i) : words("novelty {}: {}", i.novelty, reason(i));
    };
    auto not_written = [](std::string concepto, std::string description, std::string policy,
                          std::string pass, Words w) {
        // Rendered before w is moved into the result, which would empty its text.
        std::string e = english(w);
        return NotWritten{std::move(concepto), std::move(description), std::move(policy),
                          std::move(pass),     std::move(e),           std::move(w)};
    };
    Explanation e;
    e.employee.code = code_;
    e.employee.name = name_;
    e.found = employee_met_ || third_party_met_ || !done_.empty();
    e.messages = messages_;
    const std::string only(clip(concepto));
    // A blank concepto asks for every concept.
    auto wanted = [&](const std::string& c) { return only.empty() || c == only; };
    for (const Invocation& i : done_) {
        for (const Row& r : i.rows)
            if (wanted(r.concepto)) e.rows.push_back(r);
        // Tests own_row, not whether rows is empty: a concept that wrote only an adjustment row
        // under another code gives that row and is also listed as not written.
        if (!i.own_row && wanted(i.concepto))
            e.not_written.push_back(
                not_written(i.concepto, i.description, i.policy, i.pass, why(i)));
    }
    // An employee whose concepts do not run: every concept of the table, with the reason.
    if (employee_met_ && skipped_)
        for (const TAB_C_t& c : GLO.TAB_C.rows)
            if (wanted(c.CONCEPTO.str()))
                e.not_written.push_back(not_written(c.CONCEPTO.str(), c.DESCRIPCION.str(),
                                                    opt(c.POLITICA.str()), "employee", *skipped_));
    return e;
}

}  // namespace liqcnv::explain
