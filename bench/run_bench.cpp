// Times one full liquidation of a generated convenio: N employees, each with novelties for a
// few LCV05 concepts and payroll movements, on SQLite or PostgreSQL.
//
//   bench_run [employees] [url]     (default 2000 employees, a temporary SQLite file)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "liqcnv/liqcnv.hpp"
#include "platform/run_setup.hpp"

using namespace liqcnv;

namespace {

// Seeds a small convenio and times its liquidation inside this same process, with no child
// process. main opens the database, seeds it in one transaction, installs a host that answers yes
// to each question and shows nothing, loads the run's globals and calls ZUNTAR. Seeding goes
// through the global record buffers, and the result is read as the change in two running counters.
// The database has to be open and seeded before the globals are loaded, and the globals loaded
// before ZUNTAR.
class YesHost : public Host {
public:
    bool ask(const std::string&, const std::string&) override { return true; }
    void message(const std::string&, const std::string&) override {}
    void redisplay() override {}
    void cursor(bool) override {}
    void clipboard(const std::string&) override {}
};

// Ends the process at the first refused row. Seeding commits only at its end, so a failure here
// leaves none of its rows in the database.
void must(int rc) {
    if (rc != 0) {
        std::fprintf(stderr, "bench: %s\n", db::error_text().c_str());
        std::exit(1);
    }
}

// The convenio, its period and the payroll type come first, then the concepts, then each employee
// with one novelty and one payroll movement per concept. A single transaction spares a commit for
// each row.
void seed(int employees, int concepts) {
    db::begin();
    CNV.clear();
    CNV.CONVENIO = "BENCH";
    CNV.NIT = "800";
    CNV.NITCLIENTE = "900-1";
    must(db::add(CNV));
    CPV.clear();
    CPV.CONVENIO = "BENCH";
    CPV.ANO = "2024";
    CPV.MES = "01";
    CPV.PERIODO = "01";
    CPV.F_INI = make_date(2024, 1, 1);
    CPV.F_FIN = make_date(2024, 1, 31);
    must(db::add(CPV));
    CPR.clear();
    CPR.TIPO_NOM = "MEN";
    CPR.CLASE_NOM = "NOR";
    CPR.ANO = "2024";
    CPR.MES = "01";
    CPR.PERIODO = "01";
    // The calendar period takes its dates from the CPV buffer, which still holds the row just
    // added, so both cover the same days.
    CPR.F_INI = CPV.F_INI;
    CPR.F_FIN = CPV.F_FIN;
    must(db::add(CPR));
    TNM.clear();
    TNM.TIPO_NOM = "MEN";
    TNM.DIAS_P = 30;
    TNM.HRS_DIA = 8;
    TNM.HRS_MES = 240;
    must(db::add(TNM));
    for (int c = 0; c < concepts; ++c) {
        char code[16];
        std::snprintf(code, sizeof code, "%04d", c + 1);
        CPT.clear();
        CPT.CONCEPTO = code;
        CPT.TIPO = "1";
        must(db::add(CPT));
        CPTV.clear();
        CPTV.CONCEPTO = code;
        CPTV.CONVENIO = "BENCH";
        CPTV.CPTCNV = code;
        CPTV.DESCRIPCION = std::string("Concepto ") + code;
        CPTV.ORDEN = c + 1;
        CPTV.POL_FCT = "LCV05";
        must(db::add(CPTV));
        VARCPTV.clear();
        VARCPTV.CONVENIO = "BENCH";
        VARCPTV.CPTCNV = code;
        VARCPTV.NOMBRE = "Redondeo";
        VARCPTV.VALOR = "C";
        must(db::add(VARCPTV));
    }
    int n = 0;
    for (int e = 0; e < employees; ++e) {
        char emp[24];
        std::snprintf(emp, sizeof emp, "E%07d", e);
        EMP.clear();
        EMP.EMPLEADO = emp;
        EMP.APELLIDO = "APELLIDO";
        EMP.NOMBRE = emp;
        must(db::add(EMP));
        EMPV.clear();
        EMPV.CONVENIO = "BENCH";
        EMPV.EMPLEADO = emp;
        EMPV.TIPO_NOM = "MEN";
        EMPV.CLASE_NOM = "NOR";
        EMPV.SALARIO = 1500000;
        must(db::add(EMPV));
        HSL.clear();
        HSL.EMPLEADO = emp;
        HSL.FECHA = make_date(2023, 1, 1);
        HSL.SALARIO = 1500000;
        must(db::add(HSL));
        for (int c = 0; c < concepts; ++c) {
            char code[16];
            std::snprintf(code, sizeof code, "%04d", c + 1);
            NVNV.clear();
            // n runs on across employees: with 5 concepts, the second employee starts at N6. The
            // key therefore stays unique without naming the employee or the concept.
            NVNV.NVNVCNS = "N" + std::to_string(++n);
            NVNV.CONVENIO = "BENCH";
            NVNV.ANO = "2024";
            NVNV.MES = "01";
            NVNV.PERIODO = "01";
            NVNV.EMPLEADO = emp;
            NVNV.CONCEPTO = code;
            // The third employee (e = 2) on the second concept (c = 1) gets 2000 + 2 = 2002, so
            // amounts differ by both employee and concept.
            NVNV.VALOR = 1000.0 * (c + 1) + e;
            NVNV.HORAS = 8;
            must(db::add(NVNV));
            MLQ.clear();
            MLQ.EMPLEADO = emp;
            MLQ.ANO = "2024";
            MLQ.MES = "01";
            MLQ.PERIODO = "01";
            MLQ.CONCEPTO = code;
            MLQ.VALOR = 500;
            must(db::add(MLQ));
        }
    }
    db::commit();
}

}  // namespace

