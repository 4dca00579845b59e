// Test databases on both backends and the scripted host.
#include "testdb.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace liqcnv::test {

namespace {

// The process id gives the same name on every call in a process, which pg_url(), SetUp() and the
// janitor rely on: process 4321 uses t4321. The letter is needed, as an unquoted SQL name cannot
// start with a digit.
std::string schema_name() {
    return "t" + std::to_string(::getpid());
}

// Set only after CREATE SCHEMA succeeds, so a run without PostgreSQL tests does not try to connect
// at the end.
bool g_schema_made = false;

// Drops this process's schema when the tests end: a test environment's TearDown runs before
// main returns, while this thread's connection state still exists (a static destructor would
// run after it is gone).
struct SchemaJanitor : ::testing::Environment {
    void TearDown() override {
        if (!g_schema_made) return;
        try {
            db::open(std::getenv("LIQCNV_TEST_PG"));
            db::exec("DROP SCHEMA IF EXISTS " + schema_name() + " CASCADE");
            db::close();
        } catch (...) {
        }
    }
};
::testing::Environment* const g_janitor = ::testing::AddGlobalTestEnvironment(new SchemaJanitor);

}  // namespace

std::vector<std::string> backends() {
    return {"sqlite", "postgres"};
}

std::string pg_url() {
    const char* base = std::getenv("LIQCNV_TEST_PG");
    if (!base || !*base) return "";
    std::string u = base;
    u += (u.find('?') == std::string::npos ? "?" : "&");
    // A URI without a query gets ?options=-csearch_path%3Dt4321 for process 4321; one that has a
    // query gets the same after &. The inner = is written %3D because a bare one would read as a
    // second separator in the parameter.
    u += "options=-csearch_path%3D" + schema_name();
    return u;
}

bool ScriptedHost::ask(const std::string& caption, const std::string& text) {
    asked.push_back(caption + "|" + text);
    if (answers.empty()) return otherwise;
    bool a = answers.front();
    answers.erase(answers.begin());
    return a;
}

void ScriptedHost::message(const std::string& caption, const std::string& text) {
    shown.push_back(caption + "|" + text);
}

