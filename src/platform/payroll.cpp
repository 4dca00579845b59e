// The suite's payroll library as this module needs it: concept parameters, system variables,
// legal values, factors, tax tables, employee variables, salary history, novelty reports and
// payroll-movement bases, read from the library's own tables (VARCPTV, VSV, ESSO, JOR, VEM,
// VTR, CVR) and from the suite's (CAD, CPR, EMPV, HSL, MLQ, TIM).
//
// A run asks every concept's parameters again for each employee, so the run entry loads the
// convenio's parameters and the system variables into memory once (load_run_cache); while they
// are loaded VARCPTVGEN and LEERVSV are lookups. Outside a run they read the database, so other
// modules of the suite can call them at any time. Parameter and variable names match without
// regard to letter case, since the policies spell the same name differently ("LCV:Tope",
// "LCV:TOPE"); both paths apply the same rule (pick_spelling).
#include "liqcnv/payroll.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundations/ahead_columns.hpp"
#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "platform/mlq_selection.hpp"

namespace liqcnv {

using explain::words;

namespace {

// The stored spellings of one name and their values, in byte order of the spelling.
using Spellings = std::map<std::string, std::string>;

// Of the spellings of a name, the one spelt as asked wins; otherwise the first in byte order, so
// the answer never depends on the order rows come back in. Null when there is none.
const std::string* pick_spelling(const Spellings& s, const std::string& asked) {
    if (s.empty()) return nullptr;
    auto it = s.find(asked);
    return &(it != s.end() ? it->second : s.begin()->second);
}

// The run's parameters and variables, per thread like the buffers they stand in for.
struct RunCache {
    bool loaded = false;
    std::string convenio;
    std::unordered_map<std::string, Spellings> params;  // concept code, '\x1f', name upper-cased
    std::unordered_map<std::string, Spellings> vars;    // name upper-cased
    bool ccov_loaded = false;                           // the convenio's criteria, on first use
    std::vector<CCOV_t> ccov;
    std::unordered_map<std::string, std::pair<JOR_t, double>> factors;  // workday type, on use
    // The salary history of the employees the run read ahead (hsl_ahead), by employee.
    std::unordered_map<std::string, std::vector<HSL_t>> hsl;
    // The answers given so far, by concept code and name as asked: the run asks the same few
    // names of every concept for each employee, and finding an answer again costs less than
    // composing its key. `asked` is the concept asked last.
    struct Answer {
        std::string nombre, value;
        const char* asked_at = nullptr;  // where the name was last asked from (a literal, mostly)
    };
    std::unordered_map<std::string, std::vector<Answer>> answers;
    std::string asked_cpt;
    std::vector<Answer>* asked = nullptr;
};
thread_local RunCache CACHE;
thread_local uint64_t GENERATION = 0;
// The what-if values set, each with its name upper-cased (the match of every lookup).
struct SetValue {
    ParameterValue value;
    std::string upper_name;
};
thread_local std::vector<SetValue> SET_VALUES;
thread_local std::vector<ParameterValue> SET_LIST;

// The key of a concept's parameter in the run's cache, composed in `k` (reused by the caller:
// the run asks a concept's parameters for every employee).
void param_key(std::string& k, std::string_view concepto, std::string_view nombre) {
    k.assign(concepto);
    k += '\x1f';
    for (char c : nombre) k += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string param_key(std::string_view concepto, std::string_view nombre) {
    std::string k;
    param_key(k, concepto, nombre);
    return k;
}

// The spellings, among the rows of a lookup by name, that equal the name asked in ASCII upper
// case (the statement narrows with UPPER() on both sides; the rule is the cache's). Blank values
// are left out: a blank spelling reads as unset and hides no other.
template <class R, class Name, class Value>
Spellings read_spellings(R& buf, const Sql& s, std::string_view asked, const char* tag, Name name,
                         Value value) {
    Spellings found;
    const std::string want = upper(asked);
    if (db::run(buf, s) != 0) stop_db(tag);
    while (db::next(buf) == 0)
        if (upper(name(buf).str()) == want && !value(buf).blank())
            found[name(buf).str()] = value(buf).str();
    if (db::error() != 0) stop_db(tag);
    return found;
}

// Runs a lookup whose statement yields at most the one row wanted and leaves that row in the
// buffer; the cursor is read to its end so no statement stays open behind a lookup.
template <class R>
bool first_row(R& buf, const Sql& s, const char* tag) {
    if (db::run(buf, s) != 0) stop_db(tag);
    if (db::next(buf) != 0) {
        if (db::error() != 0) stop_db(tag);
        return false;
    }
    R row = buf;
    while (db::next(buf) == 0) {
    }
    if (db::error() != 0) stop_db(tag);
    buf = row;
    return true;
}

struct GroupEntry {
    std::string concepto;
    std::string signo;
    double porcentaje = 0;
};

// The grouping's concepts, first entry of a concept wins: from GLO.QCAD when the run loaded
// it, else from CAD.
std::vector<GroupEntry> grouping(std::string_view agrupacion) {
    std::vector<GroupEntry> g;
    auto add = [&g](const TextField& c, const TextField& s, double p) {
        for (auto& e : g)
            if (e.concepto == c.str()) return;
        g.push_back({c.str(), s.str(), p});
    };
    if (!GLO.QCAD.empty()) {
        std::string want = opt(agrupacion);
        for (auto& e : GLO.QCAD.rows)
            if (opt(e.AGRUPACION.str()) == want && !e.CONCEPTO.blank())
                add(e.CONCEPTO, e.SIGNO, e.PORCENTAJE);
        return g;
    }
    Sql s;
    s << "Select * from CAD  WHERE CAD.AGRUPACION = " << lit(clip(agrupacion)) << " AND "
      << "CAD.CONCEPTO > " << lit("");
    if (db::run(CAD, s) != 0) stop_db("CAD ");
    while (db::next(CAD) == 0) add(CAD.CONCEPTO, CAD.SIGNO, CAD.PORCENTAJE);
    if (db::error() != 0) stop_db("CAD ");
    return g;
}

// The grouping's entry of a concept, or null.
const GroupEntry* entry_of(const std::vector<GroupEntry>& g, const TextField& concepto) {
    for (auto& e : g)
        if (e.concepto == concepto.str()) return &e;
    return nullptr;
}

// Adds one movement to the sum with its concept's sign and percentage, as the base
// accumulator does: "+" adds, any other sign subtracts.
void accumulate(double& sum, const GroupEntry& e, double amount) {
    double part = amount * e.porcentaje / 100;
    if (e.signo == "+")
        sum += part;
    else
        sum -= part;
}

// For an explanation: one payroll movement summed, with the other sum (hours or value) of the
// same movements beside the one asked for.
void summed(explain::Recorder& x, double& other, const GroupEntry& e, uint8_t selector,
            std::string key, std::string_view empleado, const TextField& concepto, double horas,
            double valor) {
    accumulate(other, e, selector ? valor : horas);
    x.source(
        {"MLQ",
         std::move(key),
         concepto.str(),
         valor,
         horas,
         {{N_("sign"), explain::text(e.signo)}, {N_("percent"), explain::number(e.porcentaje)}},
         -1,
         std::string(clip(empleado))});
}

// For an explanation: the sum of the employee's payroll movements of a grouping.
void sum_step(explain::Recorder& x, std::string_view agrupacion, Date f_ini, Date f_fin,
              explain::Words periods, uint8_t selector, double sum, double other) {
    x.step("sum of payroll movements (MLQ)",
           {{N_("grouping"), explain::text(clip(agrupacion))},
            {N_("from"), explain::date(f_ini)},
            {N_("to"), explain::date(f_fin)},
            {N_("payroll periods"), explain::text(std::move(periods))}},
           {{N_("value"), explain::amount(selector ? other : sum)},
            {N_("hours"), explain::hours(selector ? sum : other)}});
}

// The employee's row in the convenio: the current EMPV buffer when it is that row, else read
// by key into `row`. False when the employee is not in the convenio.
bool employee_of(const Text<12>& convenio, const Text<20>& empleado, EMPV_t& row) {
    if (EMPV.CONVENIO == convenio && EMPV.EMPLEADO == empleado) {
        row = EMPV;
        return true;
    }
    row = EMPV_t{};
    row.CONVENIO = convenio;
    row.EMPLEADO = empleado;
    if (db::fetch(row) == 0) return true;
    if (db::error_code() != "35") stop_db("EMPV ");  // "35": no row with that key
    return false;
}

// The liquidation form of the run's movement loading, read as the run reads it: the base
// concept's "LCV:TIPOLIQ", else the system variable, whose "N" defers to "LCV:TIPOCargueMLQ".
std::string movement_form(const Text<12>& convenio) {
    const std::string base =
        LEERVSV("LCV:Cpto_Bas", 0, "Concepto Base Parametrizacion", "Alfanumerica", "0001");
    Text<4> form = VARCPTVGEN(convenio.str(), base, "LCV:TIPOLIQ", 0);
    if (form.blank())
        form = LEERVSV("LCV:TIPOLIQ", 0, "Forma de Liquidacion Convenio P-Periodo ", "Alfanumerica",
                       "N");
    if (opt(form.str()) == "N")
        form = LEERVSV("LCV:TIPOCargueMLQ", 0, "Forma de Cargar MLQ para Liquidacionn P-Periodo ",
                       "Alfanumerica", "N");
    return form.str();
}

// The codes (year, month, period run together), sorted and unique, of the payroll periods of
// the employee's type and class that the movement form takes for the span. The calendar is the
// one the run keeps (GLO.QCPR) once loaded, else CPR as it stands.
std::vector<std::string> payroll_periods(const Text<12>& convenio, const EMPV_t& row, Date f_ini,
                                         Date f_fin) {
    std::vector<QCPR_t> calendar;
    const std::vector<QCPR_t>* cal = &GLO.QCPR.rows;
    if (GLO.BOTON[201] != 'C') {
        CPR_t c;
        Sql s("Select * from CPR  ORDER BY CPR.TIPO_NOM,CPR.CLASE_NOM,CPR.ANO,CPR.MES,CPR.PERIODO");
        if (db::run(c, s) != 0) stop_db("CPR ");
        while (db::next(c) == 0)
            calendar.push_back(
                {c.TIPO_NOM, c.CLASE_NOM, c.ANO, c.MES, c.PERIODO, c.F_INI, c.F_FIN});
        if (db::error() != 0) stop_db("CPR ");
        cal = &calendar;
    }
    const std::string form = movement_form(convenio);
    const std::string run_code = GLO.ANO.str() + GLO.MES.str() + GLO.PRD.str();
    std::vector<std::string> codes;
    for (const QCPR_t& c : *cal) {
        if (opt(c.TIPO_NOM) != opt(row.TIPO_NOM) || opt(c.CLASE_NOM) != opt(row.CLASE_NOM))
            continue;
        const std::string code = c.ANO.str() + c.MES.str() + c.PERIODO.str();
        if (PERIODO_CONVENIO(form, code, c.F_INI, c.F_FIN, run_code, f_ini, f_fin))
            codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// The convenio's filter criteria, in their order; read once per run for the run's convenio.
std::vector<CCOV_t> criteria_of(const Text<12>& convenio) {
    const bool run_convenio = CACHE.loaded && convenio == CACHE.convenio;
    if (run_convenio && CACHE.ccov_loaded) return CACHE.ccov;
    std::vector<CCOV_t> rows;
    CCOV_t c;
    Sql s;
    s << "SELECT * FROM CCOV  WHERE  CCOV.CONVENIO = " << lit(convenio.str())
      << " ORDER BY CCOV.INDICETRC,CCOV.CODIGO";
    if (db::run(c, s) != 0) stop_db("CCOV ");
    while (db::next(c) == 0) rows.push_back(c);
    if (db::error() != 0) stop_db("CCOV ");
    if (run_convenio) {
        CACHE.ccov = rows;
        CACHE.ccov_loaded = true;
    }
    return rows;
}

}  // namespace

std::string FNSQLFMT(std::string_view text) {
    return sql_literal(text);
}

void set_parameter_values(std::vector<ParameterValue> values) {
    SET_VALUES.clear();
    for (auto& v : values) {
        // Kept as the table's columns keep them, so a lookup compares what it would read.
        v.convenio = std::string(clip(cut(v.convenio, 12)));
        v.concepto = std::string(clip(cut(v.concepto, 4)));
        v.nombre = std::string(clip(cut(v.nombre, 40)));
        v.valor = Text<255>(v.valor).str();
        SET_VALUES.push_back({v, upper(v.nombre)});
    }
    SET_LIST = std::move(values);
    // The answers kept so far were read from the database.
    CACHE.answers.clear();
    CACHE.asked = nullptr;
}

const std::vector<ParameterValue>& parameter_values() {
    return SET_LIST;
}

const std::string* parameter_value_set(std::string_view convenio, std::string_view concepto,
                                       std::string_view nombre) {
    if (SET_VALUES.empty()) return nullptr;
    const std::string_view cnv = clip(cut(convenio, 12)), cpt = clip(cut(concepto, 4));
    const std::string nom = upper(clip(cut(nombre, 40)));
    for (const SetValue& s : SET_VALUES)
        if (s.value.convenio == cnv && s.value.concepto == cpt && s.upper_name == nom)
            return &s.value.valor;
    return nullptr;
}

std::string VARCPTVGEN(std::string_view convenio, std::string_view concepto,
                       std::string_view nombre, uint8_t) {
    if (!SET_VALUES.empty())
        if (const std::string* v = parameter_value_set(convenio, concepto, nombre)) return *v;
    // Keys as the table stores them: cut to the column's width, trailing blanks removed.
    const std::string_view cnv = clip(cut(convenio, 12)), cpt = clip(cut(concepto, 4)),
                           nom = clip(cut(nombre, 40));
    const std::string* v = nullptr;
    Spellings read;
    if (CACHE.loaded && cnv == CACHE.convenio) {
        if (!CACHE.asked || cpt != CACHE.asked_cpt) {
            CACHE.asked_cpt.assign(cpt);
            CACHE.asked = &CACHE.answers[CACHE.asked_cpt];
        }
        // The policies ask by literals: a name asked from where it was asked before is found by
        // its place first, and its text still compared.
        for (const auto& a : *CACHE.asked)
            if (a.asked_at == nom.data() && a.nombre == nom) return a.value;
        for (auto& a : *CACHE.asked)
            if (a.nombre == nom) {
                a.asked_at = nom.data();
                return a.value;
            }
        thread_local std::string key;
        param_key(key, cpt, nom);
        auto it = CACHE.params.find(key);
        if (it != CACHE.params.end()) v = pick_spelling(it->second, std::string(nom));
        CACHE.asked->push_back({std::string(nom), v ? *v : std::string(), nom.data()});
    } else {
        Sql s;
        s << "Select * FROM VARCPTV  WHERE  VARCPTV.CONVENIO = " << lit(cnv)
          << " AND VARCPTV.CPTCNV = " << lit(cpt) << " AND UPPER(VARCPTV.NOMBRE) = UPPER("
          << lit(std::string(nom)) << ")";
        VARCPTV.clear();
        read = read_spellings(
            VARCPTV, s, std::string(nom), "VARCPTV ",
            [](VARCPTV_t& r) -> TextField& { return r.NOMBRE; },
            [](VARCPTV_t& r) -> TextField& { return r.VALOR; });
        v = pick_spelling(read, std::string(nom));
    }
    return v ? *v : std::string();
}

std::string LEERVSV(std::string_view nombre, uint8_t, std::string_view, std::string_view,
                    std::string_view defecto) {
    Text<40> nom = nombre;
    const std::string* v = nullptr;
    Spellings read;
    if (CACHE.loaded) {
        auto it = CACHE.vars.find(upper(nom.str()));
        if (it != CACHE.vars.end()) v = pick_spelling(it->second, nom.str());
    } else {
        Sql s;
        s << "Select * FROM VSV  WHERE  UPPER(VSV.NOMBRE) = UPPER(" << lit(nom.str()) << ")";
        VSV.clear();
        read = read_spellings(
            VSV, s, nom.str(), "VSV ", [](VSV_t& r) -> TextField& { return r.NOMBRE; },
            [](VSV_t& r) -> TextField& { return r.VALOR; });
        v = pick_spelling(read, nom.str());
    }
    return v ? *v : std::string(defecto);
}

double LEERESSO_P(std::string_view ano, std::string_view clave, int, bool* found) {
    Sql s;
    s << "Select * FROM ESSO  WHERE  ESSO.ANO = " << lit(clip(ano))
      << " AND ESSO.CLAVE = " << lit(clip(clave));
    ESSO.clear();
    const bool row = first_row(ESSO, s, "ESSO ");
    if (found) *found = row;
    return row ? ESSO.VALOR : 0;
}

void O_CARGARCVRV() {
    GLO.QCVR.free();
    Sql s;
    s << "Select * FROM CVR  WHERE  CVR.CONVENIO = " << lit(GLO.CONVENIO.str())
      << " ORDER BY CVR.VARIABLE";
    if (db::run(CVR, s) != 0) stop_db("CVR ");
    while (db::next(CVR) == 0) {
        GLO.QCVR.cur.VARIABLE = CVR.VARIABLE;
        GLO.QCVR.cur.VALOR = CVR.VALOR;
        GLO.QCVR.add();
    }
    if (db::error() != 0) stop_db("CVR ");
}

void O_CARGARCAD() {
    // CAD carries no convenio: every grouping of the suite is loaded.
    GLO.QCAD.free();
    Sql s;
    s << "Select * from CAD  WHERE CAD.CONCEPTO > " << lit("")
      << " ORDER BY CAD.AGRUPACION,CAD.CONCEPTO";
    if (db::run(CAD, s) != 0) stop_db("CAD ");
    while (db::next(CAD) == 0) {
        GLO.QCAD.cur.AGRUPACION = CAD.AGRUPACION;
        GLO.QCAD.cur.CONCEPTO = CAD.CONCEPTO;
        GLO.QCAD.cur.SIGNO = CAD.SIGNO;
        GLO.QCAD.cur.PORCENTAJE = CAD.PORCENTAJE;
        GLO.QCAD.add();
    }
    if (db::error() != 0) stop_db("CAD ");
}

int O_CNSHSL() {
    // Every row of the employee's history is read and the dates compared as dates: a statement
    // that compared them (SQLite compares ISO text) would pass over a row whose date does not
    // read, and the employee would go unbilled, or billed on an older salary, without a word.
    // Read, such a row stops the run. A row without date is never in force.
    HSL_t best;
    bool found = false;
    auto take = [&](const HSL_t& row) {
        if (row.FECHA > 0 && (GLO.F_FINAL <= 0 || row.FECHA <= GLO.F_FINAL) &&
            (!found || row.FECHA > best.FECHA)) {
            best = row;
            found = true;
        }
    };
    auto ahead = CACHE.loaded ? CACHE.hsl.find(EMPV.EMPLEADO.str()) : CACHE.hsl.end();
    if (ahead != CACHE.hsl.end()) {
        for (const HSL_t& row : ahead->second) take(row);
    } else {
        Sql s;
        s << "Select * FROM HSL  WHERE  HSL.EMPLEADO = " << lit(EMPV.EMPLEADO.str());
        HSL.clear();
        if (db::run(HSL, s) != 0) stop_db("HSL ");
        while (db::next(HSL) == 0) take(HSL);
        if (db::error() != 0) stop_db("HSL ");
    }
    HSL.clear();
    if (!found) return 1;
    HSL = best;
    return 0;
}

int O_NOVREP(std::string_view concepto) {
    auto& G = GLO;  // asked for every concept of every employee: the globals looked up once
    G.W_VLR = G.W_HRS = G.W_VLR_P = G.W_HRS_P = 0;
    const Text<4> cpt = concepto;
    const std::string& code = cpt.str();
    // Every concept of every employee looks through the whole list: its codes of a few
    // characters are compared here, and the operation (one character, clipped) is "P" upper-cased
    // when it is "P" or "p".
    auto same_code = [&code](const std::string& c) {
        if (c.size() != code.size()) return false;
        if (c.size() == 4) return std::memcmp(c.data(), code.data(), 4) == 0;  // one load
        for (std::size_t k = 0; k < c.size(); ++k)
            if (c[k] != code[k]) return false;
        return true;
    };
    int count = 0;
    std::size_t last = 0;
    const auto& rows = G.TAB_N.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TAB_N_t& n = rows[i];
        if (!same_code(n.CONCEPTO.str())) continue;
        last = i + 1;
        const std::string& op = n.OPERACION.str();
        if (op.size() == 1 && (op[0] == 'P' || op[0] == 'p')) {
            G.W_VLR_P += n.VALOR;
            G.W_HRS_P += n.HORAS;
        } else {
            G.W_VLR += n.VALOR;
            G.W_HRS += n.HORAS;
            if (count < 255) ++count;
        }
    }
    // The concept's last novelty becomes the list's current entry (the policies trace it).
    if (last) G.TAB_N.get(last);
    return count;
}

double O_BASEMLQCNV(std::string_view convenio, std::string_view agrupacion, Date f_ini, Date f_fin,
                    uint8_t selector, std::string_view empleado) {
    if (clip(agrupacion).empty()) return 0;
    Text<12> cnv = convenio;
    Text<20> emp = empleado;
    if (emp.blank()) emp = EMPV.EMPLEADO;
    std::vector<GroupEntry> g = grouping(agrupacion);
    auto* x = explain::on();
    // Explaining: a sum of no movements, and why.
    auto none = [&](explain::Words why) {
        if (x) sum_step(*x, agrupacion, f_ini, f_fin, std::move(why), selector, 0, 0);
        return 0.0;
    };
    if (g.empty()) return none(words("none: the grouping has no concepts"));
    double sum = 0;
    double other = 0;  // explaining: the other sum of the same movements

    // The run has already loaded the current employee's movements of its own period.
    if (CACHE.loaded && f_ini == GLO.F_INICIAL && f_fin == GLO.F_FINAL && emp == EMPV.EMPLEADO &&
        cnv == GLO.CONVENIO) {
        const auto& rows = GLO.QMLQ.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QMLQ_t& m = rows[i];
            const GroupEntry* e = entry_of(g, m.CONCEPTO);
            if (!e) continue;
            accumulate(sum, *e, selector ? m.HORAS : m.VALOR);
            if (x)
                summed(*x, other, *e, selector, x->movement_key(i, rows.size()), emp.str(),
                       m.CONCEPTO, m.HORAS, m.VALOR);
        }
        if (x)
            sum_step(*x, agrupacion, f_ini, f_fin, words("the run's, of its period"), selector, sum,
                     other);
        return sum;
    }

    // Any other span selects as the run's movement loading would for it: the payroll periods
    // of the employee's type and class that the liquidation form takes, the counted states and
    // the convenio's criteria.
    if (f_ini <= 0 || f_fin <= 0 || f_fin < f_ini) return none(words("none: the span has no days"));
    EMPV_t row;
    if (!employee_of(cnv, emp, row))
        return none(words("none: the employee is not in the convenio"));
    const std::vector<std::string> periods = payroll_periods(cnv, row, f_ini, f_fin);
    if (periods.empty()) return none(words("none for the span"));

    Sql filter, clause;
    CRITERIOS_CCOV(filter, clause, criteria_of(cnv), false);
    const bool especie =
        opt(LEERVSV("LCV:LIQESP", 0, "Liquida concepto en especie", "Alfanumerica", "")) == "S";
    std::string op(clip(GLO.DRIVERPEGAR.str()));
    if (op.empty()) op = "||";  // outside a run: the standard operator, both backends speak it
    Sql s;
    s << "Select * FROM MLQ  WHERE  MLQ.EMPLEADO = " << lit(emp.str()) << " AND ";
    if (especie)
        s << " MLQ.ESTADO   IN (" << lit("") << "," << lit("2") << ")";
    else
        s << " MLQ.ESTADO    = " << lit("");
    s << " AND "
      << " MLQ.ANO " << op << " MLQ.MES " << op << " MLQ.PERIODO >= " << lit(periods.front())
      << " AND "
      << " MLQ.ANO " << op << " MLQ.MES " << op << " MLQ.PERIODO <= " << lit(periods.back());
    if (!filter.empty()) {
        s << " AND (";
        s.append(filter);
        s << ")";
    }
    MLQ_t m;
    if (db::run(m, s) != 0) stop_db("MLQ ");
    while (db::next(m) == 0) {
        // The range also returns the periods in between that the form did not take.
        const std::string code = m.ANO.str() + m.MES.str() + m.PERIODO.str();
        if (!std::binary_search(periods.begin(), periods.end(), code)) continue;
        const GroupEntry* e = entry_of(g, m.CONCEPTO);
        if (!e) continue;
        accumulate(sum, *e, selector ? m.HORAS : m.VALOR);
        if (x)
            summed(*x, other, *e, selector,
                   m.EMPLEADO.str() + "/" + m.ANO.str() + "/" + m.MES.str() + "/" + m.PERIODO.str(),
                   m.EMPLEADO.str(), m.CONCEPTO, m.HORAS, m.VALOR);
    }
    if (db::error() != 0) stop_db("MLQ ");
    if (x)
        sum_step(*x, agrupacion, f_ini, f_fin, words("{} to {}", periods.front(), periods.back()),
                 selector, sum, other);
    return sum;
}

double O_FACTOR(std::string_view jornada) {
    // The policies ask it several times for every employee; a run reads each type once.
    const std::string key = Text<4>(jornada).str();
    if (CACHE.loaded) {
        auto it = CACHE.factors.find(key);
        if (it != CACHE.factors.end()) {
            JOR = it->second.first;
            return it->second.second;
        }
    }
    Sql s;
    s << "Select * FROM JOR  WHERE  JOR.JORNADA = " << lit(key);
    JOR.clear();
    const double factor = first_row(JOR, s, "JOR ") ? JOR.FACTOR : 1;
    if (CACHE.loaded) CACHE.factors.emplace(key, std::make_pair(JOR, factor));
    return factor;
}

int O_LASTDAY(Date d) {
    return last_day_of_month(d);
}

int O_TABIMP(std::string_view tabla, double cantidad) {
    TIM.clear();
    if (!std::isfinite(cantidad)) return 0;
    Sql s;
    s << "Select * FROM TIM  WHERE  TIM.TABLA = " << lit(clip(tabla))
      << " AND TIM.DESDE <= " << lit(num(cantidad)) << " AND TIM.HASTA >= " << lit(num(cantidad))
      << " ORDER BY TIM.DESDE LIMIT 1";
    if (first_row(TIM, s, "TIM ")) return 1;
    TIM.clear();
    return 0;
}

std::string O_VAREMP(std::string_view empleado, std::string_view variable, std::string_view) {
    Sql s;
    s << "Select * FROM VEM  WHERE  VEM.EMPLEADO = " << lit(Text<20>(empleado).str())
      << " AND VEM.VARIABLE = " << lit(Text<40>(variable).str());
    VEM.clear();
    if (!first_row(VEM, s, "VEM ")) return "";
    return VEM.VALOR.str();
}

double LEERVRBTRB(int32_t numero) {
    Sql s;
    s << "Select * FROM VTR  WHERE  VTR.EMPLEADO = " << lit(EMPV.EMPLEADO.str())
      << " AND VTR.NUMERO = " << lit(num(static_cast<int64_t>(numero)));
    VTR.clear();
    if (!first_row(VTR, s, "VTR ")) return 0;
    return VTR.VALOR;
}

uint8_t O_VACACI(Queue<GLOQVAC_t>&) {
    return 0;
}

namespace payroll {

void hsl_ahead(const std::vector<std::string>& employees) {
    CACHE.hsl.clear();
    if (!CACHE.loaded || employees.empty()) return;
    // A list of one length for every batch: the statement is prepared once.
    constexpr std::size_t kList = 128;
    for (std::size_t at = 0; at < employees.size(); at += kList) {
        Sql s;
        s << ahead::select(ahead::kHsl) << "  WHERE  HSL.EMPLEADO IN (";
        for (std::size_t i = 0; i < kList; ++i) {
            if (i) s << ",";
            s << lit(employees[std::min(at + i, employees.size() - 1)]);
        }
        s << ")";
        if (db::run_aside(HSL, s) != 0) stop_db("HSL ");
        while (db::next(HSL) == 0) CACHE.hsl[HSL.EMPLEADO.str()].push_back(HSL);
        if (db::error() != 0) stop_db("HSL ");
    }
    // An employee without history is answered from memory too: it has none.
    for (const auto& e : employees) CACHE.hsl.try_emplace(e);
    HSL.clear();
}

void load_run_cache() {
    drop_run_cache();
    RunCache c;
    c.convenio = GLO.CONVENIO.str();
    Sql s;
    s << "Select * FROM VARCPTV  WHERE  VARCPTV.CONVENIO = " << lit(c.convenio);
    if (db::run(VARCPTV, s) != 0) stop_db("VARCPTV ");
    while (db::next(VARCPTV) == 0)
        if (!VARCPTV.VALOR.blank())
            c.params[param_key(VARCPTV.CPTCNV.str(), VARCPTV.NOMBRE.str())][VARCPTV.NOMBRE.str()] =
                VARCPTV.VALOR.str();
    if (db::error() != 0) stop_db("VARCPTV ");
    Sql v("Select * FROM VSV");
    if (db::run(VSV, v) != 0) stop_db("VSV ");
    while (db::next(VSV) == 0)
        if (!VSV.VALOR.blank()) c.vars[upper(VSV.NOMBRE.str())][VSV.NOMBRE.str()] = VSV.VALOR.str();
    if (db::error() != 0) stop_db("VSV ");
    VARCPTV.clear();
    VSV.clear();
    c.loaded = true;
    CACHE = std::move(c);
    ++GENERATION;
}

void drop_run_cache() {
    CACHE = RunCache{};
}

bool run_cache_loaded() {
    return CACHE.loaded;
}

uint64_t run_generation() {
    return GENERATION;
}

}  // namespace payroll

}  // namespace liqcnv
