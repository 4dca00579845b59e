// Employee loop of the run: LIQEMPLEADOS and the routines that prepare one employee.
//
// The convenio's employees are read as one stream from EMPV (the cursor stays open while each
// employee is prepared and liquidated; the inner routines read other tables, so the cursor is
// not disturbed). For every employee the loop decides whether it is liquidated, loads its
// novelties, attributes, master rows and payroll movements, runs the concept loop and frees
// what it loaded; after the last one it runs the closing passes. Memory holds one employee at a
// time, plus QEMPV (the convenio's active employees, which LCV02 reads).
//
// The closing passes bill what belongs to no employee, so they start from cleared movement
// attributes and no payroll movements: their rows are the same whichever employee happened to
// be the last one, in a full run as in a partial run.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "foundations/ahead_columns.hpp"
#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "run/run.hpp"

namespace liqcnv::run {

using trace::cat;
using trace::D;

namespace {

// A line of the run's trace, composed only when the trace is on.
template <class... A>
void debug(const A&... a) {
    if (RUN->LOC.DEBUG) trace::line(cat(a...));
}

// A master row looked up by key: true when found. Not found skips the employee; a fetch the
// database refuses stops the run, or every employee would pass for one without master rows and
// the run would end as done with the old liquidation deleted and nothing written.
template <class R>
bool found(R& buf, const char* tag) {
    if (db::fetch(buf) == 0) return true;
    if (db::error_code() != "35") stop_db(tag);  // "35": no row with that key
    return false;
}

// The employee's EMP row: read ahead with its batch, or fetched by key.
bool found_emp() {
    auto& ahead = RUN->AHEAD;
    if (!ahead.on) {
        EMP.clear();
        EMP.EMPLEADO = EMPV.EMPLEADO;
        return found(EMP, "EMP ");
    }
    const auto* at = ahead.EMP.find(EMPV.EMPLEADO.str());
    if (!at) {
        EMP.clear();
        EMP.EMPLEADO = EMPV.EMPLEADO;
        return false;
    }
    EMP = std::move(ahead.EMP.rows[at->front()]);  // the employee's turn comes once
    return true;
}

// The employee's payroll type: read once per run and kept (a run writes no TNM row).
bool found_tnm() {
    auto [it, fresh] = RUN->TNMS.try_emplace(EMPV.TIPO_NOM.str());
    TNM.clear();
    TNM.TIPO_NOM = EMPV.TIPO_NOM;
    if (fresh && found(TNM, "TNM ")) it->second = TNM;
    if (!it->second) return false;
    TNM = *it->second;
    return true;
}

// " (code, code, ...)" of the batch's employees, as many as a full batch holds (the last one
// repeated), so that every batch runs the same statement.
void employee_list(Sql& s) {
    const auto& batch = RUN->AHEAD.EMPV;
    s << " (";
    for (std::size_t i = 0; i < kAhead; ++i) {
        if (i) s << ",";
        s << lit(batch[std::min(i, batch.size() - 1)].EMPLEADO);
    }
    s << ")";
}

// The rows of the statement just run on R's buffer, each read straight into its place in
// `into` and filed under the employee code `code` gives. False when a read is refused.
template <class R, class Code>
bool read_ahead(RunState::Rows<R>& into, Code code) {
    for (;;) {
        R& row = into.rows.emplace_back();
        if (db::next(desc<R>(), &row) != 0) {
            into.rows.pop_back();
            return db::error() == 0;
        }
        into.of[code(row)].push_back(into.rows.size() - 1);
    }
}

// Per mille of part over whole, fraction dropped; 0 while the whole is unknown.
int64_t per_mille(int64_t part, int64_t whole) {
    return whole > 0 ? part * 1000 / whole : 0;
}

// For an explanation: the employee's concepts do not run, and why.
void skipped(explain::Words why) {
    if (auto* x = explain::on()) x->employee_skipped(std::move(why));
}

// FCTROLRET: the first day of the period less "LCV:limiteRetiro" days, kept within the calendar
// whatever the stored limit (a limit beyond the calendar skips no one, or every retired one).
Date retirement_cutoff() {
    return add_days(GLO.F_INICIAL, -static_cast<int64_t>(RUN->LOC.limiteRetiro));
}

}  // namespace

// LEEADELANTE: the rows of the batch's employees (RUN->AHEAD.EMPV), one statement per table:
// their EMP rows, their novelties of the period (in the order CARGANOV takes them) and payroll
// movements into RUN->AHEAD, their salary history into the payroll library's run cache, each
// statement naming the columns the run uses (foundations/ahead_columns.hpp), so only those are
// read and checked. The run writes none of these tables, so they are read aside
// (db::run_aside) while the rows of the batch before are stored. A run with "LCV:DEBUG" on
// reads nothing ahead: its trace shows each employee's own statements, which read whole rows.
// Refused statements stop the run as the employee's own would ("EMP ", "NVNV 2 ", "HSL ",
// "MLQ ").
void LEEADELANTE() {
    RunState& R = *RUN;
    auto& A = R.AHEAD;
    A.EMP.clear();
    A.NVNV.clear();
    A.MLQ.clear();
    A.on = !R.LOC.DEBUG;
    if (!A.on) return;

    Sql& s = R.SQL1;
    s.clear();
    s << ahead::select(ahead::kEmp) << "  WHERE  EMP.EMPLEADO IN";
    employee_list(s);
    if (db::run_aside(EMP, s) != 0) stop_db("EMP ");
    if (!read_ahead(A.EMP, [](const EMP_t& r) { return r.EMPLEADO.str(); })) stop_db("EMP ");

    s.clear();
    s << ahead::select(ahead::kNvnv) << "  WHERE NVNV.CONVENIO = " << lit(GLO.CONVENIO) << "  AND "
      << "NVNV.ANO = " << lit(GLO.ANO) << "  AND "
      << "NVNV.MES = " << lit(GLO.MES) << "  AND "
      << "NVNV.PERIODO = " << lit(GLO.PRD) << "  AND "
      << "NVNV.EMPLEADO IN";
    employee_list(s);
    s << " ORDER BY NVNV.EMPLEADO,NVNV.CONCEPTO,NVNV.F_P_Liq";
    if (db::run_aside(NVNV, s) != 0) stop_db("NVNV 2 ");
    if (!read_ahead(A.NVNV, [](const NVNV_t& r) { return r.EMPLEADO.str(); })) stop_db("NVNV 2 ");

    std::vector<std::string> codes;
    codes.reserve(A.EMPV.size());
    for (const EMPV_t& e : A.EMPV) codes.push_back(e.EMPLEADO.str());
    payroll::hsl_ahead(codes);

    MLQ_ADELANTE();
}

// One employee of the selection (the EMPV buffer): whether it is liquidated, what its concepts
// need (novelties, attributes, master rows, salary, payroll movements), its concepts.
void LIQEMPLEADO() {
    RunState& R = *RUN;
    auto& L = R.LOC;
    const bool partial = opt(GLO.TIPPRC) != "L";
    // Also with no earlier rows of its own: the closing rows are written again.
    if (partial && !R.partial_deleted) BORRAMLC();

    R.FCTROLRET = retirement_cutoff();
    if (auto* x = explain::on()) x->employee(EMPV.EMPLEADO.str());
    debug(" EMPLEADO ", EMPV.EMPLEADO, " EMPV:ESTADO ", EMPV.ESTADO, " LOC:LIQUIDARET ",
          L.LIQUIDARET, " EMPV:TIPO_NOM ", EMPV.TIPO_NOM, " EMPV:F_Ult_Salar ",
          D{EMPV.F_ULT_SALAR});
    debug(" GLO:F_INICIAL ", D{GLO.F_INICIAL}, " FCTROLRET ", D{R.FCTROLRET}, " loc:limiteRetiro ",
          L.limiteRetiro, " loc:Indpasaplz ", L.Indpasaplz);

    GLO.TAB_N.free();
    QNVNVL.free();
    GLO.N_NVN = 0;
    CARGANOV();

    // Retired from the convenio: liquidated when it brings novelties, when postponed
    // concepts are passed on (its concepts then run only if it has novelties), or when the
    // run liquidates retired employees.
    R.RetiradoAplz = 0;
    if (EMPV.ESTADO == "R") {
        if (L.Indpasaplz == 1)
            R.RetiradoAplz = 1;
        else if (GLO.TAB_N.records() == 0 && opt(L.LIQUIDARET) == "N")
            return skipped(explain::words(
                "retired from the convenio (EMPV.ESTADO \"R\") without novelties of the period, "
                "and the run does not liquidate retired employees (LCV:LIQUIDARET \"N\")"));
    }

    LLENAMLCEMP();

    if (!found_emp()) return skipped(explain::words("the employee has no EMP row"));
    if (auto* x = explain::on())
        x->employee_name(std::string(clip(EMP.APELLIDO)) + " " + std::string(clip(EMP.NOMBRE)));
    debug(" ENCONTRO EMP EMPLEADO ", EMP.EMPLEADO, " EMPV:TIPO_NOM ", EMPV.TIPO_NOM, " EMP:ESTADO ",
          EMP.ESTADO, " EMP:F_RETIRO ", D{EMP.F_RETIRO}, " FCTROLRET ", D{R.FCTROLRET},
          " RECORDS(GLO:Tab_N) ", GLO.TAB_N.records());

    // Retired from the company longer ago than the grace period.
    R.FCTROLRET = retirement_cutoff();
    if (!EMP.ESTADO.blank() && EMP.F_RETIRO > 0 && EMP.F_RETIRO < R.FCTROLRET) {
        debug(" EMPLEADO ", EMP.EMPLEADO, " No procesado por EMP:ESTADO ", EMP.ESTADO,
              " EMP:F_RETIRO ", D{EMP.F_RETIRO}, " FCTROLRET ", D{R.FCTROLRET}, " loc:limiteRetiro",
              L.limiteRetiro);
        return skipped(explain::words(
            "retired from the company on {}, before {} (the period's first day less {} days, "
            "LCV:limiteRetiro)",
            explain::day(EMP.F_RETIRO), explain::day(R.FCTROLRET),
            static_cast<double>(static_cast<int64_t>(L.limiteRetiro))));
    }

    if (!found_tnm())
        return skipped(explain::words("the employee's payroll type \"{}\" has no TNM row",
                                      EMPV.TIPO_NOM.str()));
    debug(" ENCONTRO TNM EMPLEADO ", EMPV.EMPLEADO, " EMPV:TIPO ", EMPV.TIPO_NOM,
          " EMPV:F_Ult_Salar ", D{EMPV.F_ULT_SALAR});

    HSL.clear();
    R.hsl_result = O_CNSHSL();
    if (R.hsl_result != 0)
        return skipped(explain::words("the employee has no salary history (HSL) in force on {}",
                                      explain::day(GLO.F_FINAL)));
    debug(" EMPLEADO ", EMPV.EMPLEADO, " HSL:SALARIO ", HSL.SALARIO, " TNM:TIPO_NOM ",
          TNM.TIPO_NOM);

    GLO.NMBEMP = std::string(clip(EMP.APELLIDO)) + " " + std::string(clip(EMP.NOMBRE));
    ++R.processed;
    GLO.TREG = per_mille(R.processed, R.total);
    GLO.VALORES = static_cast<double>(R.processed);
    GLO.HORAS = static_cast<double>(R.total);
    GLO.NUMERO = GLO.HRATTL * R.total / R.processed;
    GLO.VARIABLE = 0;
    host().redisplay();

    CARGAMLQ();

    debug(" EMPLEADO ", EMPV.EMPLEADO, " RetiradoAplz# ", R.RetiradoAplz, " Records(GLO:Tab_N) ",
          GLO.TAB_N.records());
    if (R.RetiradoAplz == 1 && GLO.TAB_N.empty())
        return skipped(explain::words(
            "retired from the convenio (EMPV.ESTADO \"R\"), liquidated only for postponed "
            "concepts (Lqe:AgrSalenAplz), and without novelties of the period"));

    LIQCONCEPTOS();

    GLO.TAB_N.free();
    QNVNVL.free();
    GLO.QMLQ.free();
}

// The convenio's employees (all of them in a full run, GLO.E_D otherwise), one at a time.
// Reads: the run state (LOC.DEBUG, LOC.LIQUIDARET, LOC.limiteRetiro,
// LOC.Indpasaplz), GLO.TIPPRC, GLO.CONVENIO, GLO.E_D, GLO.F_INICIAL, GLO.HRATTL.
// Writes: FCTROLRET, the counters, the progress globals (GLO.HRAINI, GLO.NMBEMP, GLO.TREG,
// GLO.VALORES, GLO.HORAS, GLO.NUMERO, GLO.VARIABLE), the EMPV, EMP, TNM and HSL buffers, QEMPV,
// QFAC and QNVNV (emptied), ATRIBMLC and GLO.QMLQ (the employee buffers, the attributes and the
// movements are cleared before the closing passes). Effects: in a partial run the deletion of
// BORRAMLC, once, when the employee is reached or, failing that, before the closing passes; MLC
// rows through the concept loop and the closing passes. A refused selection stops the run with
// "EMPV <code> EMPV 1 <text>", a refused fetch of the EMP or TNM row with "EMP <code> <text>"
// or "TNM <code> <text>". A row whose code, without trailing blanks, repeats an employee already
// met is skipped with an unconditional trace line.
void LIQEMPLEADOS() {
    RunState& R = *RUN;

    R.QFAC.free();
    GLO.HRAINI = clock_hundredths();
    // Only a progress total: a table that cannot be counted shows no progress.
    R.total = std::max<int64_t>(db::records(EMPV), 0);
    R.processed = 0;
    host().redisplay();
    host().cursor(true);

    // Read in both kinds of run: LCV02 counts the convenio's active employees, and a partial run
    // must not count those of whatever run the process made before.
    CARGAQEMPV();
    const bool partial = opt(GLO.TIPPRC) != "L";
    Sql& s = R.SQL1;
    s.clear();
    if (!partial) {
        s << "Select * FROM EMPV  WHERE  EMPV.CONVENIO = " << lit(GLO.CONVENIO)
          << " ORDER BY EMPV.EMPLEADO";
    } else {
        s << "Select * FROM EMPV  WHERE  EMPV.CONVENIO = " << lit(GLO.CONVENIO) << " AND "
          << " EMPV.EMPLEADO = " << lit(GLO.E_D) << " ORDER BY EMPV.EMPLEADO";
    }
    debug(" FILTRADO EMPV ", s.shown());
    auto refused = [] { STOP("EMPV " + db::error_code() + " EMPV 1 " + db::error_text()); };
    if (db::stream(EMPV, s) != 0) refused();  // the one result that grows with the convenio
    std::unordered_set<std::string> met;      // employee codes, clipped

    // A read can fail too (the end of the rows is no error), also after other statements ran.
    // The employees come in batches, each with its rows read ahead.
    for (;;) {
        R.AHEAD.EMPV.clear();
        while (R.AHEAD.EMPV.size() < kAhead) {
            if (db::next(EMPV) != 0) {
                if (db::error() != 0) refused();
                break;
            }
            // Codes compare without trailing blanks: a second row of the same employee would
            // bill its novelties and movements twice.
            if (!met.insert(EMPV.EMPLEADO.str()).second) {
                trace::warn(cat(" EMPV EMPLEADO ", EMPV.EMPLEADO, " CONVENIO ", GLO.CONVENIO,
                                " repeated (codes that differ only by trailing blanks): liquidated "
                                "once"));
                continue;
            }
            R.AHEAD.EMPV.push_back(EMPV);
        }
        if (R.AHEAD.EMPV.empty()) break;
        // The server stores the last batch's rows while this one is read (when the reads go
        // aside) and computed.
        const bool aside = db::reads_aside();
        if (aside) db::send_batched();
        LEEADELANTE();
        if (!aside) db::send_batched();
        for (const EMPV_t& row : R.AHEAD.EMPV) {
            EMPV = row;
            LIQEMPLEADO();
        }
    }
    R.AHEAD.on = false;

    if (partial && !R.partial_deleted) BORRAMLC();  // the employee was never reached
    // The closing rows belong to no employee: whichever came last (another one in a partial
    // run) must not lend them its attributes, movements, salary, dates or entities.
    ATRIBMLC.clear();
    GLO.QMLQ.free();  // a skipped last employee leaves its movements
    EMPV.clear();
    EMP.clear();
    TNM.clear();
    HSL.clear();
    R.QNVNV.free();
    R.QFAC.free();
    LIQTERCEROS();
    LIQAGRUPA();
    LIQADMIN();
    R.QNVNV.free();
    R.QFAC.free();
    host().cursor(false);
}

// QEMPV := the convenio's active employees (EMPV.ESTADO blank), in employee order, each once
// (codes compared without trailing blanks), in full and partial runs alike.
// Reads GLO.CONVENIO; runs on the EMPV buffer (before the selection of the loop opens its
// cursor). A refused statement stops the run with "EPMV <code> <text>".
void CARGAQEMPV() {
    Sql& s = RUN->SQL1;
    QEMPV.free();
    s.clear();
    s << "Select * FROM EMPV  WHERE  EMPV.CONVENIO = " << lit(GLO.CONVENIO) << " AND "
      << " EMPV.ESTADO   = " << lit("") << " ORDER BY EMPV.EMPLEADO";
    debug(" FILTRADO EMPV CARGAR COLA ", s.shown());
    if (db::run(EMPV, s) != 0) stop_db("EPMV ");
    std::unordered_set<std::string> met;  // one entry per employee, codes clipped
    while (db::next(EMPV) == 0) {
        if (!met.insert(EMPV.EMPLEADO.str()).second) continue;  // the loop warns of it
        QEMPV.cur.EMPLEADO = EMPV.EMPLEADO;
        QEMPV.add();
    }
    if (db::error() != 0) stop_db("EPMV ");
}

// The current employee's novelties of the run's period, by concept and liquidation date,
// each through ADDTABN into GLO.TAB_N, QNVNVL and ATRIBMLC.
// Reads GLO.CONVENIO, GLO.ANO, GLO.MES, GLO.PRD, EMPV.EMPLEADO; leaves the last novelty in the
// NVNV buffer (read ahead, the columns of its read), or a cleared buffer for an employee
// without novelties (not the previous employee's). A refused statement stops the run with
// "NVNV 2 <code> <text>".
void CARGANOV() {
    NVNV.clear();
    if (RUN->AHEAD.on) {
        auto& ahead = RUN->AHEAD.NVNV;
        const auto* at = ahead.find(EMPV.EMPLEADO.str());
        if (!at) return;
        for (std::size_t i : *at) ADDTABN(ahead.rows[i]);
        NVNV = std::move(ahead.rows[at->back()]);  // read once: the employee's turn comes once
        return;
    }
    Sql& s = RUN->SQL1;
    s.clear();
    s << "SELECT * FROM NVNV  WHERE NVNV.CONVENIO = " << lit(GLO.CONVENIO) << "  AND "
      << "NVNV.ANO = " << lit(GLO.ANO) << "  AND "
      << "NVNV.MES = " << lit(GLO.MES) << "  AND "
      << "NVNV.PERIODO = " << lit(GLO.PRD) << "  AND "
      << "NVNV.EMPLEADO = " << lit(EMPV.EMPLEADO) << " ORDER BY NVNV.CONCEPTO,NVNV.F_P_Liq";
    debug(" FILTRADO NVNV ", s.shown());
    if (db::run(NVNV, s) != 0) stop_db("NVNV 2 ");
    while (db::next(NVNV) == 0) ADDTABN();
    if (db::error() != 0) stop_db("NVNV 2 ");
}

// ATRIBMLC := the movement attributes of the EMPV row (bases and accounting references
// cleared), replacing what the novelties wrote there.
void LLENAMLCEMP() {
    auto& A = ATRIBMLC;
    A.clear();
    A.MLCTIPO = EMPV.TIPO_NOM;
    A.MLCCLASE = EMPV.CLASE_NOM;
    A.MLCCCOSTO = EMPV.CCOSTO;
    A.MLCDPTO = EMPV.DPTO;
    A.MLCAREA = EMPV.AREA;
    A.MLCTURNO = EMPV.TURNO;
    A.MLCHORARIO = EMPV.HORARIO;
    A.MLCOFICIO = EMPV.OFICIO;
    A.MLCGRUPO = EMPV.GRUPO;
    A.MLCSUBGRUPO = EMPV.SUBGRUPO;
    A.MLCUBICACION = EMPV.UBICACION;
    A.MLCNIVEL = EMPV.NIVEL;
    A.MLCSECCION = EMPV.SECCION;
    A.MLCSUC_CIA = EMPV.SUC_CIA;
    A.MLCDIVISION = EMPV.DIVISION;
    A.MLCSUBDIVISION = EMPV.SUBDIVISION;
    A.MLCPROYECTO = EMPV.PROYECTO;
    A.MLCCLASE_EMP = EMPV.CLASE_EMP;
    A.MLCREL_LABORAL = EMPV.REL_LABORAL;
    A.MLCREL_SINDICAL = EMPV.REL_SINDICAL;
    A.MLCTP_CONTR = EMPV.TP_CONTR;
}

}  // namespace liqcnv::run