int main(int argc, char** argv) {
    int employees = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::string url;
    std::filesystem::path file;
    if (argc > 2) {
        url = argv[2];
    } else {
        // A file left by an earlier run is removed first, so the schema and the seed start from
        // nothing. A URL given as an argument is used as it is, and file stays empty.
        file = std::filesystem::temp_directory_path() / "liqcnv_bench.db";
        std::filesystem::remove(file);
        url = file.string();
    }
    const int concepts = 5;
    try {
        db::open(url);
        db::create_schema();
        // The clock starts after the schema is created, so the seed time covers the rows and their
        // commit only.
        auto t0 = std::chrono::steady_clock::now();
        seed(employees, concepts);
        auto t1 = std::chrono::steady_clock::now();
        YesHost h;
        // The host is passed by address, so h has to live until ZUNTAR returns.
        set_host(&h);
        trace::set_path("");
        std::string why;
        // Names the same convenio, year, month and period that seed wrote to CPV; change one and
        // the other must follow.
        RunRequest r{"BENCH", "2024", "01", "01", ""};
        if (load_run_globals(r, &why) != RUN_SETUP_OK) {
            std::fprintf(stderr, "bench: %s\n", why.c_str());
            return 1;
        }
        // Both counters are read after the setup and subtracted later, so statements prepared
        // while seeding or loading the globals are left out. The run time is wider: it counts from
        // t1, before load_run_globals.
        auto before = MODULE.rows_added;
        auto prepared = db::prepared_count();
        ZUNTAR();
        auto t2 = std::chrono::steady_clock::now();
        double seed_s = std::chrono::duration<double>(t1 - t0).count();
        double run_s = std::chrono::duration<double>(t2 - t1).count();
        std::printf("%d employees x %d concepts: seed %.2f s, run %.2f s (%.0f rows/s), %lld rows, "
                    "%zu statements prepared by the run\n",
                    employees, concepts, seed_s, run_s,
                    static_cast<double>(MODULE.rows_added - before) / run_s,
                    static_cast<long long>(MODULE.rows_added - before),
                    db::prepared_count() - prepared);
        db::close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
    // Only the temporary database is deleted, after it has been closed; with a URL argument file
    // is empty and the data stays.
    if (!file.empty()) std::filesystem::remove(file);
    return 0;
}
