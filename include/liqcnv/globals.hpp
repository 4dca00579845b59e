// Run globals, work queues and module state shared by the host, the run and the policies.
//
// Two places hold all shared state:
// - GLO, the dictionary's globals and global work queues: one per thread, like the record
//   buffers. The host fills the run globals before it calls ZUNTAR; the run writes the progress
//   globals; the concept loop and the policies share the policy context through it.
// - MODULE, the module's own lists and values: one per process, kept between runs.
// reset_dictionary() and reset_module() put either back to its initial state (tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "liqcnv/queue.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv {

// ---- entries of the global work queues ----

// The convenio's concept table, one entry per billing concept, in liquidation order.
struct TAB_C_t {
    Text<1> TIPO;        // kind: "1" adds
    int32_t NUMERO = 0;  // the concept's LONG (CPTV.ORDEN)
    Text<4> CONCEPTO;    // the convenio concept code (CPTV.CPTCNV)
    Text<30> DESCRIPCION;
    double FACTOR = 0;
    Text<10> POLITICA;  // "LCV01" ... "LCV08", as wide as CPTV.POL_FCT
    Text<10> TABLA;     // LCV02's tax table ("LCV:Tabla"), kept after the call
};

// The employee's novelties of the period.
struct TAB_N_t {
    Text<4> CONCEPTO;
    double HORAS = 0;
    double VALOR = 0;
    Text<1> OPERACION;
    Date F_P_LIQ = 0;
    Date F_NOVEDAD = 0;
};

// The employee's payroll movements.
struct QMLQ_t {
    Text<4> CONCEPTO;
    double HORAS = 0;
    double VALOR = 0;
    double CANTIDAD = 0;
};

// The payroll calendar.
struct QCPR_t {
    Text<4> TIPO_NOM;
    Text<4> CLASE_NOM;
    Text<4> ANO;
    Text<2> MES;
    Text<2> PERIODO;
    Date F_INI = 0;
    Date F_FIN = 0;
};

// Concept groupings of the convenio.
struct QCAD_t {
    Text<4> AGRUPACION;
    Text<4> CONCEPTO;
    Text<1> SIGNO;
    double PORCENTAJE = 0;
};

// Convenio variables (the payroll library's list).
struct QCVR_t {
    Text<40> VARIABLE;
    Text<255> VALOR;
};

struct TBW_t {
    Text<12> A;
    Text<3> B;
};

// ---- the dictionary's globals, one set per thread ----

struct Globals {
    // Run globals set by the host.
    Text<12> CONVENIO;
    Text<4> ANO;
    Text<2> MES;
    Text<2> PRD;
    Date F_INICIAL = 0;
    Date F_FINAL = 0;
    Text<1> TIPPRC;
    Text<20> E_D;
    Text<20> NIT;
    Text<10> DRIVERPEGAR;
    Queue<TAB_C_t> TAB_C;

    // Progress globals.
    Text<160> NMBEMP;
    Text<35> DSCCPT;
    int64_t TREG = 0;
    double VALORES = 0;
    double HORAS = 0;
    int64_t NUMERO = 0;
    int64_t VARIABLE = 0;
    int64_t REGCPT = 0;
    int64_t HRAINI = 0;  // hundredths of a second since midnight
    int64_t HRAFNL = 0;
    int64_t HRATTL = 0;
    int64_t N_CPT = 0;
    int64_t N_NVN = 0;

    // Policy context.
    double W_VLR_LIQ = 0;
    double W_HRS_LIQ = 0;
    double MLQPRO_BASE = 0;
    double W_VLR_ASO = 0;
    Text<1> W_NVP_EST;
    TBW_t TBW;
    double VALOR_A = 0;
    double W_VLR_P = 0;
    double W_HRS_P = 0;
    double W_VLR = 0;
    double W_HRS = 0;

    // One-character flags; positions as the run uses them (201: calendar loaded, 202: the
    // base accumulator's period list is valid).
    std::array<char, 256> BOTON = blank_flags();

    // Global work queues.
    Queue<TAB_N_t> TAB_N;
    Queue<QMLQ_t> QMLQ;
    Queue<QCPR_t> QCPR;
    Queue<QCAD_t> QCAD;
    Queue<QCVR_t> QCVR;

    static std::array<char, 256> blank_flags() {
        std::array<char, 256> a{};
        a.fill(' ');
        return a;
    }
};

extern thread_local Globals GLO;

// ---- the module's state, one per process ----

