// State of one run, owned by ZUNTAR and read by every routine of the run.
//
// Created empty when the run starts and released when it ends (also on the abort path and on a
// fatal stop); nothing of it survives between runs. The routines of the run (employee loop,
// movement loading, concept loop, closing passes) share it through RUN, the way the local
// routines of one procedure share its frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "liqcnv/globals.hpp"
#include "liqcnv/queue.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "policies/policies.hpp"

namespace liqcnv::run {

struct QCPRL_t {
    Text<4> ANO;
    Text<2> MES;
    Text<2> PRD;
};

// A queued third party novelty: the whole NVNV row and its "LCV:Sumar" value.
struct QNVNV_t {
    NVNV_t NVNV;
    Text<1> IND_SUMA;
};

struct QFAC_t {
    Text<20> CONCEPTO;
};

// Employees read ahead at a time: enough for one statement per table to serve many employees,
// few enough that their rows stay a small part of the run's memory.
constexpr std::size_t kAhead = 128;

struct RunState {
    // A payroll movement as the loading keeps it: its period and the entry it makes in
    // GLO.QMLQ. Read ahead without the period range of each employee's own statement, it keeps
    // what that range compares: the year and the joined period code as the database holds them
    // (`stored`: none of them NULL and the year a text).
    struct MOV_t {
        QCPRL_t periodo;
        QMLQ_t mov;
        bool stored = false;
        std::string ano, code;
    };

    struct {
        uint8_t DEBUG = 0;
        Text<4> TIPOLIQ;
        Text<4> CPTO_BAS;
        Text<4> LIQUIDARET;
        Text<4> LIQESP;
        int32_t limiteRetiro = 0;
        Text<4> LIQADM;
        Text<4> CPTADM;
        Text<20> CTROLRET;
        Text<20> AGRSALENAPLZ;
        uint8_t Indpasaplz = 0;
        int32_t EXISTEMLC = 0;
        int32_t PREVIO = 0;
        Text<1> PASADA{"1"};
        uint8_t DEBUGCPT = 0;
        Text<20> ORIGEN;
        Text<1> SUMAR;
        Text<1> AGRUPFACTOR;
        Text<16> NITSINDV;
    } LOC;

    Date FCTROLRET = 0;

    // The three statement buffers: the statement being run, the payroll-movement criteria
    // filter and the criterion being built.
    Sql SQL1;
    Sql SQL2;
    Sql SQL3;

    Queue<QCPRL_t> QCPRL;

    // Employees read ahead from the selection with their EMP, NVNV and MLQ rows (their salary
    // history waits in the payroll library): one statement per table for a batch of employees
    // instead of one each. Off in a run with "LCV:DEBUG" on, whose trace shows every
    // employee's own statements. The rows are read straight into their place here, in the
    // order the statement returns them, and an employee's are found by its code; they hold the
    // columns the reads ahead name (foundations/ahead_columns.hpp), the others blank.
    template <class R>
    struct Rows {
        std::vector<R> rows;
        std::unordered_map<std::string, std::vector<std::size_t>> of;  // employee -> positions
        void clear() {
            rows.clear();
            of.clear();
        }
        // The rows of an employee, none when it has none.
        const std::vector<std::size_t>* find(const std::string& empleado) const {
            auto it = of.find(empleado);
            return it == of.end() ? nullptr : &it->second;
        }
    };
    struct {
        bool on = false;
        std::vector<EMPV_t> EMPV;
        Rows<EMP_t> EMP;
        Rows<NVNV_t> NVNV;
        Rows<MOV_t> MLQ;
        // The movements were read without each employee's period range, which CARGAMLQ applies
        // (MLQ_ADELANTE).
        bool MLQ_own_range = false;
    } AHEAD;
    // Payroll types read so far (none for a type without row).
    std::unordered_map<std::string, std::optional<TNM_t>> TNMS;
    Queue<QNVNV_t> QNVNV;
    Queue<PRO_t> QPRO;
    Queue<QFAC_t> QFAC;
    // The convenio's filter criteria, read once per run by FILTROCCOV.
    Queue<CCOV_t> CCOVL;
    bool CCOVL_loaded = false;

    // Counters.
    int64_t total = 0;      // EMPV rows (progress total)
    int64_t processed = 0;  // employees started
    int32_t RetiradoAplz = 0;
    int32_t hsl_result = 0;
    int64_t cpt_started = 0;
    int64_t cpt_count = 0;
    int32_t w_Rep = 0;

    double ENCONTROMLC = 0;
    double ENCONTROPOL = 0;

    // What the policies compute once per run.
    POLRUN_t POL;
    // A partial run deletes its employee's rows and the closing rows once (BORRAMLC): when the
    // employee is reached, or before the closing passes when it never is.
    bool partial_deleted = false;
    // True while the third party pass runs the concepts against one of its novelties.
    bool third_party_novelty = false;
};

// The current run's state; valid between the start and the end of ZUNTAR.
extern RunState* RUN;

}  // namespace liqcnv::run
