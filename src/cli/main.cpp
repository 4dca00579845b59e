// The liqcnv command (first cut: init).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

#include "liqcnv/liqcnv.hpp"

int main(int argc, char** argv) {
    CLI::App app{"liqcnv: convenio liquidation"};
    app.require_subcommand(1);
    std::string url;
    auto* init = app.add_subcommand("init", "create the tables of a database (idempotent)");
    init->add_option("--db", url, "database: a file path, sqlite:PATH or postgresql://...")
        ->envname("LIQCNV_DB")
        ->required();
    CLI11_PARSE(app, argc, argv);
    try {
        liqcnv::db::open(url);
        liqcnv::db::create_schema();
        std::size_t n = 0;
        auto t = liqcnv::all_tables(&n);
        for (std::size_t i = 0; i < n; ++i) std::printf("%s\n", t[i]->name);
        liqcnv::db::close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "liqcnv: %s\n", e.what());
        return 1;
    }
    return 0;
}
