// The explainer of `liqcnv serve`: explanations one at a time on a thread of its own, each a
// run of the employee that EXPLICA rolls back. The server's own explanations read and write on
// the thread's read-write connection; a signed-in reader's run on the reader's connection, lent
// for the run, writable for its time only, and a refusal for lack of privileges says which.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "platform/messages.hpp"
#include "platform/run_setup.hpp"
#include "serve/serve.hpp"

namespace liqcnv::cli::serve {

namespace {

// Asks nothing of anyone: every question is answered OK (the explanation's run is rolled back
// whatever it does), messages are kept by the explanation, nothing is drawn.
class ServedHost : public Host {
  public:
    bool ask(const std::string&, const std::string&) override { return true; }
    void message(const std::string&, const std::string&) override {}
    void redisplay() override {}
    void cursor(bool) override {}
    void clipboard(const std::string& text) override { clipboard_ = text; }
    std::string clipboard_;
};

// The statements a reader's role needs for an explanation that it lacks, in words ("" when it
// has them all, or when the database cannot say): the explanation is a run of the employee,
// rolled back, so it reads every table a run reads and writes MLC's rows and keys.
std::string lacking_privileges() {
    std::vector<std::string> lacks;
    try {
        std::size_t n = 0;
        const TableDesc* const* tables = all_tables(&n);
        Sql s("SELECT t.n FROM (VALUES ");
        for (std::size_t i = 0; i < n; ++i) s << (i ? ", (" : "(") << lit(tables[i]->name) << ")";
        s << ") AS t(n) WHERE to_regclass(lower(t.n)) IS NOT NULL AND NOT "
             "has_table_privilege(lower(t.n), 'SELECT')";
        std::vector<std::string> tables_read;
        if (db::run(WDUM, s) != 0) return "";
        while (db::next(WDUM) == 0) tables_read.push_back(WDUM.C1.str());
        if (!tables_read.empty()) {
            std::string list;
            for (const auto& t : tables_read) list += (list.empty() ? "" : ", ") + t;
            lacks.push_back("SELECT ON " + list);
        }
        Sql more(
            "SELECT 'INSERT, DELETE ON MLC' WHERE NOT has_table_privilege('mlc', 'INSERT') OR NOT "
            "has_table_privilege('mlc', 'DELETE') UNION ALL SELECT 'USAGE ON SEQUENCE "
            "MLCCNS_SEGUNDOS' WHERE to_regclass('mlccns_segundos') IS NOT NULL AND NOT "
            "has_sequence_privilege('mlccns_segundos', 'USAGE') UNION ALL SELECT 'TEMPORARY ON "
            "DATABASE' WHERE NOT has_database_privilege(current_database(), 'TEMPORARY')");
        if (db::run(WDUM, more) != 0) return "";
        while (db::next(WDUM) == 0) lacks.push_back(WDUM.C1.str());
    } catch (const std::exception&) {
        return "";
    }
    std::string out;
    for (const auto& l : lacks) out += (out.empty() ? "" : "; ") + l;
    return out;
}

// A reader's connection refuses writes; an explanation's run writes inside its transaction,
// which is always rolled back, so for its time the session allows them.
struct Writable {
    explicit Writable(bool on) : on_(on) {
        if (on_) db::exec("SET default_transaction_read_only = off");
    }
    ~Writable() {
        if (!on_) return;
        try {
            db::exec("SET default_transaction_read_only = on");
        } catch (const std::exception&) {
            db::close();  // never lent again as it is: the reader signs in again
        }
    }
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;
    bool on_;
};

}  // namespace

Explainer::Explainer(std::string url, int wait_seconds)
    : url_(std::move(url)), wait_(wait_seconds), thread_([this] { loop(); }) {}

Explainer::~Explainer() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

Explainer::Result Explainer::explain(const RunRequest& r, bool as_reader) {
    // The reader's connection goes to the explainer's thread for the run, and comes back.
    db::Connection lent = as_reader ? db::take() : nullptr;
    std::packaged_task<Result()> job([this, r, as_reader, &lent] {
        if (as_reader) db::give(std::move(lent));
        Result out = run(r, as_reader);
        if (as_reader) lent = db::is_open() ? db::take() : nullptr;
        return out;
    });
    std::future<Result> done = job.get_future();
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_) {
            if (as_reader) db::give(std::move(lent));
            return {503, _("the server is stopping"), {}};
        }
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    Result out = done.get();
    if (as_reader) db::give(std::move(lent));
    return out;
}

void Explainer::loop() {
    ServedHost host;
    set_host(&host);
    for (;;) {
        std::packaged_task<Result()> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    set_host(nullptr);
    db::close();
}

Explainer::Result Explainer::run(const RunRequest& r, bool as_reader) {
    Result out;
    const std::string what =
        _f("convenio {} period {}/{}/{} employee {}", r.convenio, r.ano, r.mes, r.prd, r.empleado);
    // What the reader's role lacks for the run, when that is why it failed.
    auto not_allowed = [&]() -> std::optional<Result> {
        if (!as_reader || !db::is_open()) return std::nullopt;
        const std::string lacks = lacking_privileges();
        if (lacks.empty()) return std::nullopt;
        return Result{403,
                      _f("an explanation is a run of the employee (rolled back), and this role "
                         "may not run one: it lacks {}",
                         lacks),
                      {}};
    };
    try {
        if (!as_reader && !db::is_open()) {
            db::open(url_);
            db::wait_for_locks(wait_ * 1000);
        }
        const Writable writable(as_reader);
        std::string why;
        if (load_run_globals(r, &why) != RUN_SETUP_OK) return {404, why, {}};
        out.e = explain::EXPLICA(r.empleado);
        if (!out.e.found)
            return {404,
                    _f("{}: the employee is not in the convenio (EMPV), and no third party "
                       "novelty or closing row of the period names it",
                       what),
                    {}};
    } catch (const FatalStop& e) {
        if (auto refused = not_allowed()) return *refused;
        return {500,
                _f("fatal stop: {}; {}: nothing was explained; MLC is as it was",
                   db::redact(e.what(), url_), what),
                {}};
    } catch (const std::exception& e) {
        if (auto refused = not_allowed()) return *refused;
        // Opened again for the next one: the connection may be what failed (a reader's stays,
        // unless it is gone, and then the reader signs in again).
        if (!as_reader) db::close();
        return {500, _f("{}: {}; MLC is as it was", what, db::redact(e.what(), url_)), {}};
    }
    return out;
}

}  // namespace liqcnv::cli::serve
