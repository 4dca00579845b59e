// Explanations checked against the rows a real run stored.
#include "explained.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::test {

namespace {

// A row as both sides give it; amounts to the millionth, so two readings of one double agree.
using Key = std::tuple<std::string, std::string, std::string, int64_t, int64_t, int64_t, int64_t>;

// Rounds to the nearest millionth rather than cutting, so a product that lands a hair under a
// whole number does not lose a unit: 1234.5 becomes 1234500000. The amount must be finite and its
// millionths must fit in int64_t.
int64_t micro(double v) {
    return static_cast<int64_t>(std::llround(v * 1e6));
}

// Stored and explained rows both pass through here, so the two sides round alike. The compiler
// would not notice two swapped doubles: keep the order value, hours, base, rate.
Key key(const std::string& owner, const std::string& tercero, const std::string& cpt, double v,
        double h, double b, double r) {
    return {owner, tercero, cpt, micro(v), micro(h), micro(b), micro(r)};
}

std::string show(const Key& k) {
    const auto& [o, t, c, v, h, b, r] = k;
    return o + (t.empty() ? "" : " / " + t) + " " + c + " value " + num(v / 1e6) + " hours " +
           num(h / 1e6) + " base " + num(b / 1e6) + " rate " + num(r / 1e6);
}

struct Stored {
    std::vector<std::string> keys;                      // MLCCNS, in order
    std::multiset<Key> rows;                            // every row
    std::set<std::pair<std::string, std::string>> own;  // employee, concept of employee rows
    std::set<std::string> closing;                      // third parties of the closing rows
};

// Reads the period through the global MLC buffer, which each db::next overwrites, so what is
// needed is copied out row by row. A failed query is recorded as a test failure without stopping.
Stored stored(const std::string& convenio, const std::string& ano, const std::string& mes,
              const std::string& prd) {
    Stored s;
    Sql q;
    q << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(convenio) << " AND MLC.ANO = " << lit(ano)
      << " AND MLC.MES = " << lit(mes) << " AND MLC.PERIODO = " << lit(prd)
      << " ORDER BY MLC.MLCCNS";
    EXPECT_EQ(db::run(MLC, q), 0) << db::error_text();
    while (db::next(MLC) == 0) {
        s.keys.push_back(MLC.MLCCNS.str());
        s.rows.insert(key(MLC.EMPLEADO.str(), MLC.IDTERCERO.str(), MLC.CPTCNV.str(), MLC.VALOR,
                          MLC.HORAS, MLC.BASELIQ, MLC.MLQPRO_BASE));
        // Closing rows go by their third party, the code they are explained under; the rest are
        // remembered by employee and concept, to know later which concepts need a reason.
        if (MLC.TP_TERCERO == "T")
            s.closing.insert(MLC.IDTERCERO.str());
        else
            s.own.insert({MLC.EMPLEADO.str(), MLC.CPTCNV.str()});
    }
    return s;
}

std::vector<std::string> employees(const std::string& convenio) {
    std::vector<std::string> e;
    Sql q;
    q << "SELECT * FROM EMPV WHERE EMPV.CONVENIO = " << lit(convenio) << " ORDER BY EMPV.EMPLEADO";
    EXPECT_EQ(db::run(EMPV, q), 0) << db::error_text();
    while (db::next(EMPV) == 0) e.push_back(EMPV.EMPLEADO.str());
    return e;
}

}  // namespace

// The pointer leads into e.rows, so the explanation must outlive it.
const explain::Row* row_of(const explain::Explanation& e, const std::string& concepto) {
    for (const auto& r : e.rows)
        if (r.concepto == concepto) return &r;
    return nullptr;
}

const explain::Step* step_of(const explain::Row& r, const std::string& name) {
    // rfind at position 0 is a prefix test; of several steps that share the prefix, the first in
    // order wins.
    for (const auto& s : r.steps)
        if (s.step.rfind(name, 0) == 0) return &s;
    return nullptr;
}

double figure(const explain::Items& items, const std::string& name) {
    for (const auto& i : items)
        if (i.name == name) return i.value.number;
    // NaN equals nothing, itself included, so an equality check on a missing figure fails, where 0
    // could pass for a real amount.
    return std::nan("");
}

std::string words(const explain::Items& items, const std::string& name) {
    for (const auto& i : items)
        if (i.name == name) return i.value.text;
    return "";
}

