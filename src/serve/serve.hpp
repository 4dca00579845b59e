// `liqcnv serve`: the review of a period in a browser, from the status of its convenios down to
// the explanation of one value, each page one plain address an operator can bookmark or paste.
//
// The server (serve.cpp, over the HTTP layer of http.cpp) checks every request (who asks: the
// access token, or a reader signed in with a database role (signin.hpp); the address; each
// segment of the path against the code widths of the schema) and hands it to a page
// (serve_pages.cpp), which reads what it shows through the readings the commands use and
// renders it with the report's page pieces; `?format=json` gives the document of the matching
// command. The server changes nothing in the database: its readings go through read-only
// connections (one per worker thread, or the signed-in reader's own), and an explanation's run,
// always rolled back, runs on a thread of its own, one at a time, since a run's module state is
// the process's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "liqcnv/explain.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::cli::serve {

// Employees (and third parties) on one page of a report: a period of 10,000 stays quick to
// read and to scroll.
inline constexpr std::size_t kPerPage = 200;

struct Options {
    std::string db;
    std::string listen = "127.0.0.1:8080";
    bool no_token = false;
    int wait = 10;     // seconds an explanation waits for a lock another program holds
    std::string auth;  // "token" or "database"; "" chooses (database on PostgreSQL off loopback)
    std::string tls_cert, tls_key;
    bool insecure_http = false;  // plain HTTP off loopback, on a network the operator trusts
    unsigned max_per_client = 32;
    unsigned max_connections = 2048;
    std::string session_idle = "30m";
    std::string access_log;  // "" or "-": stderr
};

// A length of time as `--session-idle` takes it: a whole number with s, m or h (minutes when
// bare); false when it is not one, or not between a second and a day.
bool parse_duration(const std::string& text, std::chrono::seconds* out);

// Where the server listens: "HOST:PORT", "[IPV6]:PORT" or "PORT" (on 127.0.0.1); port 0 takes
// a free one. `loopback` for 127.0.0.0/8, ::1 and localhost.
struct Address {
    std::string host;
    int port = 0;
    bool loopback = false;
};
bool parse_listen(const std::string& text, Address* out, std::string* why);

// What a page answers: a status, a type, and its content, whole or made part by part while it
// is sent (so a long page is never held whole); a file name makes it a download.
struct Reply {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::function<std::string()>> parts;
    std::string filename;
};

// A page that cannot be given: its status (400, 404, 500) and why, in a sentence.
struct Refusal {
    int status;
    std::string message;
};

// What a page is asked: the path's segments (decoded, each checked to be text), the query's
// values, and the nonce that marks the page's style for its Content-Security-Policy.
struct Asked {
    std::vector<std::string> segments;
    std::multimap<std::string, std::string> query;
    std::string nonce;
    bool json = false;
    // The signed-in reader's role and sign-out token ("" without sign-in).
    std::string role, csrf;
    std::string param(const std::string& name) const;
};

// Explanations, one at a time, on a thread with a read-write connection of its own (its run
// writes inside a transaction that EXPLICA always rolls back), answering every question OK
// and showing nothing.
class Explainer {
  public:
    Explainer(std::string url, int wait_seconds);
    ~Explainer();  // ends the explanation in hand, then the thread
    Explainer(const Explainer&) = delete;
    Explainer& operator=(const Explainer&) = delete;

    struct Result {
        int status = 200;  // 404: no such convenio, period or employee; 500: a fatal stop
        std::string why;
        explain::Explanation e;
    };
    // Waits for its turn and for the explanation of the employee's rows of the period. With
    // `as_reader`, on the calling thread's connection (a signed-in reader's, lent to the
    // explanation and given back): 403 when the reader's role lacks what a run needs.
    Result explain(const RunRequest& r, bool as_reader = false);

  private:
    void loop();
    Result run(const RunRequest& r, bool as_reader);
    std::string url_;
    int wait_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::packaged_task<Result()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

// What the pages share: the database and the explainer. With `as_reader` every page reads on
// the connection of the reader who asked (already this thread's), and opens none of its own.
struct Site {
    std::string db;
    int wait = 10;
    Explainer* explainer = nullptr;
    bool as_reader = false;
};

// The code (SQLSTATE) of the statement that ended the last page's reading on this thread, ""
// when none did: "42501" is a role that may not read what the page shows.
const std::string& refused_by();

// The page for a request whose segments are checked as text; throws Refusal, or
// std::runtime_error for a database failure (shown as a 500 page).
Reply page(const Site& site, const Asked& a);

// A whole page with the pages' head (style with the nonce, the script that sorts tables),
// a trail of links back up, `body`, and a foot with the JSON form of the page.
std::string framed(const Asked& a, const std::string& title, const std::string& trail,
                   const std::string& body);
std::string frame_end(const Asked& a);
std::string frame_start(const Asked& a, const std::string& title, const std::string& trail);

// Above every page of a signed-in reader: its role and the sign-out button (a form with the
// session's token), and their style for the page's head; "" for a page without sign-in.
std::string signed_in_bar(const Asked& a);
std::string signed_in_head(const Asked& a);

// The script of the pages (/static/sort.js): click a table heading to sort by that column.
std::string_view sort_script();

// `liqcnv serve` with its options: 0 once stopped by SIGINT or SIGTERM; 1 when it cannot
// listen or the database cannot be opened; 2 for a usage error (an address off loopback without
// TLS or --insecure-http, sign-in with roles on SQLite, a certificate that cannot be read), no
// database file or one without the tables.
int command_serve(const Options& o);

}  // namespace liqcnv::cli::serve
