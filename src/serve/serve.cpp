// The server of `liqcnv serve`: listening, the access token, the checks every request passes
// before a page sees it, the security headers, the error pages and the explainer's thread.
//
// Safe by default: it listens on 127.0.0.1; it asks for a random token, given once in the
// printed address and then kept in an HttpOnly cookie (SameSite=Strict, so another site's page
// cannot use it); on a loopback address it answers only requests that name a loopback host, so
// a page of another site whose name is made to point here (DNS rebinding) gets nothing. Only GET
// and HEAD are served. The path is split on its raw "/" before decoding, so an encoded "/" stays
// inside its segment, and each segment must be text (UTF-8, no control characters, not "." or
// ".."); the pages check each against its code width. The Content-Security-Policy lets a page
// load nothing but its own style (by nonce) and the server's script.
#include "serve/serve.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "forms/documents.hpp"
#include "forms/report_html.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/trace.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"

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

std::string random_hex(std::size_t bytes) {
    std::random_device rd;  // the kernel's random source
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", rd() & 0xff);
    return out;
}

// Compares in a time that does not tell how much of a guess was right.
bool same_secret(const std::string& a, const std::string& b) {
    unsigned char d = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        d |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return d == 0;
}

bool is_loopback_host(std::string h) {
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1") return true;
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(h.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
           b < 256 && c < 256 && d < 256;
}

// The host a request names, without its port.
std::string host_of(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        auto end = header.find(']');
        return end == std::string::npos ? header : header.substr(0, end + 1);
    }
    return header.substr(0, header.find(':'));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The raw path split on "/" and each segment decoded; false with *why for a malformed one.
bool segments_of(const std::string& target, std::vector<std::string>* out, std::string* why) {
    const std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/') return *why = _("the address must start with /"), false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string raw = path.substr(at, end - at);
        if (raw.empty() && end < path.size())
            return *why = _("the address has an empty part"), false;
        if (raw.empty()) break;  // a final "/"
        std::string s;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                s += raw[i];
                continue;
            }
            const int hi = i + 2 < raw.size() ? hex_digit(raw[i + 1]) : -1,
                      lo = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
            if (hi < 0 || lo < 0) return *why = _("the address holds a broken %-escape"), false;
            s += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (s == "." || s == "..") return *why = _("the address holds a . or .. part"), false;
        if (clean_text(s) != s)
            return *why = _("the address holds a control character or bytes that are not UTF-8"),
                   false;
        out->push_back(std::move(s));
        at = end + 1;
    }
    return true;
}

const char* reason_of(int status) {
    switch (status) {
        case 400:
            return N_("Bad request");
        case 401:
            return N_("Access token needed");
        case 403:
            return N_("Forbidden");
        case 404:
            return N_("Not found");
        case 405:
            return N_("Method not allowed");
        case 414:
            return N_("Address too long");
        default:
            return status >= 500 ? N_("Server error") : N_("Error");
    }
}

void secure(httplib::Response& res, const std::string& nonce) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'nonce-" + nonce +
                       "'; script-src 'self'; img-src 'self'; base-uri 'none'; "
                       "form-action 'self'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
}

void error_reply(httplib::Response& res, const Asked& a, int status, const std::string& message) {
    res.status = status;
    if (a.json) {
        nlohmann::ordered_json doc{{"error", {{"status", status}, {"message", message}}}};
        res.set_content(json_document(doc), "application/json; charset=utf-8");
        return;
    }
    const std::string title = fmt::format("{} {}", status, tr(reason_of(status)));
    res.set_content(frame_start(a, title, "<a href=\"/\">" + html::word(N_("Periods")) + "</a>") +
                        fmt::format("<h1>{}</h1>\n<p class=\"message\">{}</p>\n", html::text(title),
                                    html::text(message)) +
                        std::string(html::page_end()),
                    "text/html; charset=utf-8");
}

// `url` masks the password in the line a page that fails while it is sent leaves on stderr.
void send(httplib::Response& res, Reply&& r, const std::string& url) {
    res.status = r.status;
    if (!r.filename.empty())
        res.set_header("Content-Disposition",
                       "attachment; filename=\"" + html::url_segment(r.filename) + "\"");
    if (r.parts.empty()) {
        res.set_content(std::move(r.body), r.type);
        return;
    }
    auto parts = std::make_shared<std::vector<std::function<std::string()>>>(std::move(r.parts));
    res.set_chunked_content_provider(r.type, [parts, url](std::size_t, httplib::DataSink& sink) {
        for (auto& part : *parts) {
            std::string piece;
            try {
                piece = part();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n",
                             _f("liqcnv serve: a page failed while it was sent: {}",
                                db::redact(e.what(), url))
                                 .c_str());
                return false;  // the connection is closed: the browser shows a broken page
            }
            if (!sink.write(piece.data(), piece.size())) return false;
            part = nullptr;  // what it held goes now
        }
        sink.done();
        return true;
    });
}

}  // namespace