std::vector<const explain::Source*> sources_of(const explain::Row& r, const explain::Step* s) {
    std::vector<const explain::Source*> v;
    if (!s) return v;
    // A source names its step by index, so the index is recovered from the step's address: the
    // third step gives 2. The step must be an element of this very row's steps, not a copy.
    const int at = static_cast<int>(s - r.steps.data());
    for (const auto& src : r.sources)
        if (src.step == at) v.push_back(&src);
    return v;
}

std::string reason_of(const explain::Explanation& e, const std::string& concepto) {
    for (const auto& n : e.not_written)
        if (n.concepto == concepto) return n.reason;
    return "";
}

std::string used_text(const explain::Row& r, const std::string& name) {
    for (const auto& p : r.parameters)
        if (p.name == name) return p.used.text;
    return "(not read)";
}

double used_number(const explain::Row& r, const std::string& name) {
    for (const auto& p : r.parameters)
        if (p.name == name) return p.used.number;
    return std::nan("");
}

explain::Explanation explained(const std::string& convenio, const std::string& ano,
                               const std::string& mes, const std::string& prd,
                               const std::string& code, const std::string& concepto) {
    // The caller's path is kept and put back at the end, so a test's own trace goes on in its file
    // after the explanation.
    const std::string trace_path = trace::path();
    trace::set_path("");
    std::string why;
    EXPECT_EQ(load_run_globals({convenio, ano, mes, prd, code}, &why), RUN_SETUP_OK) << why;
    explain::Explanation e = explain::EXPLICA(code, concepto);
    trace::set_path(trace_path);
    return e;
}

void expect_explained(const std::string& convenio, const std::string& ano, const std::string& mes,
                      const std::string& prd) {
    const Stored before = stored(convenio, ano, mes, prd);
    std::multiset<Key> rows;  // each row from the explanation of the code it belongs to

    auto explain_code = [&](const std::string& code, bool employee) {
        SCOPED_TRACE("explain " + code);
        const explain::Explanation e = explained(convenio, ano, mes, prd, code);
        EXPECT_TRUE(e.found);
        // Skipping rows of the other kind keeps a row that turns up under both an employee and a
        // third party from being counted twice and reported as extra.
        for (const auto& r : e.rows) {
            // An employee's rows come from its loop; a closing row belongs to its third party.
            if (employee ? r.pass != "employee" : r.pass == "employee" || r.third_party != code)
                continue;
            rows.insert(
                key(r.employee, r.third_party, r.concepto, r.value, r.hours, r.base, r.rate));
            EXPECT_FALSE(r.steps.empty()) << r.concepto;
        }
        if (!employee) return;
        // Every concept the employee has no row of says why.
        std::set<std::string> explained_not;
        for (const auto& n : e.not_written) {
            EXPECT_FALSE(n.reason.empty()) << n.concepto;
            if (n.pass == "employee") explained_not.insert(n.concepto);
        }
        // GLO.TAB_C is read as the explanation just made left it, so this loop must stay after
        // explained(). A concept with a stored row needs no reason; each of the others must be in
        // explained_not, where only reasons of the employee pass count.
        for (const TAB_C_t& c : GLO.TAB_C.rows) {
            if (before.own.count({code, c.CONCEPTO.str()})) continue;
            EXPECT_TRUE(explained_not.count(c.CONCEPTO.str()))
                << c.CONCEPTO.str() << " has no row and no reason";
        }
    };
    for (const std::string& e : employees(convenio)) explain_code(e, true);
    for (const std::string& t : before.closing) explain_code(t, false);

    std::string missing, extra;
    // Counts are compared, not mere presence, so duplicates matter: a row stored twice but
    // explained once gives 1 < 2 and is listed once for each stored copy.
    for (const Key& k : before.rows)
        if (rows.count(k) < before.rows.count(k)) missing += "\n  " + show(k);
    for (const Key& k : rows)
        if (before.rows.count(k) < rows.count(k)) extra += "\n  " + show(k);
    EXPECT_TRUE(missing.empty() && extra.empty())
        << "stored but not explained:" << missing << "\nexplained but not stored:" << extra;

    // Nothing of the explanations stayed: the same rows under the same keys.
    const Stored after = stored(convenio, ano, mes, prd);
    // Key leaves MLCCNS out, so rows deleted and written again under new keys would pass the row
    // comparison; the ordered key list catches that.
    EXPECT_EQ(after.keys, before.keys);
    EXPECT_TRUE(after.rows == before.rows);
}

}  // namespace liqcnv::test
