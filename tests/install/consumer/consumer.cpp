// A program of the suite that links an installed liqcnv and plays the host for one run: it
// fills the run globals of a convenio period from the database, answers the run's question OK,
// calls ZUNTAR and prints the library's version and the period's MLC rows as it reads them back.
//
//   consumer DATABASE CONVENIO YEAR MONTH PERIOD TRACE
//
// Prints "version <text>" and "rows <count> cents <sum of the values in cents>"; exit status 1
// with the reason on stderr when the run stops or the convenio or its period is missing.
#include <cmath>
#include <cstdio>
#include <exception>
#include <liqcnv/liqcnv.hpp>
#include <liqcnv/version.hpp>
#include <string>
#include <vector>

namespace {

using namespace liqcnv;

struct OkHost : Host {
    bool ask(const std::string&, const std::string&) override { return true; }
    void message(const std::string&, const std::string&) override {}
    void redisplay() override {}
    void cursor(bool) override {}
    void clipboard(const std::string&) override {}
};

// Every row of a statement, each as it arrives in the table's buffer.
template <class R>
std::vector<R> rows_of(R& buf, const Sql& s) {
    std::vector<R> rows;
    if (db::run(buf, s) != 0) stop_db("consumer ");
    while (db::next(buf) == 0) rows.push_back(buf);
    if (db::error() != 0) stop_db("consumer ");
    return rows;
}

// What the host window does before ZUNTAR: the convenio, its period, its concept table, VSY.
bool load_run(const std::string& convenio, const char* ano, const char* mes, const char* prd) {
    CNV.clear();
    CNV.CONVENIO = convenio;
    CPV.clear();
    CPV.CONVENIO = convenio;
    CPV.ANO = ano;
    CPV.MES = mes;
    CPV.PERIODO = prd;
    if (db::fetch(CNV) != 0 || db::fetch(CPV) != 0) return false;
    GLO.CONVENIO = convenio;
    GLO.ANO = ano;
    GLO.MES = mes;
    GLO.PRD = prd;
    GLO.F_INICIAL = CPV.F_INI;
    GLO.F_FINAL = CPV.F_FIN;
    GLO.NIT = CNV.NITCLIENTE;
    GLO.DRIVERPEGAR = "||";
    GLO.TIPPRC = "L";
    GLO.TAB_C.free();
    Sql s;
    s << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(convenio)
      << " ORDER BY CPTV.ORDEN, CPTV.CPTCNV";
    for (const CPTV_t& row : rows_of(CPTV, s)) {
        CPT.clear();
        CPT.CONCEPTO = row.CONCEPTO;
        TAB_C_t& e = GLO.TAB_C.cur;
        e = TAB_C_t{};
        if (db::fetch(CPT) == 0) e.TIPO = CPT.TIPO;
        e.NUMERO = row.ORDEN;
        e.CONCEPTO = row.CPTCNV;
        e.DESCRIPCION = row.DESCRIPCION;
        e.POLITICA = row.POL_FCT;
        GLO.TAB_C.add();
    }
    auto vsy = rows_of(VSY, Sql("SELECT * FROM VSY"));
    VSY = vsy.empty() ? VSY_t{} : vsy.front();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: consumer DATABASE CONVENIO YEAR MONTH PERIOD TRACE\n");
        return 2;
    }
    std::printf("version %s\n", program_version());
    try {
        db::open(argv[1]);
        trace::set_path(argv[6]);
        if (!load_run(argv[2], argv[3], argv[4], argv[5])) {
            std::fprintf(stderr, "no convenio %s or no period %s/%s/%s\n", argv[2], argv[3],
                         argv[4], argv[5]);
            return 1;
        }
        OkHost host;
        set_host(&host);
        ZUNTAR();
        trace::flush();
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(argv[2])
          << " AND MLC.ANO = " << lit(argv[3]) << " AND MLC.MES = " << lit(argv[4])
          << " AND MLC.PERIODO = " << lit(argv[5]);
        const auto rows = rows_of(MLC, s);
        long long cents = 0;
        for (const MLC_t& row : rows) cents += std::llround(row.VALOR * 100);
        std::printf("rows %zu cents %lld\n", rows.size(), cents);
        db::close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