// Movement attributes copied into every MLC row.
struct ATRIBMLC_t {
    Text<4> MLCTIPO;
    Text<4> MLCCLASE;
    Text<20> MLCCCOSTO;
    Text<20> MLCDPTO;
    Text<20> MLCAREA;
    Text<4> MLCTURNO;
    Text<4> MLCHORARIO;
    Text<20> MLCOFICIO;
    Text<20> MLCGRUPO;
    Text<20> MLCSUBGRUPO;
    Text<20> MLCUBICACION;
    Text<20> MLCNIVEL;
    Text<20> MLCSECCION;
    Text<20> MLCSUC_CIA;
    Text<20> MLCDIVISION;
    Text<20> MLCSUBDIVISION;
    Text<20> MLCPROYECTO;
    Text<20> MLCCLASE_EMP;
    Text<20> MLCREL_LABORAL;
    Text<20> MLCREL_SINDICAL;
    Text<4> MLCTP_CONTR;
    double MCLBASELIQ = 0;
    double MCLMLQPRO_BASE = 0;
    Text<20> MLCCOMPANIA;
    Text<40> MLCMCPCNS;
    Text<40> MLCNROASIENTO;
    Text<1> MLCTP_TERCERO;
    Text<20> MLCIDTERCERO;
    Text<20> MLCREFERENCIA1;
    Text<20> MLCREFERENCIA2;
    Date MLCFECHACTABLE = 0;
    Text<120> MLCDETALLE;
    Text<20> MLCCOMPROBANTE;
    Text<20> MLCDOCUMENTO;
    Text<30> MLCCOD_CONTABLE;
    Text<2> MLCDB_CR;
    Text<40> MLCLOTE_SUMINISTRO;

    void clear() { *this = ATRIBMLC_t{}; }
};

// Novelty bases per concept.
struct QNVNVL_t {
    Text<4> CONCEPTO;
    double BASE = 0;
    double PORC = 0;
};

// The convenio's active employees (full runs).
struct QEMPV_t {
    Text<20> EMPLEADO;
};

// The base accumulator's period list, kept in key order.
struct LQCPV_t {
    Text<4> ANO;
    Text<2> MES;
    Text<2> PRD;
};

// The vacation work queue handed to O_VACACI: a whole VAC row and a vector of day marks.
struct GLOQVAC_t {
    VAC_t VAC;
    uint8_t W_VAC = 0;
    std::array<uint8_t, 90> FECHA{};  // VECTORFECHA: one mark per day slot
    char NORMAL = 'N';
    char VACACIONES = 'V';
    char WVAC = 'W';
    char DINERO = 'D';
    char COLA = 'C';
};

// What the base accumulator's period list was built for: the convenio and either the run's
// period code (period form) or the span (date form), and whether the periods inside the span
// were taken too.
struct LQCPV_SPAN_t {
    std::string convenio;
    bool by_code = false;
    std::string run_code;
    Date F_INI = 0;
    Date F_FIN = 0;
    bool inside_span = false;
};

struct ModuleState {
    ATRIBMLC_t ATRIBMLC;
    Queue<QNVNVL_t> QNVNVL;
    Queue<QEMPV_t> QEMPV;
    Queue<LQCPV_t> LQCPV;
    LQCPV_SPAN_t LQCPV_SPAN;
    Queue<GLOQVAC_t> GLOQVAC;
    // Printed by the trace lines as GLO:BASELIQ, but the module's own, one per process.
    double BASELIQ = 0;
    // What this process did to MLC, counted across runs: the host reports the difference over a
    // run (its summary, the run log). Rows added and the hundredths of their values and hours,
    // rows deleted.
    int64_t rows_added = 0;
    int64_t value_added = 0;
    int64_t hours_added = 0;
    int64_t rows_deleted = 0;
};

extern ModuleState MODULE;

// Short names for the module's lists, as the routines speak of them.
inline ATRIBMLC_t& ATRIBMLC = MODULE.ATRIBMLC;
inline Queue<QNVNVL_t>& QNVNVL = MODULE.QNVNVL;
inline Queue<QEMPV_t>& QEMPV = MODULE.QEMPV;
inline Queue<LQCPV_t>& LQCPV = MODULE.LQCPV;
inline Queue<GLOQVAC_t>& GLOQVAC = MODULE.GLOQVAC;

// A tax identifier without its check digit: the clipped text before its first "-" (the whole
// clipped text without one).
std::string_view without_check_digit(std::string_view nit);
// GLO.NIT without its check digit. The run deletes, records and bills rows under this form of
// the client's identifier.
std::string_view nit_without_check_digit();

// Resets this thread's globals and record buffers.
void reset_dictionary();
// Resets the module's process-wide state.
void reset_module();
// What a run starts from, so that nothing of an earlier run in the process is read: every
// record buffer cleared except those the host fills before ZUNTAR (CNV, CPV, VSY); the module's
// lists, groups and GLO:BASELIQ emptied (MODULE's counts of rows added and deleted, which the
// host reads across runs, are kept); the novelty list, the payroll movements, the novelty count and
// the policy context globals cleared. The host's run globals, the concept table, the calendar
// GLO.QCPR and the flags of GLO.BOTON stay as the host left them.
void reset_for_run();

}  // namespace liqcnv