void DbTest::SetUp() {
    namespace fs = std::filesystem;
    payroll::drop_run_cache();  // per thread: a failed test must not leave it to the next
    reset_dictionary();
    reset_module();
    auto dir = fs::temp_directory_path() / ("liqcnv_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would read as directories: Db/RunTest
    // with Writes/sqlite becomes Db_RunTest_Writes_sqlite. The backend stays in the name, so the
    // two variants do not share files.
    for (auto& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    trace_ = (dir / (stem + ".RRU")).string();
    fs::remove(trace_);
    trace::set_path(trace_);
    trace::reset_counts();
    if (GetParam() == "postgres") {
        url_ = pg_url();
        // The skip returns from SetUp() here, with no database open and no host set; TearDown()
        // still runs.
        if (url_.empty()) GTEST_SKIP() << "LIQCNV_TEST_PG is not set: no PostgreSQL server";
        db::open(std::getenv("LIQCNV_TEST_PG"));
        // TearDown() only closes the connection, so the schema of the process's previous test may
        // still be there and has to go first. The plain URI serves for this; the reopening with
        // url_ then puts the tables in the new schema through its search path.
        db::exec("DROP SCHEMA IF EXISTS " + schema_name() + " CASCADE");
        db::exec("CREATE SCHEMA " + schema_name());
        g_schema_made = true;
        db::close();
        db::open(url_);
    } else {
        file_ = (dir / (stem + ".db")).string();
        fs::remove(file_);
        url_ = "sqlite:" + file_;
        db::open(url_, db::OpenMode::Create);
    }
    db::create_schema();
    set_host(&host_);
}

void DbTest::TearDown() {
    payroll::drop_run_cache();
    // host_ dies with the fixture, so the global pointer to it is cleared first.
    set_host(nullptr);
    trace::close();
    db::close();
    if (!file_.empty()) std::filesystem::remove(file_);
}

std::vector<std::string> DbTest::trace_lines() const {
    trace::flush();
    std::vector<std::string> r;
    std::ifstream in(trace_);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

std::vector<std::string> DbTest::column(const std::string& sql) {
    std::vector<std::string> r;
    if (db::run(WDUM, Sql(sql)) != 0) {
        ADD_FAILURE() << db::error_text();
        return r;
    }
    while (db::next(WDUM) == 0) r.push_back(WDUM.C1.str());
    return r;
}

int64_t DbTest::mlc_rows() {
    return db::records(MLC);
}

std::vector<std::string> DbTest::mlc_contents(const std::string& convenio) {
    std::vector<std::string> r;
    Sql s;
    s << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(convenio);
    if (db::run(MLC, s) != 0) {
        ADD_FAILURE() << db::error_text();
        return r;
    }
    // The columns come from the table's description, so a column added there is compared without a
    // change here. Each kind must be cast to the exact type of its field in the buffer.
    const TableDesc& t = desc<MLC_t>();
    while (db::next(MLC) == 0) {
        std::string row;
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            const ColumnDesc& c = t.columns[k];
            if (std::string(c.name) == "MLCCNS") continue;
            void* f = c.field(&MLC);
            row += std::string(c.name) + "=";
            switch (c.kind) {
                case Kind::Text:
                    row += static_cast<TextField*>(f)->str();
                    break;
                case Kind::Real:
                    row += num(*static_cast<double*>(f));
                    break;
                case Kind::Date:
                    row += to_iso(*static_cast<Date*>(f));
                    break;
                case Kind::Long:
                    row += std::to_string(*static_cast<int32_t*>(f));
                    break;
                case Kind::Short:
                    row += std::to_string(*static_cast<int16_t*>(f));
                    break;
                case Kind::Byte:
                    row += std::to_string(*static_cast<uint8_t*>(f));
                    break;
            }
            row += " ";
        }
        r.push_back(row);
    }
    // The query sets no order, so sorting is what makes two results comparable.
    std::sort(r.begin(), r.end());
    return r;
}

void DbTest::refuse_mlc_deletions() {
    refuse("DELETE", "MLC");
}

// The triggers fire per row, so a statement that matches no row still succeeds. PostgreSQL needs a
// function to raise the error; SQLite raises it in the trigger itself.
void DbTest::refuse(const std::string& statement, const std::string& table) {
    const std::string trigger = "keep_" + table + "_" + statement;
    if (pg()) {
        db::exec(
            "CREATE OR REPLACE FUNCTION no_change() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'kept'; END$$");
        db::exec("CREATE TRIGGER " + trigger + " BEFORE " + statement + " ON " + table +
                 " FOR EACH ROW EXECUTE FUNCTION no_change()");
    } else {
        db::exec("CREATE TRIGGER " + trigger + " BEFORE " + statement + " ON " + table +
                 " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
}

void DbTest::lift_refusal(const std::string& statement, const std::string& table) {
    const std::string trigger = "keep_" + table + "_" + statement;
    // The name must be built as in refuse(): keep_MLC_DELETE for deletions from MLC. PostgreSQL
    // requires the table in DROP TRIGGER and SQLite does not accept it.
    db::exec("DROP TRIGGER " + trigger + (pg() ? " ON " + table : std::string()));
}

void DbTest::as_other_program(const std::string& table) {
    // A table made from a SELECT gets columns and rows but no keys, constraints or indexes; those,
    // and any trigger from refuse(), go with the dropped table.
    db::exec("CREATE TABLE loose_copy AS SELECT * FROM " + table);
    db::exec("DROP TABLE " + table);
    db::exec("ALTER TABLE loose_copy RENAME TO " + table);
}

HeldLock::HeldLock(const std::string& url, std::function<void()> take,
                   std::chrono::milliseconds hold) {
    std::promise<std::string> taken;
    std::future<std::string> ready = taken.get_future();
    holder_ = std::thread([url, take = std::move(take), hold, taken = std::move(taken),
                           done = release_.get_future()]() mutable {
        std::string failure;
        try {
            db::open(url);
            take();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        taken.set_value(failure);
        if (failure.empty()) done.wait_for(hold);
        db::close();
    });
    // Blocks until the thread reports, so when the constructor returns, take() has either
    // finished, its lock held, or failed.
    EXPECT_EQ(ready.get(), "") << "the lock was not taken";
}

void HeldLock::release() {
    // Lets the destructor follow an explicit release, as setting the promise twice would throw.
    // The join means the holder's connection is closed when release() returns, and it is still
    // needed when `hold` ran out earlier.
    if (!holder_.joinable()) return;
    release_.set_value();
    holder_.join();
}

}  // namespace liqcnv::test
