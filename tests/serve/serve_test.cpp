// `liqcnv serve` as a person uses it: the server started on a free loopback port over the demo
// convenio (liquidated by the command, on both backends), a real headless Chromium driven
// through its pages by browse.py from the periods down to the explanation of one value, and
// requests no page makes (wrong tokens, hostile addresses); the database the same before and
// after, byte for byte on SQLite. Also the reading a page of the report is made of: its pages
// add up to the report of the whole period.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cli/cli_fixture.hpp"
#include "clients/clients.hpp"
#include "demo/demo.hpp"
#include "forms/numbers.hpp"
#include "platform/run_setup.hpp"
#include "review/report.hpp"
#include "utf8_edges.hpp"

namespace liqcnv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A `liqcnv serve` of its own: started on a free port (unless `more` says --listen), stopped by
// SIGTERM.
class Server {
  public:
    Server(const std::string& url, const fs::path& dir, const char* lang = "en",
           std::vector<std::string> more = {})
        : out_(dir / "serve.out"), err_(dir / "serve.err") {
        std::error_code ec;
        fs::remove(out_, ec);  // an earlier server's address is not this one's
        std::vector<std::string> args = {bin(), "--lang", lang, "serve", "--db", url};
        if (std::find(more.begin(), more.end(), "--listen") == more.end())
            more.insert(more.begin(), {"--listen", "127.0.0.1:0"});
        args.insert(args.end(), more.begin(), more.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      in = ::open("/dev/null", O_RDONLY);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::dup2(in, 0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The address ends its second line once it listens (after "Open " or "Abra ").
        for (int i = 0; i < 300 && address_.empty(); ++i) {
            const std::string text = slurp(out_.string());
            if (auto at = text.find(" http"); at != std::string::npos) {
                auto end = text.find('\n', at);
                if (end != std::string::npos) address_ = text.substr(at + 1, end - at - 1);
            }
            if (address_.empty()) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;  // it ended: its errors say why
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~Server() {
        if (pid_ > 0) stop();
    }
    const std::string& address() const { return address_; }
    int port() const {
        const auto colon = address_.rfind(':');
        return colon == std::string::npos ? 0 : std::atoi(address_.c_str() + colon + 1);
    }
    std::string token() const {
        const auto at = address_.find("?token=");
        return at == std::string::npos ? "" : address_.substr(at + 7);
    }
    // The server's resident memory now, in kB.
    long resident_kb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }
    // How many files the server has open now.
    int open_files() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
            ++n;
        return n;
    }
    std::string output() const { return slurp(out_.string()); }
    std::string errors() const { return slurp(err_.string()); }
    // SIGTERM, then its exit status (-1 when it did not stop within 20 s or died of a signal).
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 400; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

  private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    std::string address_;
};

const std::string kScript = std::string(LIQCNV_SOURCE_DIR) + "/tests/serve/browse.py";

json browse(const std::string& args, const fs::path& dir) {
    const std::string out = (dir / "browse.out").string(), err = (dir / "browse.err").string();
    const int st = std::system(("/usr/bin/python3 " + quote(kScript) + " " + args +
                                " </dev/null >" + quote(out) + " 2>" + quote(err))
                                   .c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(err);
    try {
        return json::parse(slurp(out));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "browse.py printed no JSON: " << e.what() << "\n" << slurp(err);
        return json::object();
    }
}

class Serve : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        dir_ = fs::path(trace_path()).parent_path();
        db::begin();
        cli::seed_demo();
        // A convenio of the same period never liquidated, for its state.
        seed::cnv("C2", "800111222", "900555666-1");
        seed::cpv("C2", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
        db::commit();
        for (const cli::PeriodRef& p : cli::demo_periods()) {
            Result r = liqcnv("run --db " + quote(url()) + " --convenio " + p.convenio +
                              " --year " + p.ano + " --month " + p.mes + " --period " + p.prd +
                              " --yes --quiet --trace " + quote(trace_path()));
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    Result liqcnv(const std::string& args) {
        Result r;
        const std::string out = (dir_ / "cli.out").string(), err = (dir_ / "cli.err").string();
        const int st = std::system(
            (quote(bin()) + " " + args + " </dev/null >" + quote(out) + " 2>" + quote(err))
                .c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    json command_json(const std::string& args) {
        Result r = liqcnv(args + " --db " + quote(url()) + " --format json");
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        return r.status == 0 ? json::parse(r.out) : json::object();
    }
    // What the server must leave as it found: every byte of the SQLite file; on PostgreSQL the
    // rows of MLC and of the run log.
    std::string state() {
        if (!pg()) return slurp(url().substr(7));  // "sqlite:" and the file
        std::string s;
        for (const auto& row : mlc_contents("DEMO")) s += row + "\n";
        for (const auto& c : column("SELECT COUNT(*) FROM MLC")) s += "MLC " + c + "\n";
        for (const auto& c : column("SELECT COUNT(*) FROM LCVRUN")) s += "LCVRUN " + c + "\n";
        for (const auto& c : column("SELECT MAX(ID) FROM LCVRUN")) s += "max " + c + "\n";
        return s;
    }
    fs::path dir_;
};

TEST_P(Serve, AnOperatorGoesFromThePeriodToTheExplanationOfAValue) {
    const std::string before = state();
    // The figures the commands give, which the pages must show.
    const json report = command_json("report --convenio DEMO --year 2024 --month 01 --period 01");
    const json review = command_json(
        "report --convenio DEMO --year 2024 --month 01 --period 01 --compare-to previous");

    Server server(url(), dir_);
    ASSERT_FALSE(server.address().empty()) << server.errors();
    EXPECT_EQ(server.address().rfind("http://127.0.0.1:", 0), 0u) << server.address();
    EXPECT_NE(server.address().find("/?token="), std::string::npos) << server.address();

    const std::string shots = pg() ? "" : " --screenshots " + quote((screenshots()).string());
    const json seen =
        browse(quote(server.address()) + " --convenio DEMO --period 2024/01/01" + shots, dir_);
    ASSERT_TRUE(seen.contains("explained_value")) << seen.dump(2);
    EXPECT_EQ(seen["states"], (json{{"C2", "never"}, {"DEMO", "liquidated"}}));
    EXPECT_EQ(seen["counts"]["never"], "1");
    EXPECT_EQ(seen["counts"]["liquidated"], "1");
    EXPECT_EQ(seen["grand_total"],
              cli::cents_text(std::llround(report["total"]["value"].get<double>() * 100), true));
    EXPECT_EQ(seen["flagged"], std::to_string(review["summary"]["flagged"].get<int>()));
    // The explanation reached through the concept's rows gives the value of the MLC row.
    std::string stored;
    for (const auto& r : report["rows"])
        if (r["employee"] == seen["employee"] && r["concept"] == seen["concept"] &&
            r["third_party"] == "")
            stored = cli::cents_text(std::llround(r["value"].get<double>() * 100), true);
    EXPECT_FALSE(stored.empty()) << seen.dump(2);
    EXPECT_EQ(seen["concept_value"], stored);
    EXPECT_EQ(seen["explained_concept"], seen["concept"]);
    EXPECT_EQ(seen["explained_value"], stored);
    EXPECT_EQ(seen["stored_note"], "✓ as stored: " + stored);
    EXPECT_GT(seen["steps"].get<int>(), 0);
    EXPECT_EQ(seen["runs"], 2);
    EXPECT_TRUE(seen["sorted_ascending"].get<bool>());
    // Nothing is fetched from elsewhere: no request left the server, and the pages load
    // nothing but its script.
    EXPECT_EQ(seen["outside"], json::array());
    for (const auto& [name, page] : seen["pages"].items()) {
        EXPECT_EQ(page["lang"], "en") << name;
        EXPECT_EQ(page["loads"], 0) << name;
        EXPECT_EQ(page["scripts"], json::array({"/static/sort.js"})) << name;
    }

    // Requests no page makes. Every hostile segment is refused before anything is read, or
    // bound as a value and found nowhere.
    const std::string enye = "%C3%91";  // Ñ, two bytes
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += enye;
    const std::map<std::string, int> paths = {
        {"/convenio/D'%20OR%201=1--/2024/01/01", 404},
        {"/convenio/DEMO'%20OR%20'1'='1/2024/01/01", 400},
        {"/convenio/DEMO/2024/01/01/employee/1'%20OR%201=1--", 404},
        {"/convenio/DEMO/2024/01/01/concept/'%3B--", 404},
        {"/convenio/DEMO/2024/01/01/employee/x'%3B%20DROP%20TABLE%20MLC%3B--", 400},
        {"/convenio/../../etc/passwd", 400},
        {"/convenio/%2e%2e/2024/01/01", 400},
        {"/period/2024/01/01/../../..", 400},
        {"/convenio/DEMO/2024/01/01/employee/..%2F..%2Fetc", 404},
        {"/convenio/" + std::string(10000, 'A') + "/2024/01/01", 414},
        {"/convenio/DEMO/2024/01/01/employee/" + std::string(10000, '9'), 414},
        {"/convenio/" + std::string(8000, 'A') + "/2024/01/01", 400},
        {"/convenio/" + thirteen + "/2024/01/01", 400},
        {"/convenio/%C3%91AND%C3%9A-%C3%81%C3%89%C3%8D%C3%93%C3%9A%C3%9C/2024/01/01", 404},
        {"/convenio/%FF%FE/2024/01/01", 400},
        {"/convenio/DEMO/2024/01/01/employee/%00", 400},
        {"/convenio/DEMO/2024/1x/01", 400},
        {"/convenio/DEMO/2024/01/01?page=abc", 400},
        {"/convenio/DEMO/2024/01/01?page=9", 404},
        {"/convenio/DEMO/2024/01/01?format=xml", 400},
        {"/convenio/DEMO/2024/01/01/concept/00001", 400},
        {"/convenio/NOPE/2024/01/01", 404},
        {"/period/2031/01/01", 404},
        {"/nowhere", 404},
        {"//attacker.example/?token={token}", 400},  // never sent on to another host
        {"/convenio/DEMO/2024/01/01/employee/1010123456?format=json", 200},
    };
    // Table 3-7 at its edges: a well-formed code names no employee (404); an ill-formed one is
    // refused before any database sees it (400), on PostgreSQL too, which would refuse the bytes.
    auto all = paths;
    all["/convenio/DEMO/2024/01/01/employee/%C0%AF%C0%AE"] = 400;
    for (const Utf8Edge& e : utf8_edges())
        all["/convenio/DEMO/2024/01/01/employee/A" + percent_encoded(e.bytes)] =
            e.well_formed ? 404 : 400;
    json list = json::array();
    for (const auto& [p, status] : all) list.push_back(p);
    const json probed = browse(quote(server.address()) + " --probe " + quote(list.dump()), dir_);
    for (const auto& [p, status] : all)
        EXPECT_EQ(probed["paths"][p]["status"], status) << p.substr(0, 80);
    EXPECT_EQ(probed["tokens"], (json{{"none", 401},
                                      {"wrong query", 403},
                                      {"wrong cookie", 403},
                                      {"wrong bearer", 403},
                                      {"right bearer", 200},
                                      {"other host", 403}}));

    EXPECT_EQ(server.stop(), 0) << server.errors();
    EXPECT_EQ(state(), before) << "the server changed the database";
}

// A database error is a 500 page that names the failure and not the password.
TEST_P(Serve, ADatabaseErrorIsAPageWithoutThePassword) {
    std::string with_password = url();
    if (pg()) with_password.replace(with_password.find("liqcnv@"), 7, "liqcnv:s3cr3t@");
    Server server(with_password, dir_);
    ASSERT_FALSE(server.address().empty()) << server.errors();
    db::exec("ALTER TABLE MLC RENAME TO MLC_AWAY");
    const json probed = browse(quote(server.address()) + " --probe " +
                                   quote(json::array({"/convenio/DEMO/2024/01/01"}).dump()),
                               dir_);
    db::exec("ALTER TABLE MLC_AWAY RENAME TO MLC");
    ASSERT_TRUE(probed.contains("paths")) << server.errors();
    EXPECT_EQ(probed["paths"]["/convenio/DEMO/2024/01/01"]["status"], 500);
    EXPECT_EQ(probed["paths"]["/convenio/DEMO/2024/01/01"]["password_shown"], false);
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// An invoiced period on the period's page (its state and count, the close in the detail) and on
// the convenio's pages (the close's details), then changed after invoicing once a row is edited
// by other means.
TEST_P(Serve, TheInvoicedPeriodAndItsChangeShowOnThePages) {
    const auto has = [](const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    };
    Result c = liqcnv("close --db " + quote(url()) +
                      " --convenio DEMO --year 2024 --month 01 --period 01 --invoice INV-123");
    ASSERT_EQ(c.status, 0) << c.err;
    Server server(url(), dir_);
    ASSERT_FALSE(server.address().empty()) << server.errors();
    const std::vector<std::string> paths = {"/period/2024/01/01",
                                            "/period/2024/01/01?format=json",
                                            "/convenio/DEMO/2024/01/01",
                                            "/convenio/DEMO/2024/01/01/review",
                                            "/convenio/DEMO/2024/01/01/employee/1010123456",
                                            "/convenio/DEMO/history",
                                            "/convenio/DEMO/history?format=json"};
    const auto pages = [&] {
        const json probed =
            browse(quote(server.address()) + " --probe " + quote(json(paths).dump()), dir_);
        std::map<std::string, std::string> body;
        for (const auto& p : paths) {
            EXPECT_EQ(probed["paths"][p]["status"], 200) << p;
            body[p] = probed["paths"][p].value("body", "");
        }
        return body;
    };
    auto b = pages();
    EXPECT_TRUE(has(b["/period/2024/01/01"], "id=\"count-invoiced\">1<"))
        << b["/period/2024/01/01"];
    EXPECT_TRUE(has(b["/period/2024/01/01"], "<span class=\"st invoiced\">invoiced</span>"));
    EXPECT_TRUE(has(b["/period/2024/01/01"], "invoiced (INV-123, closed by "));
    const json st = json::parse(b["/period/2024/01/01?format=json"]);
    EXPECT_EQ(st["summary"]["invoiced"], 1);
    for (const auto& cv : st["convenios"]) {
        if (cv["convenio"] == "DEMO") {
            EXPECT_EQ(cv["invoice"]["invoice"], "INV-123");
        }
    }
    for (const char* p : {"/convenio/DEMO/2024/01/01", "/convenio/DEMO/2024/01/01/review",
                          "/convenio/DEMO/2024/01/01/employee/1010123456"}) {
        EXPECT_TRUE(has(b[p], "<section class=\"invoice\" id=\"invoice\">")) << p;
        EXPECT_TRUE(has(b[p], "Invoice INV-123, closed by ")) << p;
        EXPECT_TRUE(has(b[p], "395 rows, value 196,011,727.00")) << p;
    }
    EXPECT_TRUE(has(b["/convenio/DEMO/history"], "id=\"invoicing\""))
        << b["/convenio/DEMO/history"];
    EXPECT_EQ(json::parse(b["/convenio/DEMO/history?format=json"])["invoicing"][0]["action"],
              "close");
    // An edit of one row by other means.
    db::exec(
        "UPDATE MLC SET VALOR = VALOR + 1 WHERE MLCCNS = (SELECT MIN(MLCCNS) FROM MLC WHERE "
        "ANO = '2024')");
    const std::string before = state();
    b = pages();
    EXPECT_TRUE(has(b["/period/2024/01/01"], "id=\"count-changed_after_invoicing\">1<"));
    EXPECT_TRUE(has(b["/period/2024/01/01"], "changed after invoicing</span>"));
    EXPECT_TRUE(has(b["/convenio/DEMO/2024/01/01"], "<section class=\"invoice changed\""));
    EXPECT_TRUE(has(b["/convenio/DEMO/2024/01/01"], "395 rows, value 196,011,728.00 now"))
        << b["/convenio/DEMO/2024/01/01"];
    EXPECT_EQ(state(), before) << "the pages changed the database";
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// 1,900,000.00 as Spanish writes it: 1.900.000,00.
std::string in_spanish(std::string english) {
    for (char& c : english) c = c == ',' ? '.' : c == '.' ? ',' : c;
    return english;
}

// A server started in Spanish speaks it on every page (its words, lang, numbers and dates, its
// error pages), and its JSON is the commands' whatever the language. The pages' language is the
// process's, not the data's: one backend shows it.
TEST_P(Serve, ThePagesSpeakTheLanguageOfTheServer) {
    if (pg()) GTEST_SKIP() << "the language is the server's, not the backend's";
    const json report = command_json("report --convenio DEMO --year 2024 --month 01 --period 01");
    const json status = command_json("status --year 2024 --month 01 --period 01");
    Server server(url(), dir_, "es");
    ASSERT_FALSE(server.address().empty()) << server.errors();
    fs::path shots = screenshots() / "es";
    fs::create_directories(shots);
    const json seen =
        browse(quote(server.address()) + " --convenio DEMO --period 2024/01/01 --screenshots " +
                   quote(shots.string()),
               dir_);
    ASSERT_TRUE(seen.contains("explained_value")) << seen.dump(2);
    for (const auto& [name, page] : seen["pages"].items()) EXPECT_EQ(page["lang"], "es") << name;
    EXPECT_EQ(seen["pages"]["periods"]["h1"], "Periodos");
    EXPECT_EQ(
        seen["pages"]["history"]["h1"].get<std::string>().rfind("Ejecuciones del convenio DEMO", 0),
        0u);
    EXPECT_EQ(seen["states"], (json{{"C2", "nunca"}, {"DEMO", "liquidado"}}));
    EXPECT_EQ(seen["counts"]["liquidated"], "1");  // the ids stay the JSON's names
    EXPECT_EQ(seen["grand_total"],
              in_spanish(cli::cents_text(std::llround(report["total"]["value"].get<double>() * 100),
                                         true)));
    EXPECT_EQ(seen["explained_value"], seen["concept_value"]);
    EXPECT_EQ(seen["stored_note"],
              "✓ igual al guardado: " + seen["concept_value"].get<std::string>());
    EXPECT_TRUE(seen["sorted_ascending"].get<bool>());

    const json probed = browse(quote(server.address()) + " --probe " +
                                   quote(json::array({"/nowhere", "/period/2024/01/01?format=json",
                                                      "/convenio/DEMO/2024/1x/01?format=json"})
                                             .dump()),
                               dir_);
    const json& paths = probed["paths"];
    EXPECT_EQ(paths["/nowhere"]["status"], 404);
    const std::string missing = paths["/nowhere"]["body"];
    EXPECT_NE(missing.find("<html lang=\"es\">"), std::string::npos) << missing;
    EXPECT_NE(missing.find("404 No encontrado"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no hay ninguna página en esta dirección"), std::string::npos);
    // JSON never translates: the page's document is the command's, byte for byte in substance.
    EXPECT_EQ(json::parse(paths["/period/2024/01/01?format=json"]["body"].get<std::string>()),
              status);
    // An error's document keeps its fields; its message is for a person, in the language.
    const json bad =
        json::parse(paths["/convenio/DEMO/2024/1x/01?format=json"]["body"].get<std::string>());
    EXPECT_EQ(bad["error"]["status"], 400);
    EXPECT_EQ(bad["error"]["message"].get<std::string>().rfind("periodo ", 0), 0u) << bad;
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// What a server that gave each connection a thread could not survive: 200 connections that send
// nothing and 16 that send their headers a byte a second. Every one is held, and a page still
// answers at once (a starved server takes tens of seconds). One address holds 32 connections
// at the most, the server the total it is given, and a connection idle 10 s is closed.
TEST_P(Serve, HoldsIdleAndSlowConnectionsAndStillAnswers) {
    if (pg()) GTEST_SKIP() << "the connections are the server's, not the backend's";
    ASSERT_GE(bench::allow_files(2048), 1024);
    Server server(url(), dir_);
    ASSERT_FALSE(server.address().empty()) << server.errors();
    const int port = server.port();
    const std::vector<std::string> bearer = {"Authorization: Bearer " + server.token()};
    const auto started = std::chrono::steady_clock::now();
    bench::Crowd lone(port, 1, 0, 1);  // from 127.0.0.2, left alone until the end
    {
        bench::Crowd crowd(port, 200, 16, 20);
        double slowest = 0;
        for (int i = 0; i < 20; ++i) {
            const bench::Got g = bench::get(port, "/convenio/DEMO/2024/01/01", bearer);
            ASSERT_EQ(g.status, 200) << g.head;
            slowest = std::max(slowest, g.seconds);
        }
        EXPECT_LT(slowest, 1.0) << "a page among 200 idle and 16 slowloris connections";
        EXPECT_EQ(crowd.open(), 216);
    }
    // Beyond 32 from one address, a connection is closed as it comes.
    {
        bench::Crowd one(port, 40, 0, 40, 200);
        int held = 40;
        for (int i = 0; i < 40 && held > 32; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = one.open();
        }
        EXPECT_EQ(held, 32);
        EXPECT_EQ(bench::get(port, "/", bearer).status, 200);
    }
    // The idle one goes after 10 s (and not much later).
    while (lone.open() == 1 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idle =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(lone.open(), 0);
    EXPECT_GE(idle, 9.5);
    EXPECT_LT(idle, 20);
    EXPECT_EQ(server.stop(), 0) << server.errors();

    // The total: beyond it the server takes no more, and the rest wait in the kernel's queue.
    Server small(url(), dir_, "en", {"--max-connections", "40"});
    ASSERT_FALSE(small.address().empty()) << small.errors();
    const int files = small.open_files();
    {
        bench::Crowd many(small.port(), 60, 0, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(small.open_files() - files, 40);
    }
    EXPECT_EQ(small.stop(), 0) << small.errors();
}

// What a careless or hostile client sends gets a clear answer, in the pages' look where the
// request can be read at all, and the server's memory stays bounded; each request is a line of
// the access log, which never holds the token.
TEST_P(Serve, RefusesWhatNoPageAsksAndLogsEachRequest) {
    if (pg()) GTEST_SKIP() << "the requests are the server's, not the backend's";
    const std::string log = (dir_ / "access.log").string();
    fs::remove(log);
    Server server(url(), dir_, "en", {"--access-log", log});
    ASSERT_FALSE(server.address().empty()) << server.errors();
    const int port = server.port();
    const std::string token = server.token(), host = "Host: 127.0.0.1\r\n",
                      auth = "Authorization: Bearer " + token + "\r\n";
    auto get = [&](const std::string& target, const std::string& more = "") {
        return "GET " + target + " HTTP/1.1\r\n" + host + auth + more + "Connection: close\r\n\r\n";
    };
    std::string many_headers;
    for (int i = 0; i < 3000; ++i) many_headers += "X-" + std::to_string(i) + ": 1\r\n";
    struct Case {
        std::string name, request;
        int status;
        bool ours;  // the pages' look (the library's own short answer otherwise)
    };
    const std::vector<Case> cases = {
        {"a request line over 8 KiB", get("/convenio/" + std::string(9000, 'A') + "/2024/01/01"),
         414, true},
        {"a request line over the connection's memory", get("/" + std::string(100000, 'A')), 414,
         false},
        {"headers over 16 KiB", get("/", "X-Big: " + std::string(17000, 'b') + "\r\n"), 431, true},
        {"headers over the connection's memory", get("/", many_headers), 431, false},
        {"a body on GET", get("/", "Content-Length: 5\r\n").substr(0) + "hello", 400, true},
        {"a chunked GET", get("/", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
         400, true},
        {"a POST",
         "POST / HTTP/1.1\r\n" + host + auth + "Content-Length: 3\r\nConnection: close\r\n\r\na=b",
         405, true},
        {"a body over 4 KiB",
         "POST / HTTP/1.1\r\n" + host + auth + "Content-Length: 100000\r\n\r\n", 413, true},
        {"a broken escape in the query", get("/?page=%zz"), 400, true},
        {"no token", "GET / HTTP/1.1\r\n" + host + "\r\n", 401, true},
        {"a slow but whole request", get("/convenio/DEMO/2024/01/01"), 200, true},
    };
    for (const Case& c : cases) {
        const bench::Got g = bench::exchange(port, c.request, "127.0.0.1", 30,
                                             c.name.rfind("a slow", 0) == 0 ? 2 : 0);
        EXPECT_EQ(g.status, c.status) << c.name << "\n" << g.head;
        EXPECT_EQ(g.body.find("<html lang=\"en\">") != std::string::npos, c.ours) << c.name;
    }
    // A request cut short, and bytes that are no HTTP: no answer, and the server goes on.
    EXPECT_EQ(bench::exchange(port, "GET / HTTP/1.1\r\nHo", "127.0.0.1", 0.5).status, 0);
    bench::exchange(port, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                    "127.0.0.1", 2);
    EXPECT_EQ(bench::get(port, "/", {"Authorization: Bearer " + token}).status, 200);

    // Memory: a thousand large hostile requests, eight at a time, leave it where it was.
    const long before = server.resident_kb();
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 125; ++i)
                bench::exchange(port, cases[(t + i) % 4].request,
                                "127.0.0." + std::to_string(10 + t), 10);
        });
    for (auto& t : senders) t.join();
    const long after = server.resident_kb();
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what is freed, up to 256 MB
    EXPECT_LT(after - before, 8 * 1024) << before << " kB before, " << after << " kB after";
#endif

    // The token's first use, as a browser makes it.
    const bench::Got first =
        bench::exchange(port, "GET /period/2024/01/01?token=" + token +
                                  "&format=json HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(server.stop(), 0) << server.errors();
    const std::string lines = slurp(log);
    EXPECT_EQ(lines.find(token), std::string::npos) << "the token is in the access log";
    const std::regex clf(
        R"(^\S+ - \S+ \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] "[^"]*" (\d{3}|-) (\d+|-) \d+$)");
    std::istringstream in(lines);
    int count = 0;
    for (std::string line; std::getline(in, line); ++count)
        EXPECT_TRUE(std::regex_match(line, clf)) << line.substr(0, 300);
    EXPECT_GT(count, 750);  // those the library refused before their request line ended: none
    EXPECT_NE(lines.find("\"GET /period/2024/01/01?format=json HTTP/1.1\" 303 - "),
              std::string::npos);
    EXPECT_NE(lines.find("\"GET /convenio/DEMO/2024/01/01 HTTP/1.1\" 200 "), std::string::npos);
    EXPECT_NE(lines.find("\"GET /convenio/AAAA"), std::string::npos);
    EXPECT_NE(lines.find("... HTTP/1.1\" 414 "), std::string::npos) << "a long target is cut";
}

// What an address, the sign-in and TLS need, said before anything listens.
TEST_P(Serve, SaysWhatAnAddressAndTheSignInNeed) {
    if (pg()) GTEST_SKIP() << "the options are checked before the database is opened";
    const std::string db = quote(url());
    struct Case {
        std::string args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--listen 0.0.0.0:0", "--tls-cert"},
        {"--listen 0.0.0.0:0 --tls-cert " + quote((dir_ / "cert.pem").string()), "--tls-key"},
        {"--auth database", "PostgreSQL"},
        {"--listen 127.0.0.1:0 --tls-cert /nonexistent/cert.pem --tls-key /nonexistent/key.pem",
         "cannot read --tls-cert"},
        {"--session-idle 3x", "--session-idle"},
        {"--auth ldap", "--auth"},
    };
    for (const Case& c : cases) {
        const Result r = liqcnv("serve --db " + db + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    // A network the operator says is trusted: plain HTTP, and the server says so.
    Server open(url(), dir_, "en", {"--listen", "0.0.0.0:0", "--insecure-http"});
    ASSERT_FALSE(open.address().empty()) << open.errors();
    EXPECT_NE(open.output().find("over plain HTTP"), std::string::npos) << open.output();
    EXPECT_NE(open.token(), "");
    EXPECT_EQ(open.stop(), 0) << open.errors();
}

// The roles of a sign-in test, made for it and dropped after it: one with a run's privileges
// (docs/deploy.md), one that reads every table but may not run, one without SELECT on MLC.
// Each signs in with a password (the test server asks it of liqcnv_signin's members).
class Roles {
  public:
    explicit Roles(const std::string& schema) : prefix_("liqcnv_" + schema) {
        db::exec(
            "DO $$BEGIN CREATE ROLE liqcnv_signin NOLOGIN; EXCEPTION WHEN duplicate_object "
            "OR unique_violation THEN NULL; END$$");
        for (const char* who : {"run", "look", "blind"}) {
            const std::string r = role(who);
            db::exec("DROP ROLE IF EXISTS " + r);
            db::exec("CREATE ROLE " + r + " LOGIN PASSWORD '" + password(who) +
                     "' IN ROLE liqcnv_signin");
            db::exec("GRANT USAGE ON SCHEMA " + schema + " TO " + r);
            db::exec("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + r);
        }
        db::exec("REVOKE SELECT ON MLC FROM " + role("blind"));
        db::exec("GRANT INSERT, DELETE ON MLC TO " + role("run"));
        db::exec("GRANT USAGE ON SEQUENCE MLCCNS_SEGUNDOS TO " + role("run"));
    }
    ~Roles() {
        try {
            for (const char* who : {"run", "look", "blind"}) {
                db::exec("DROP OWNED BY " + role(who));
                db::exec("DROP ROLE " + role(who));
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the test's roles stay: " << e.what();
        }
    }
    std::string role(const std::string& who) const { return prefix_ + "_" + who; }
    static std::string password(const std::string& who) { return who + "-Pa55:w0rd"; }
    std::string pair(const std::string& who) const { return role(who) + ":" + password(who); }

  private:
    std::string prefix_;
};

// A self-signed certificate for 127.0.0.1 and its key, in `dir`.
void make_certificate(const fs::path& dir) {
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " +
        quote((dir / "key.pem").string()) + " -out " + quote((dir / "cert.pem").string()) +
        " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

json signin(const std::string& args, const fs::path& dir) {
    const std::string script = std::string(LIQCNV_SOURCE_DIR) + "/tests/serve/signin.py";
    const std::string out = (dir / "signin.out").string(), err = (dir / "signin.err").string();
    const int st = std::system(("/usr/bin/python3 " + quote(script) + " " + args + " </dev/null >" +
                                quote(out) + " 2>" + quote(err))
                                   .c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(err);
    try {
        return json::parse(slurp(out));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "signin.py printed no JSON: " << e.what() << "\n" << slurp(err);
        return json::object();
    }
}

// A billing team's server: over TLS, each reader signed in with a database role, reading what
// the database grants that role. The reader goes from the period to an explanation and signs
// out (the old cookie then gets the sign-in page); a role that may read but not run sees the
// stored rows and why there is no explanation; one without SELECT on MLC the 403 page; six
// wrong passwords get 429; plain http gets nothing. In English and in Spanish.
TEST_P(Serve, ReadersSignInWithTheirDatabaseRolesOverTls) {
    if (!pg()) GTEST_SKIP() << "only PostgreSQL has roles";
    const std::string before = state();
    make_certificate(dir_);
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    const std::string schema = column("SELECT current_schema()").at(0);
    Roles roles(schema);
    const std::string who = " --reader " + quote(roles.pair("run")) + " --looker " +
                            quote(roles.pair("look")) + " --blind " + quote(roles.pair("blind"));

    ::chmod(key.c_str(), 0644);
    {
        Server server(url(), dir_, "en",
                      {"--auth", "database", "--tls-cert", cert, "--tls-key", key});
        ASSERT_EQ(server.address().rfind("https://127.0.0.1:", 0), 0u) << server.errors();
        EXPECT_EQ(server.token(), "");
        EXPECT_NE(server.errors().find("--tls-key " + key + " can be read by other users"),
                  std::string::npos)
            << server.errors();
        const json seen = signin(quote(server.address()) + " --cafile " + quote(cert) + who +
                                     " --screenshots " + quote(screenshots().string()),
                                 dir_);
        ASSERT_TRUE(seen.contains("pages")) << seen.dump(2);
        const json& pages = seen["pages"];
        EXPECT_EQ(pages["signin"]["h1"], "Sign in");
        EXPECT_TRUE(pages["signin"]["form"].get<bool>());
        EXPECT_EQ(pages["wrong"]["message"], "the role or its password is not right");
        EXPECT_EQ(seen["role_kept"], roles.role("run"));
        EXPECT_EQ(pages["periods"]["h1"], "Periods");
        EXPECT_EQ(pages["periods"]["signed_in"], "Signed in as " + roles.role("run"));
        EXPECT_EQ(pages["employee"]["path"].get<std::string>().rfind(
                      "/convenio/DEMO/2024/01/01/employee/", 0),
                  0u)
            << pages["employee"];
        EXPECT_GT(seen["steps"].get<int>(), 0) << "the reader's explanation";
        EXPECT_GT(seen["stored_notes"].get<int>(), 0);
        EXPECT_EQ(pages["signed_out"]["path"], "/signin");
        EXPECT_TRUE(pages["signed_out"]["form"].get<bool>());
        EXPECT_EQ(seen["old_cookie"], (json{{"status", 401}, {"form", true}}));
        EXPECT_EQ(seen["cookie"],
                  (json{{"secure", true}, {"httpOnly", true}, {"sameSite", "Strict"}}));
        EXPECT_EQ(seen["looker"]["h1"].get<std::string>().rfind("1010123456", 0), 0u)
            << seen["looker"];
        EXPECT_NE(seen["looker"]["no_explanation"].get<std::string>().find(
                      "it lacks INSERT, DELETE ON MLC; USAGE ON SEQUENCE MLCCNS_SEGUNDOS"),
                  std::string::npos)
            << seen["looker"];
        EXPECT_NE(seen["looker"]["stored_rows"], "0");
        EXPECT_EQ(std::to_string(seen["looker"]["rows_shown"].get<int>()),
                  seen["looker"]["stored_rows"]);
        // A reader's review reads both periods on the reader's connection: the figures of the
        // command's.
        const json review = json::parse(
            liqcnv("report --db " + quote(url()) +
                   " --convenio DEMO --year 2024 --month 01 --period 01 --compare-to previous "
                   "--format json")
                .out);
        EXPECT_EQ(seen["looker_review"]["flagged"],
                  std::to_string(review["summary"]["flagged"].get<int>()))
            << seen["looker_review"];
        EXPECT_EQ(seen["blind"]["h1"], "403 Forbidden");
        EXPECT_NE(seen["blind"]["message"].get<std::string>().find("permission denied"),
                  std::string::npos);
        EXPECT_EQ(seen["wrong"]["statuses"], json::array({401, 401, 401, 401, 401, 429}));
        EXPECT_GT(std::stoi(seen["wrong"]["retry_after"].get<std::string>()), 0);
        EXPECT_EQ(seen["hsts"], "max-age=31536000");
        for (const auto& c : seen["signin_cookie"])
            EXPECT_NE(c.get<std::string>().find("; Secure"), std::string::npos);
        EXPECT_EQ(seen["plain_http"].get<std::string>().rfind("refused", 0), 0u)
            << seen["plain_http"];
        const std::string errors = server.errors();
        EXPECT_EQ(server.stop(), 0) << errors;
        for (const char* who : {"run", "look", "blind"})
            EXPECT_EQ(errors.find(Roles::password(who)), std::string::npos)
                << "a password in the log";
        EXPECT_NE(errors.find("failed sign-in as '" + roles.role("run") + "' from 127.0.0.9"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find(" - " + roles.role("run") + " ["), std::string::npos) << errors;
    }
    ::chmod(key.c_str(), 0600);
    {
        fs::path shots = screenshots() / "es";
        fs::create_directories(shots);
        Server server(url(), dir_, "es",
                      {"--auth", "database", "--tls-cert", cert, "--tls-key", key});
        ASSERT_FALSE(server.address().empty()) << server.errors();
        EXPECT_EQ(server.errors().find("can be read"), std::string::npos) << server.errors();
        const json seen = signin(quote(server.address()) + " --cafile " + quote(cert) + who +
                                     " --screenshots " + quote(shots.string()),
                                 dir_);
        ASSERT_TRUE(seen.contains("pages")) << seen.dump(2);
        for (const auto& [name, page] : seen["pages"].items())
            EXPECT_EQ(page["lang"], "es") << name;
        EXPECT_EQ(seen["pages"]["signin"]["h1"], "Iniciar sesión");
        EXPECT_EQ(seen["pages"]["wrong"]["message"], "el rol o su contraseña no son correctos");
        EXPECT_EQ(seen["pages"]["periods"]["signed_in"], "Sesión de " + roles.role("run"));
        EXPECT_EQ(seen["blind"]["h1"], "403 Prohibido");
        EXPECT_EQ(server.stop(), 0) << server.errors();
    }
    // A session unused for its idle time ends.
    {
        Server server(
            url(), dir_, "en",
            {"--auth", "database", "--tls-cert", cert, "--tls-key", key, "--session-idle", "2s"});
        const json seen = signin(quote(server.address()) + " --cafile " + quote(cert) + " --idle " +
                                     quote(roles.pair("look")) + " --idle-seconds 3",
                                 dir_);
        EXPECT_EQ(seen["fresh"], 200);
        EXPECT_EQ(seen["late"], (json{{"status", 401}, {"form", true}}));
        EXPECT_EQ(server.stop(), 0) << server.errors();
    }
    // Off loopback, PostgreSQL signs readers in by default.
    {
        Server server(url(), dir_, "en",
                      {"--listen", "0.0.0.0:0", "--tls-cert", cert, "--tls-key", key});
        EXPECT_NE(server.output().find("Readers sign in with their database role"),
                  std::string::npos)
            << server.output() << server.errors();
        EXPECT_EQ(server.token(), "");
        EXPECT_EQ(server.stop(), 0) << server.errors();
    }
    EXPECT_EQ(state(), before) << "the server changed the database";
}

LIQCNV_ON_BOTH_BACKENDS(Serve);

// The pages of a report add up to the report: their rows, in order, are the period's, each
// owner's sums are the report's, and every page carries the period's totals.
class Pages : public DbTest {};

TEST_P(Pages, AddUpToTheReportOfThePeriod) {
    db::begin();
    cli::seed_demo();
    db::commit();
    // The rows of a liquidated period, written as a run writes them.
    RunRequest r{"DEMO", "2024", "01", "01", ""};
    std::string why;
    ASSERT_EQ(load_run_globals(r, &why), RUN_SETUP_OK) << why;
    set_host(&host_);
    ZUNTAR();
    set_host(nullptr);
    const cli::PeriodRef p{"DEMO", "2024", "01", "01"};
    cli::PeriodReport whole;
    ASSERT_TRUE(cli::read_report(p, cli::By::Employee, &whole));
    const cli::Totals& t = whole.totals;
    ASSERT_GT(t.owners.size(), 20u);

    constexpr std::size_t per = 7;
    std::vector<std::string> keys;
    std::size_t owner = 0, pages = 0;
    for (std::size_t n = 1;; ++n) {
        cli::PeriodReport page;
        const bool there =
            cli::read_report_page(whole.heading, "", n, per, cli::By::Employee, &page);
        ASSERT_TRUE(page.page.has_value());
        pages = page.page->pages;
        if (!there) break;
        EXPECT_LE(page.totals.owners.size(), per);
        for (const auto& o : page.totals.owners) {
            ASSERT_LT(owner, t.owners.size());
            EXPECT_EQ(std::tie(o.empleado, o.tercero, o.nombre),
                      std::tie(t.owners[owner].empleado, t.owners[owner].tercero,
                               t.owners[owner].nombre));
            EXPECT_EQ(o.sums.valor, t.owners[owner].sums.valor);
            EXPECT_EQ(o.sums.rows, t.owners[owner].sums.rows);
            ++owner;
        }
        for (const auto& row : page.rows) keys.push_back(row.key);
        ASSERT_EQ(page.totals.concepts.size(), t.concepts.size());
        for (std::size_t i = 0; i < t.concepts.size(); ++i) {
            EXPECT_EQ(page.totals.concepts[i].cptcnv, t.concepts[i].cptcnv) << i;
            EXPECT_EQ(page.totals.concepts[i].descripcion, t.concepts[i].descripcion);
            EXPECT_EQ(page.totals.concepts[i].sums.valor, t.concepts[i].sums.valor);
            EXPECT_EQ(page.totals.concepts[i].sums.horas, t.concepts[i].sums.horas);
        }
        EXPECT_EQ(
            std::tie(page.totals.all.rows, page.totals.all.valor, page.totals.employees,
                     page.totals.third_parties, page.totals.third_party.valor),
            std::tie(t.all.rows, t.all.valor, t.employees, t.third_parties, t.third_party.valor));
        EXPECT_EQ(page.liquidated, whole.liquidated);
    }
    EXPECT_EQ(pages, (t.owners.size() + per - 1) / per);
    EXPECT_EQ(owner, t.owners.size());
    std::vector<std::string> all;
    for (const auto& row : whole.rows) all.push_back(row.key);
    EXPECT_EQ(keys, all);

    // One concept's rows: the rows of the report that are of the concept.
    const std::string k = t.concepts.front().cptcnv;
    cli::PeriodReport of_concept;
    ASSERT_TRUE(cli::read_report_page(whole.heading, k, 1, 1000, cli::By::Concept, &of_concept));
    EXPECT_EQ(of_concept.totals.all.valor, t.concepts.front().sums.valor);
    EXPECT_EQ(of_concept.rows.size(), static_cast<std::size_t>(t.concepts.front().sums.rows));
    cli::PeriodReport none;
    EXPECT_FALSE(cli::read_report_page(whole.heading, "ZZZZ", 1, per, cli::By::Concept, &none));
    EXPECT_EQ(none.page->owners, 0u);
}

// A read-only connection is refused every write by the database itself.
TEST_P(Pages, AReadOnlyConnectionWritesNothing) {
    db::close();
    db::open(url(), db::OpenMode::ReadOnly);
    EXPECT_THROW(db::exec("DELETE FROM MLC"), std::runtime_error);
    db::begin_read();
    EXPECT_THROW(db::exec("DELETE FROM MLC"), std::runtime_error);
    db::rollback();
    db::close();
    db::open(url());
}

LIQCNV_ON_BOTH_BACKENDS(Pages);

}  // namespace
}  // namespace liqcnv::test