std::string Asked::param(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? "" : it->second;
}

bool parse_listen(const std::string& text, Address* out, std::string* why) {
    std::string host = "127.0.0.1", port = text;
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find("]:");
        if (end == std::string::npos)
            return *why = _f("--listen takes HOST:PORT, [IPV6]:PORT or PORT, not '{}'", text),
                   false;
        host = text.substr(1, end - 1);
        port = text.substr(end + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return *why = _("--listen: write an IPv6 address in brackets, [::1]:8080"), false;
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
        return *why =
                   _f("--listen takes HOST:PORT, [IPV6]:PORT or PORT (0 to 65535), not '{}'", text),
               false;
    out->host = host;
    out->port = std::stoi(port);
    out->loopback = is_loopback_host(host);
    return true;
}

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

Explainer::Result Explainer::explain(const RunRequest& r) {
    std::packaged_task<Result()> job([this, r] { return run(r); });
    std::future<Result> done = job.get_future();
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_) return {503, _("the server is stopping"), {}};
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return done.get();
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

Explainer::Result Explainer::run(const RunRequest& r) {
    Result out;
    const std::string what =
        _f("convenio {} period {}/{}/{} employee {}", r.convenio, r.ano, r.mes, r.prd, r.empleado);
    try {
        if (!db::is_open()) {
            db::open(url_);
            db::wait_for_locks(wait_ * 1000);
        }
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
        return {500,
                _f("fatal stop: {}; {}: nothing was explained; MLC is as it was",
                   db::redact(e.what(), url_), what),
                {}};
    } catch (const std::exception& e) {
        db::close();  // opened again for the next one: the connection may be what failed
        return {500, _f("{}: {}; MLC is as it was", what, db::redact(e.what(), url_)), {}};
    }
    return out;
}

int command_serve(const Options& o) {
    Address at;
    std::string why;
    if (!parse_listen(o.listen, &at, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    if (o.no_token && !at.loopback) {
        complain(
            _f("--no-token goes only with a loopback address (127.0.0.1, ::1, localhost): on {} "
               "anyone who reaches the machine would read the billing",
               at.host));
        return EXIT_USAGE;
    }
    // The database is checked before anything listens: a wrong path ends here.
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    db::close();

    // Signals are taken by one thread of their own (sigwait), so every thread the server starts
    // inherits them blocked and a stop is an orderly one.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    trace::set_path("");  // explanations write no trace: the trace file is the runs' log
    const std::string token = o.no_token ? "" : random_hex(24);
    Explainer explainer(o.db, o.wait);
    Site site{o.db, o.wait, &explainer};

    httplib::Server svr;
    svr.new_task_queue = [] { return new httplib::ThreadPool(8); };
    // A stop waits for the workers, each for its connection's next request at the most.
    svr.set_keep_alive_timeout(2);
    std::string cookie;  // its name, once the port is known

    svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        Asked a;
        a.nonce = random_hex(16);
        a.json = req.get_param_value("format") == "json";
        secure(res, a.nonce);
        if (at.loopback && !is_loopback_host(host_of(req.get_header_value("Host")))) {
            error_reply(res, a, 403,
                        _f("this server answers only to its loopback address ({})", at.host));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            error_reply(res, a, 405, _("this server only shows pages: GET and HEAD"));
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string bad;
        const bool well_formed = segments_of(req.target, &a.segments, &bad);
        if (!token.empty()) {
            const std::string given = req.get_param_value("token");
            std::string sent;
            for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
                const std::string c = req.get_header_value("Cookie", i);
                for (std::size_t p = c.find(cookie + "="); p != std::string::npos;
                     p = c.find(cookie + "=", p + 1))
                    if (p == 0 || c[p - 1] == ' ' || c[p - 1] == ';') {
                        sent = c.substr(p + cookie.size() + 1);
                        sent = sent.substr(0, sent.find(';'));
                    }
            }
            std::string bearer = req.get_header_value("Authorization");
            bearer = bearer.rfind("Bearer ", 0) == 0 ? bearer.substr(7) : "";
            if (!given.empty()) {
                if (!same_secret(given, token)) {
                    error_reply(res, a, 403, _("this access token is not the server's"));
                    return httplib::Server::HandlerResponse::Handled;
                }
                // Sent on only to an address of this server ("//host/" would be another's).
                if (!well_formed) {
                    error_reply(res, a, 400, bad);
                    return httplib::Server::HandlerResponse::Handled;
                }
                // Kept by the browser from now on; the address loses it, so a bookmark or a
                // pasted link never carries it.
                res.set_header("Set-Cookie",
                               cookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
                std::string rest;
                for (const auto& [k, v] : req.params)
                    if (k != "token")
                        rest += (rest.empty() ? "?" : "&") + html::url_segment(k) + "=" +
                                html::url_segment(v);
                res.set_redirect(req.target.substr(0, req.target.find('?')) + rest, 303);
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string& shown = !bearer.empty() ? bearer : sent;
            if (shown.empty()) {
                res.set_header("WWW-Authenticate", "Bearer realm=\"liqcnv\"");
                error_reply(res, a, 401,
                            _("open the address that liqcnv serve printed: it carries the access "
                              "token (?token=...), which this browser then keeps"));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!same_secret(shown, token)) {
                error_reply(res, a, 403,
                            _("this access token is not the server's (it changes each time the "
                              "server starts): open the address it printed"));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (!well_formed) {
            error_reply(res, a, 400, bad);
            return httplib::Server::HandlerResponse::Handled;
        }
        for (const auto& [k, v] : req.params) a.query.emplace(k, v);
        if (!a.param("format").empty() && a.param("format") != "json" &&
            a.param("format") != "html") {
            error_reply(res, a, 400, _("format is html or json"));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (a.segments.size() == 2 && a.segments[0] == "static" && a.segments[1] == "sort.js") {
            res.set_content(std::string(sort_script()), "text/javascript; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        try {
            send(res, page(site, a), o.db);
        } catch (const Refusal& r) {
            db::rollback_open();
            error_reply(res, a, r.status, r.message);
        } catch (const std::exception& e) {
            // The connection may be what failed: the next request opens a new one.
            db::close();
            error_reply(res, a, 500, _f("the database failed: {}", db::redact(e.what(), o.db)));
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    // What the library answers itself (an address too long, a request it cannot read) gets a
    // page of the same kind.
    svr.set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.is_chunked_content_provider_) return;
        Asked a;
        a.nonce = random_hex(16);
        a.json = req.get_param_value("format") == "json";
        secure(res, a.nonce);
        // An address too long for the library to read is malformed as any other: no code of
        // the schema is that long.
        error_reply(res, a, res.status == 414 ? 400 : res.status,
                    res.status == 414 ? _("the address is longer than any page's (no code of a "
                                          "convenio, employee or concept has more than 20 "
                                          "characters)")
                                      : _("the request could not be read"));
    });

    const int port = at.port == 0 ? svr.bind_to_any_port(at.host)
                                  : (svr.bind_to_port(at.host, at.port) ? at.port : -1);
    if (port < 0) {
        complain(_f("cannot listen on {}:{} (in use, or not an address of this machine)", at.host,
                    at.port));
        return EXIT_FATAL;
    }
    cookie = fmt::format("liqcnv_token_{}", port);
    const std::string shown_host =
        at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
    print(_f("liqcnv serve: the review of {}, read only (Ctrl-C stops it)", db::redact(o.db)) +
          "\n");
    print(_f("Open {}", fmt::format("http://{}:{}/{}", shown_host, port,
                                    token.empty() ? "" : "?token=" + token)) +
          "\n");
    if (!at.loopback)
        print(_f("Listening on {}: other machines reach it, over plain HTTP (the token travels in "
                 "the clear)",
                 at.host) +
              "\n");
    std::fflush(stdout);

    std::atomic<bool> stopping{false};
    std::thread stopper([&svr, &stops, &stopping] {
        int sig = 0;
        sigwait(&stops, &sig);
        stopping = true;
        if (sig != SIGUSR1)
            std::fprintf(
                stderr, "%s\n",
                _f("liqcnv serve: stopping ({})", sig == SIGINT ? "SIGINT" : "SIGTERM").c_str());
        svr.stop();
    });
    const bool listened = svr.listen_after_bind();
    if (!stopping) pthread_kill(stopper.native_handle(), SIGUSR1);  // it ended on its own
    stopper.join();
    return listened ? EXIT_DONE : EXIT_FATAL;
}

}  // namespace liqcnv::cli::serve
