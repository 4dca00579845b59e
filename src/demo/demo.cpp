// `liqcnv demo`: creating the demo database. The command then runs the demo's periods as
// `liqcnv run --yes` does and prints the report of the last and its review (cli/demo_command.cpp).
#include "demo/demo.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "forms/import_template.hpp"
#include "forms/output_file.hpp"
#include "liqcnv/db.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"

namespace liqcnv::cli {

namespace fs = std::filesystem;

// Every refusal with status 2 comes before the first removal, so it leaves the disk and *out
// untouched. After that a replaced database is gone even if the build fails, and *out is already
// filled when status 1 comes back.
int build_demo(const std::string& file, bool force, DemoFiles* out) {
    // Only a leading prefix is cut: "sqlite:demo.db" becomes "demo.db".
    std::string path = file.rfind("sqlite:", 0) == 0 ? file.substr(7) : file;
    if (path.empty() || path.find("://") != std::string::npos) {
        complain(_("--db takes a file name: the demo database is a SQLite file"));
        return 2;
    }
    std::error_code ec;
    if (fs::exists(path, ec)) {
        if (fs::is_directory(path, ec)) {
            complain(_f("{} is a folder; --db takes a file name", path));
            return 2;
        }
        if (!force) {
            complain(_f("{} exists; --force replaces it with a new demo database", path));
            return 2;
        }
    }
    // What SQLite keeps beside a database belongs to the one being replaced.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix, ec);

    fs::path p(path);
    out->db = path;
    // "data/demo.db" gives "data/demo-RRU.txt".
    out->trace = (p.parent_path() / (p.stem().string() + "-RRU.txt")).string();
    fs::remove(out->trace, ec);
    out->novelties = (p.parent_path() / "novedades-2024-01.xlsx").string();

    DemoSize size{};
    try {
        db::open(path, db::OpenMode::Create);
        db::create_schema();
        db::begin();
        // January's novelties stay out of the tables because the workbook written below carries
        // them.
        size = seed_demo(false);
        db::commit();
        db::close();
        // The database is committed and closed by now, so a failure here skips the rollback below
        // and still deletes the finished file.
        replace_file(out->novelties, [](const std::string& tmp) {
            write_template(desc<NVNV_t>(), TemplateForm::Xlsx, tmp, ',', january_novelties());
        });
    } catch (const std::exception& e) {
        if (db::is_open()) {
            try {
                // An error from the rollback is swallowed so that the close still runs and the
                // message reports the original cause.
                if (db::in_transaction()) db::rollback();
            } catch (...) {
            }
            db::close();
        }
        fs::remove(path, ec);
        complain(_f("cannot build the demo database {}: {}", path, e.what()));
        return 1;
    }
    std::string periods;
    // Two periods come out as "2023/12/01 and 2024/01/01".
    for (const PeriodRef& d : demo_periods())
        periods = periods.empty() ? fmt::format("{}/{}/{}", d.ano, d.mes, d.prd)
                                  : _f("{} and {}/{}/{}", periods, d.ano, d.mes, d.prd);
    print(_f("Demo database {}: convenio {} {}, {} employees, {} concepts (trace {})\n", path,
             demo_period().convenio, periods, size.employees, size.concepts, out->trace));
    return 0;
}

}  // namespace liqcnv::cli
