// Movement writer: O_GRABAMLC and its routines BUSCACPTV, ARMAMLC, REDONDEA and ADDMLC.
//
// Every policy hands its result to the writer, which turns the policy context globals into one
// MLC row: the payroll concept the convenio concept maps to, the concept's rounding, the
// employee's attributes and the novelty's accounting references, the owner of the row (the
// employee, the convenio's third party or the client's tax identifier), and a fresh key.
// A key is today, the concept code and the clock as 8 digits; a key the clock would repeat gets a
// later hundredth instead of a wait, and two writers of one database never draw the same one.
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "services/services.hpp"

namespace liqcnv {

namespace {

// The writer's state for one call, shared by its routines.
struct GRABAMLC_t {
    std::string convenio;  // the argument, clipped
    Text<4> CONCEPTO;      // LOC:CONCEPTO, the payroll concept found in CPTV
    bool debug = false;    // the concept's "LCV:Debug"
    Text<4> TIPOLIQTER;    // LOC:TIPOLIQTER, "LCV:TipoLiqTer"
    Text<16> NIT;          // LOC:NIT, GLO:NIT without its check digit
    std::string REDONDEO;  // "Redondeo", clipped and upper-cased
    bool rounding_known = true;
    int exp10 = 0;  // the rounding's multiple is 10^exp10 (when `rounds`)
    bool rounds = true;
    Sql SQL;
};
thread_local GRABAMLC_t L;

// The CPTV rows of the run by (convenio, concept code); a concept without a row maps to none.
// Per thread, like the connection it was read from.
thread_local bool cptv_cache_on = false;
thread_local std::map<std::pair<std::string, std::string>, std::optional<CPTV_t>> cptv_cache;

// Keys: 8 digits of today, the concept code clipped and the clock as 8 digits (hundredths since
// midnight). Each thread (a process runs its liquidations on one) holds one second of the day
// for its keys at a time; within it every concept takes the hundredths in order, from the
// clock's own when the second is the current one, so keys never repeat and never wait for the
// clock. A second used up by a concept, or passed by the clock, gives way to a later one. On
// PostgreSQL the seconds come from a database sequence every process shares: no two writers
// hold the same second, so no key waits on another run's uncommitted row, and taking a value
// never waits. On SQLite writers take turns on the database, so the next second of the clock
// will do; a key taken meanwhile (by a process that ran ahead of the clock) moves on.
constexpr int64_t kSecondsPerDay = 86400;
struct KeyClock {
    Date day = 0;                         // the day of the second held
    int64_t second = -1;                  // second of the day held, -1 for none
    int64_t at = -1;                      // the clock's second when it was taken
    std::map<std::string, int64_t> next;  // per concept code: next hundredth of the second
};
thread_local KeyClock KEYS;
std::atomic<int64_t (*)()> key_clock{nullptr};
// Taken keys in a row after which the add is given up: each try is a second further, so more
// than a day of seconds is another writer's, or something else refuses the row.
constexpr int kMaxTakenKeys = 100000;

int64_t clock_now() {
    auto f = key_clock.load();
    return f ? f() : clock_hundredths();
}

std::string digits(int64_t v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// BUSCACPTV: the payroll concept of the current convenio concept, or blank.
void BUSCACPTV() {
    L.CONCEPTO = "";
    const std::string code = GLO.TAB_C.cur.CONCEPTO.str();
    if (cptv_cache_on) {
        auto it = cptv_cache.find({L.convenio, code});
        if (it != cptv_cache.end()) {
            if (it->second) {
                CPTV = *it->second;
                L.CONCEPTO = CPTV.CONCEPTO;
            }
            return;
        }
    }
    L.SQL.clear();
    L.SQL << "SELECT * FROM CPTV  WHERE CPTV.CONVENIO = " << lit(L.convenio) << " AND "
          << "CPTV.CPTCNV = " << lit(code);
    if (db::run(CPTV, L.SQL) != 0) stop_db("CPTV ");
    std::optional<CPTV_t> row;
    if (db::next(CPTV) == 0) {
        row = CPTV;
        L.CONCEPTO = CPTV.CONCEPTO;
    } else if (db::error() != 0) {
        stop_db("CPTV ");  // refused at its first row
    }
    if (cptv_cache_on) cptv_cache[{L.convenio, code}] = row;
}

// REDONDEA: MLC.VALOR from GLO:W_VLR_LIQ and GLO:BASELIQ by the concept's "Redondeo".
void REDONDEA() {
    const std::string& r = L.REDONDEO = opt(param::raw("Redondeo"));
    L.rounding_known = true;
    L.rounds = true;
    int& exp10 = L.exp10;
    if (r.empty() || r == "S" || r == "U")
        exp10 = 0;
    else if (r == "D")
        exp10 = 1;
    else if (r == "C")
        exp10 = 2;
    else if (r == "M")
        exp10 = 3;
    else if (r == "T")
        exp10 = -2;
    else if (r == "N") {
        L.rounds = false;
        MLC.VALOR = GLO.W_VLR_LIQ;
        return;
    } else {
        L.rounds = false;
        L.rounding_known = false;  // the value stays 0 and the base as it is (warned)
        return;
    }
    MLC.VALOR = round_decimal(GLO.W_VLR_LIQ, exp10);
    MODULE.BASELIQ = round_decimal(MODULE.BASELIQ, exp10);
}

// The rounding as an explanation shows it.
explain::Rounding rounding(double value_before, double base_before) {
    explain::Rounding r;
    r.rule = L.REDONDEO;
    if (!L.rounding_known)
        r.how =
            explain::words("not a rule of Redondeo: the value is stored as 0, the base unrounded");
    else if (!L.rounds)
        r.how = explain::words("unrounded");
    else
        r.how = explain::words("to a multiple of {}",
                               L.exp10 < 0 ? 1 / 100.0 : std::pow(10.0, L.exp10));
    r.applied = explain::english(r.how);
    r.value_before = value_before;
    r.value = MLC.VALOR;
    r.base_before = base_before;
    r.base = MLC.BASELIQ;
    return r;
}

// A row with a NaN or an infinity would be a wrong invoice nobody can read back: stop.
void check_finite(double v, const char* field) {
    if (std::isfinite(v)) return;
    STOP(std::string("MLC ") + field + " no finito (" + num(v) + ") Concepto " +
         GLO.TAB_C.cur.CONCEPTO.str() + " Empleado " + EMPV.EMPLEADO.str());
}

// A second of the day for this thread's keys, not before `from` and after the one held. From
// the sequence, values of seconds the clock has passed are dropped; near midnight, when every
// value left of the day is taken, a second of the new lap is held (its keys move on if taken).
void take_second(Date hoy, int64_t from, int64_t now_second) {
    if (KEYS.day == hoy && from <= KEYS.second) from = KEYS.second + 1;
    int64_t s = from % kSecondsPerDay;
    int64_t v = db::sequence_next(db::kKeySeconds);
    for (int lap = 0; v >= 0 && v % kSecondsPerDay < s && lap < 3; ++lap)
        v = db::sequence_next(db::kKeySeconds, s - v % kSecondsPerDay);
    if (v < 0 && db::error() != 0) stop_db("MLC ");
    if (v >= 0) s = v % kSecondsPerDay;
    KEYS.day = hoy;
    KEYS.second = s;
    KEYS.at = now_second;
    KEYS.next.clear();
}

// The clock part of the next key of a concept: the clock, or the next hundredth after the last
// one this thread used.
int64_t next_clock(Date hoy, const std::string& code) {
    const int64_t now = clock_now();
    if (KEYS.day != hoy || (KEYS.second < now / 100 && KEYS.at < now / 100))
        take_second(hoy, now / 100, now / 100);
    for (;;) {
        int64_t& k = KEYS.next[code];
        if (KEYS.second == now / 100 && k < now % 100) k = now % 100;
        if (k < 100) return KEYS.second * 100 + k++;
        take_second(hoy, KEYS.second + 1, now / 100);
    }
}

// Every row's key starts with the day: composed once a day.
std::string day_digits(Date d) {
    thread_local Date day = 0;
    thread_local std::string text;
    if (d != day) {
        text = digits(year_of(d), 4) + digits(month_of(d), 2) + digits(day_of(d), 2);
        day = d;
    }
    return text;
}

// The key that replaces one found taken when its row was sent in a batch (the concept code is
// the part between the day and the clock).
std::string next_key(const std::string& taken) {
    if (taken.size() < 16) return "";
    const Date hoy = today();
    const std::string code = taken.substr(8, taken.size() - 16);
    return day_digits(hoy) + code + digits(next_clock(hoy, code), 8);
}

// ADDMLC: adds the MLC buffer under a fresh unique key; a key found taken moves on to the next
// second.
// On a server the row may travel later, with others: a key found taken then is renamed the same
// way, and a refused row stops the run when the batch is sent, naming the row.
void ADDMLC() {
    const Date hoy = today();
    const std::string day = day_digits(hoy);
    const std::string code(clip(GLO.TAB_C.cur.CONCEPTO.str()));
    for (int taken = 0;; ++taken) {
        MLC.MLCCNS = day + code + digits(next_clock(hoy, code), 8);
        if (db::add_batched(desc<MLC_t>(), &MLC, next_key, "MLC ") == 0) break;
        if (!db::duplicate() || taken >= kMaxTakenKeys) stop_db("MLC ");
        // Another writer's keys come a whole second at a time (a run keys ahead of the clock, up
        // to a second per hundred rows of a concept): the next try is the next second, so a run
        // started after a large one crosses its keys in a few tries, not one per row it wrote.
        KEYS.next[code] = 100;
    }
    ++MODULE.rows_added;
    // A value that is no amount adds nothing here; the report refuses the row it is in.
    int64_t h = 0;
    if (hundredths(MLC.VALOR, &h)) MODULE.value_added += h;
    if (hundredths(MLC.HORAS, &h)) MODULE.hours_added += h;
}

// Owner rule for MLC.EMPLEADO (before the row's other fields) and MLC.IDTERCERO (after the
// accounting fields are copied).
bool third_party_row() {
    return ATRIBMLC.MLCTP_TERCERO.str() == "T";
}
bool liquidate_by_nit() {
    return services::bills_under_client(L.TIPOLIQTER.str());
}

void owner_empleado() {
    if (liquidate_by_nit())
        MLC.EMPLEADO = third_party_row() ? L.NIT.str() : std::string(clip(GLO.NIT.str()));
    else if (third_party_row())
        MLC.EMPLEADO = CNV.NIT;
}

void owner_idtercero() {
    if (!liquidate_by_nit()) return;  // MLCIDTERCERO as copied
    MLC.IDTERCERO = third_party_row() ? L.NIT.str() : std::string(clip(GLO.NIT.str()));
    trace::warn(trace::cat(" ----LIQUIDAR CON IDTERCERO ", MLC.IDTERCERO, " CONVENIO ", L.convenio,
                           " TBC:CONCEPTO ", GLO.TAB_C.cur.CONCEPTO, " LCV:TipoLiqTer ",
                           L.TIPOLIQTER, " MLC:EMPLEADO ", MLC.EMPLEADO, " NIT ", GLO.NIT,
                           " LOC:NIT ", L.NIT));
}

// ARMAMLC: composes the row from the globals and adds it.
void ARMAMLC() {
    auto* x = explain::on();
    if (L.CONCEPTO.blank()) {
        if (x) x->not_mapped();
        return;
    }
    const auto& c = GLO.TAB_C.cur;
    L.debug = param::whole("LCV:Debug") != 0;
    if (L.debug)
        trace::line(trace::cat("---------3 Convenio ", L.convenio, " GLO:w_Vlr_P ", GLO.W_VLR_P,
                               " Concepto ", c.CONCEPTO, " EMPLEADO ", EMPV.EMPLEADO, " Politica ",
                               c.POLITICA, " GLO:BASELIQ ", MODULE.BASELIQ, " MCLBASELIQ ",
                               ATRIBMLC.MCLBASELIQ));

    if (GLO.W_VLR_P > 0) {
        if (QNVNVL.find([&](const QNVNVL_t& e) { return e.CONCEPTO == c.CONCEPTO; }) &&
            QNVNVL.cur.BASE > 0) {
            if (x)
                x->step("novelty base added to the base",
                        {{N_("base"), explain::amount(MODULE.BASELIQ)},
                         {N_("novelty base"), explain::amount(QNVNVL.cur.BASE)}},
                        {{N_("base"), explain::amount(MODULE.BASELIQ + QNVNVL.cur.BASE)}});
            MODULE.BASELIQ = MODULE.BASELIQ + QNVNVL.cur.BASE;
        }
        if (L.debug) trace::line(trace::cat("NUEVA GLO:BASELIQ ", MODULE.BASELIQ));
    }

    MLC.clear();
    MLC.CONVENIO = L.convenio;
    MLC.EMPLEADO = EMPV.EMPLEADO;
    L.TIPOLIQTER = param::raw("LCV:TipoLiqTer");
    L.NIT = nit_without_check_digit();
    owner_empleado();

    MLC.NITCNV = CNV.NIT;
    MLC.ANO = GLO.ANO;
    MLC.MES = GLO.MES;
    MLC.PERIODO = GLO.PRD;
    MLC.CPTCNV = c.CONCEPTO;
    MLC.CONCEPTO = L.CONCEPTO;
    MLC.FECHA = CPV.F_FIN;
    MLC.HORAS = GLO.W_HRS_LIQ;

    const double base_before = MODULE.BASELIQ;
    REDONDEA();

    const auto& a = ATRIBMLC;
    MLC.TIPO = a.MLCTIPO;
    MLC.CLASE = a.MLCCLASE;
    MLC.CCOSTO = a.MLCCCOSTO;
    MLC.DPTO = a.MLCDPTO;
    MLC.AREA = a.MLCAREA;
    MLC.TURNO = a.MLCTURNO;
    MLC.HORARIO = a.MLCHORARIO;
    MLC.OFICIO = a.MLCOFICIO;
    MLC.GRUPO = a.MLCGRUPO;
    MLC.SUBGRUPO = a.MLCSUBGRUPO;
    MLC.UBICACION = a.MLCUBICACION;
    MLC.NIVEL = a.MLCNIVEL;
    MLC.SECCION = a.MLCSECCION;
    MLC.SUC_CIA = a.MLCSUC_CIA;
    MLC.DIVISION = a.MLCDIVISION;
    MLC.SUBDIVISION = a.MLCSUBDIVISION;
    MLC.PROYECTO = a.MLCPROYECTO;
    MLC.CLASE_EMP = a.MLCCLASE_EMP;
    MLC.REL_LABORAL = a.MLCREL_LABORAL;
    MLC.REL_SINDICAL = a.MLCREL_SINDICAL;
    MLC.TP_CONTR = a.MLCTP_CONTR;
    MLC.BASELIQ = MODULE.BASELIQ;
    MLC.MLQPRO_BASE = GLO.MLQPRO_BASE;
    MLC.COMPANIA = a.MLCCOMPANIA;
    MLC.MCPCNS = a.MLCMCPCNS;
    MLC.NROASIENTO = a.MLCNROASIENTO;
    MLC.TP_TERCERO = a.MLCTP_TERCERO;
    MLC.IDTERCERO = a.MLCIDTERCERO;
    MLC.REFERENCIA1 = a.MLCREFERENCIA1;
    MLC.REFERENCIA2 = a.MLCREFERENCIA2;
    MLC.FECHACTABLE = a.MLCFECHACTABLE;
    MLC.DETALLE = a.MLCDETALLE;
    MLC.COMPROBANTE = a.MLCCOMPROBANTE;
    MLC.DOCUMENTO = a.MLCDOCUMENTO;
    MLC.COD_CONTABLE = a.MLCCOD_CONTABLE;
    MLC.DB_CR = a.MLCDB_CR;
    MLC.LOTE_SUMINISTRO = a.MLCLOTE_SUMINISTRO;

    owner_idtercero();

    // A value stored as 0 by a rule the writer does not know must not pass unseen.
    if (!L.rounding_known)
        trace::warn(trace::cat(" Redondeo no valido ", L.REDONDEO, " VALOR 0 Convenio ", L.convenio,
                               " Concepto ", c.CONCEPTO, " EMPLEADO ", MLC.EMPLEADO, " IDTERCERO ",
                               MLC.IDTERCERO, " w_Vlr_Liq ", GLO.W_VLR_LIQ));

    check_finite(MLC.VALOR, "VALOR");
    check_finite(MLC.HORAS, "HORAS");
    check_finite(MLC.BASELIQ, "BASELIQ");
    check_finite(MLC.MLQPRO_BASE, "MLQPRO_BASE");
    ADDMLC();
    if (x) x->written(MLC, rounding(GLO.W_VLR_LIQ, base_before));

    if (L.debug)
        trace::line(trace::cat("GRABANDO MLC EMPLEADO ", MLC.EMPLEADO, " Concepto ", MLC.CONCEPTO,
                               " VALOR ", MLC.VALOR, " BASE ", MLC.BASELIQ, " GLO:BASELIQ ",
                               MODULE.BASELIQ, " MCLBASELIQ ", ATRIBMLC.MCLBASELIQ));
}

}  // namespace

namespace services {

bool bills_under_client(std::string_view tipoliqter) {
    return Text<4>(tipoliqter).str() == "E";
}

void start_run_cache() {
    cptv_cache.clear();
    cptv_cache_on = true;
}

void end_run_cache() {
    cptv_cache.clear();
    cptv_cache_on = false;
}

void set_key_clock(int64_t (*clock)()) {
    key_clock.store(clock);
}

void reset_key_clock() {
    KEYS = KeyClock{};
}

}  // namespace services

// O_GRABAMLC(convenio)
// Argument: the convenio (callers pass GLO.CONVENIO).
// Reads: the current GLO.TAB_C entry (concept code, policy), its parameters "LCV:Debug",
// "LCV:TipoLiqTer" and "Redondeo"; EMPV.EMPLEADO, CNV.NIT (the convenio's third party),
// CPV.F_FIN, GLO.ANO/MES/PRD, GLO.W_VLR_LIQ, GLO.W_HRS_LIQ, GLO.MLQPRO_BASE, GLO.W_VLR_P,
// GLO.NIT, ATRIBMLC and QNVNVL.
// Writes: at most one MLC row (none when no CPTV row maps the concept); MODULE.BASELIQ (the
// novelty base added, then rounded as the value); MODULE.rows_added, value_added and hours_added;
// the MLC and CPTV buffers; trace lines. Stops the run on a refused CPTV statement ("CPTV "), on an
// add refused for a reason other than a taken key ("MLC "), and on a value, hours or base that is
// not finite.
void O_GRABAMLC(std::string_view convenio) {
    L.convenio = std::string(clip(convenio));
    BUSCACPTV();
    ARMAMLC();
}

}  // namespace liqcnv
