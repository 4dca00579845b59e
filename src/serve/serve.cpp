// The server of `liqcnv serve`: who may read (the access token, or a reader signed in with a
// database role), the checks every request passes before a page sees it, the security headers,
// the error pages, the sign-in page, the explainer's thread and the start and stop.
//
// Safe by default: it listens on 127.0.0.1; off loopback it speaks TLS (or says plainly that it
// does not, with --insecure-http). With the token, a random one, given once in the printed
// address and then kept in an HttpOnly cookie (SameSite=Strict, so another site's page cannot
// use it). With database roles, a sign-in page whose form and sign-out button carry a token of
// their own, sessions kept on the server, failed sign-ins slowed by address. On a loopback
// address it answers only requests that name a loopback host, so a page of another site whose
// name is made to point here (DNS rebinding) gets nothing. Only GET and HEAD are served (and
// the sign-in's and sign-out's POST). The path is split on its raw "/" before decoding, so an
// encoded "/" stays inside its segment, and each segment must be text (UTF-8, no control
// characters, not "." or ".."); the pages check each against its code width. The
// Content-Security-Policy lets a page load nothing but its own style (by nonce) and the
// server's script.
#include "serve/serve.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "forms/documents.hpp"
#include "forms/report_html.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"
#include "serve/access_log.hpp"
#include "serve/form.hpp"
#include "serve/http.hpp"
#include "serve/secrets.hpp"
#include "serve/signin.hpp"

namespace liqcnv::cli::serve {

namespace {

bool is_loopback_host(std::string h) {
    // The brackets of an IPv6 host go first, so "[::1]" from a Host header and "::1" from --listen
    // compare alike.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1") return true;
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(h.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
           b < 256 && c < 256 && d < 256;
}

// The host a request names, without its port.
std::string host_of(const std::string& header) {
    // An IPv6 host has colons of its own, so it is cut after its bracket: "[::1]:8080" gives
    // "[::1]". Other hosts are cut at the first colon, and an absent header gives "", which is no
    // loopback host.
    if (!header.empty() && header.front() == '[') {
        auto end = header.find(']');
        return end == std::string::npos ? header : header.substr(0, end + 1);
    }
    return header.substr(0, header.find(':'));
}

// The raw path split on "/" and each segment decoded; false with *why for a malformed one.
bool segments_of(const std::string& path, std::vector<std::string>* out, std::string* why) {
    if (path.empty() || path[0] != '/') return *why = _("the address must start with /"), false;
    std::size_t at = 1;
    // `at` may equal the length, and the turn this allows is what meets a final "/". For "/a/" the
    // first turn stores "a" and moves to 3, the second finds an empty rest and stops. "/" gives no
    // segments, "/a//b" is refused. On failure `out` keeps the segments read before the bad one.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string raw = path.substr(at, end - at);
        if (raw.empty() && end < path.size())
            return *why = _("the address has an empty part"), false;
        if (raw.empty()) break;  // a final "/"
        std::string s;
        if (!percent_decoded(raw, false, &s))
            return *why = _("the address holds a broken %-escape"), false;
        // Checked after the decoding, so that "%2e%2e" is refused just as ".." is.
        if (s == "." || s == "..") return *why = _("the address holds a . or .. part"), false;
        if (clean_text(s) != s)
            return *why = _("the address holds a control character or bytes that are not UTF-8"),
                   false;
        out->push_back(std::move(s));
        at = end + 1;
    }
    return true;
}

// The words are only marked for translation here; error_reply translates them when it writes the
// page. A 401 reads differently by mode, since a reader needs either a sign-in or the token's
// address.
const char* reason_of(int status, bool signin) {
    switch (status) {
        case 400:
            return N_("Bad request");
        case 401:
            return signin ? N_("Sign-in needed") : N_("Access token needed");
        case 403:
            return N_("Forbidden");
        case 404:
            return N_("Not found");
        case 405:
            return N_("Method not allowed");
        case 413:
            return N_("Request too large");
        case 414:
            return N_("Address too long");
        case 429:
            return N_("Too many attempts");
        case 431:
            return N_("Headers too large");
        case 503:
            return N_("Unavailable");
        default:
            return status >= 500 ? N_("Server error") : N_("Error");
    }
}

void add(http::Response& r, std::string name, std::string value) {
    // Appends and never replaces: a name added twice is sent twice, which Set-Cookie may need and
    // the other headers should avoid.
    r.headers.emplace_back(std::move(name), std::move(value));
}

// The value of the cookie `name` (the last one sent, as a browser sends the most specific
// first), "" when there is none.
std::string cookie_of(const http::Request& q, const std::string& name) {
    std::string found;
    for (const std::string& c : q.all("Cookie"))
        for (std::size_t p = c.find(name + "="); p != std::string::npos;
             p = c.find(name + "=", p + 1))
            if (p == 0 || c[p - 1] == ' ' || c[p - 1] == ';') {
                // The character before the match showed that a cookie's name starts here: in
                // "xsid=1; sid=2" a search for "sid" passes over the first and takes "2". The loop
                // goes on, so a later cookie of the same name replaces this one.
                found = c.substr(p + name.size() + 1);
                found = found.substr(0, found.find(';'));
            }
    return found;
}

std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
}

std::string query_of(const std::string& target) {
    const auto q = target.find('?');
    return q == std::string::npos ? "" : target.substr(q + 1);
}

// Where a sign-in goes on to: an address of this server as the reader asked it, or "/".
std::string next_of(const std::string& asked) {
    // A text starting with "//" would be read by a browser as another host, and going on to the
    // sign-in or sign-out page would lead the reader in a circle. The test is on the prefix, so
    // "/signin?next=/x" becomes "/" too.
    if (asked.empty() || asked[0] != '/' || asked.rfind("//", 0) == 0 ||
        asked.rfind("/signin", 0) == 0 || asked.rfind("/signout", 0) == 0 || asked.size() > 2048)
        return "/";
    // The result ends in a Location header, so blanks, control characters and bytes beyond ASCII
    // are out. Browsers treat a backslash as a slash, which would make "/\host" another host's
    // address.
    for (unsigned char c : asked)
        if (c <= 0x20 || c >= 0x7f || c == '\\') return "/";
    return asked;
}

const char* kStyle = R"(form.signin{display:grid;gap:.9em;max-width:24em;margin:1.5em 0}
form.signin label{display:grid;gap:.3em;font-weight:600}
form.signin input{font:inherit;font-weight:400;padding:.45em .6em;border:1px solid #9aa5b1;border-radius:4px}
form.signin button,form.signout button{font:inherit;padding:.45em 1.4em;border:0;border-radius:4px;background:#1f4e79;color:#fff;cursor:pointer;justify-self:start}
form.signout{float:right;display:flex;gap:.8em;align-items:center;margin:0 0 .4em 1em;color:#52606d}
form.signout button{padding:.25em .9em}
p.message{padding:.6em .8em;border-left:4px solid #c0392b;background:#fbeeee}
)";

}  // namespace

std::string Asked::param(const std::string& name) const {
    // An absent parameter and one given empty look the same to the caller.
    auto it = query.find(name);
    return it == query.end() ? "" : it->second;
}

std::string signed_in_head(const Asked& a) {
    // The role is set only for a request with a session, so with the token the page gets no extra
    // style. The nonce must be the one that secure() puts in this response's policy, or the
    // browser drops the style.
    return a.role.empty()
               ? ""
               : "<style nonce=\"" + html::text(a.nonce) + "\">\n" + kStyle + "</style>\n";
}

std::string signed_in_bar(const Asked& a) {
    // The hidden csrf value is the session's own; sign_out compares it with the one the session
    // holds before it ends anything.
    if (a.role.empty()) return "";
    return fmt::format(
        "<form class=\"signout\" method=\"post\" action=\"/signout\"><span id=\"signed-in\">{}"
        "</span><input type=\"hidden\" name=\"csrf\" value=\"{}\"><button id=\"sign-out\" "
        "type=\"submit\">{}</button></form>\n",
        html::text(_f("Signed in as {}", a.role)), html::text(a.csrf), html::word(N_("Sign out")));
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
        // Cut at its last colon, "::1:80" would leave the host "::1", and nothing tells whether 80
        // was a port or part of the address; hence the brackets.
        if (host.find(':') != std::string::npos)
            return *why = _("--listen: write an IPv6 address in brackets, [::1]:8080"), false;
    }
    // The tests run left to right: at most 5 digits, and digits only, before std::stoi sees the
    // text, so it can neither throw nor overflow. "99999" gets as far as the last test and fails
    // there.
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

bool parse_duration(const std::string& text, std::chrono::seconds* out) {
    if (text.empty() || text.size() > 8) return false;
    std::string digits = text;
    // A number without a letter counts minutes: "30" and "30m" are both 1800 seconds, "90s" is 90
    // and "2h" is 7200.
    long unit = 60;
    switch (text.back()) {
        case 's':
            unit = 1;
            digits.pop_back();
            break;
        case 'm':
            digits.pop_back();
            break;
        case 'h':
            unit = 3600;
            digits.pop_back();
            break;
        default:
            break;
    }
    // A lone letter leaves no digits and is refused here. The limit of 8 characters above keeps
    // the number short enough for std::stol.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const long s = std::stol(digits) * unit;
    // "24h" is 86400 and passes, "25h" is 90000 and does not; "0" is refused as well, so a session
    // has at least a second.
    if (s < 1 || s > 86400) return false;
    *out = std::chrono::seconds(s);
    return true;
}

namespace {

// The front of the server: every request's checks, then the page; the sign-in with roles.
class Front {
  public:
    // `sessions` and `failures` are null unless readers sign in with database roles, and a
    // non-null `sessions` is what switches the whole class to that mode. The options, the address
    // and the site are kept by reference and must outlive the Front.
    Front(const Options& o, const Address& at, bool tls, const std::string& token, Site& site,
          Sessions* sessions, Failures* failures)
        : o_(o),
          at_(at),
          tls_(tls),
          token_(token),
          site_(site),
          sessions_(sessions),
          failures_(failures) {}

    // Browsers send a host's cookies to all of its ports, so the port in the name keeps two
    // servers on one machine from overwriting each other's. It has to run before the first
    // request, as the names are empty until then; the server's `bound` call does this.
    void listening_on(int port) {
        token_cookie_ = fmt::format("liqcnv_token_{}", port);
        session_cookie_ = fmt::format("liqcnv_session_{}", port);
        signin_cookie_ = fmt::format("liqcnv_signin_{}", port);
    }

    std::string lane(const http::Request& q) const {
        // Requests with the same session cookie share a lane and so run one after another, as they
        // share the session's one database connection. The value is not checked yet: here it only
        // groups requests, and signed_in looks it up later.
        return sessions_ ? cookie_of(q, session_cookie_) : "";
    }

    http::Response answer(http::Request& q) {
        // asked() comes first because even a refusal needs the nonce and the format, and secure()
        // last so that pages, errors and redirects alike leave with the headers, under the same
        // nonce as the style inside them.
        Asked a = asked(q);
        http::Response r = checked(q, a);
        secure(r, a.nonce);
        return r;
    }

    http::Response refuse(const http::Request& q, int status, const std::string& why) {
        // No session is looked up here, so the role stays empty and the access log names no user.
        // That keeps the call short, as it runs on the event loop.
        Asked a = asked(q);
        http::Response r = error_reply(a, status, why);
        secure(r, a.nonce);
        return r;
    }

    // A page that failed while it was sent leaves its line on stderr, the password masked.
    void failed(const std::string& what) {
        std::fprintf(
            stderr, "%s\n",
            _f("liqcnv serve: a page failed while it was sent: {}", db::redact(what, o_.db))
                .c_str());
    }

  private:
    Asked asked(const http::Request& q) {
        Asked a;
        // A fresh value for each request: 16 bytes, 32 hex characters.
        a.nonce = random_hex(16);
        Pairs pairs;
        // Read ahead of the checks so that the earliest refusal can already be JSON for a client
        // that asked for it. The result is not looked at, because checked() reads the query again
        // and reports a broken escape. The first "format" decides.
        form_pairs(query_of(q.target), &pairs);
        for (const auto& [k, v] : pairs)
            if (k == "format") {
                a.json = v == "json";
                break;
            }
        return a;
    }

    std::string cookie_flags() const {
        // Secure is added only under TLS: over plain HTTP a browser may refuse to keep such a
        // cookie, and the reader would be asked for access again on each page.
        return tls_ ? "; HttpOnly; SameSite=Strict; Secure" : "; HttpOnly; SameSite=Strict";
    }

    void secure(http::Response& r, const std::string& nonce) const {
        // 'none' is the default, so a kind of content not named here is blocked. An inline script
        // does not run even with the nonce, which covers styles only.
        add(r, "Content-Security-Policy",
            "default-src 'none'; style-src 'nonce-" + nonce +
                "'; script-src 'self'; img-src 'self'; base-uri 'none'; form-action 'self'; "
                "frame-ancestors 'none'");
        add(r, "X-Content-Type-Options", "nosniff");
        add(r, "Referrer-Policy", "no-referrer");
        // Keeps pages with billing data, and replies that set a cookie, out of the caches of
        // browsers and proxies.
        add(r, "Cache-Control", "no-store");
        add(r, "X-Frame-Options", "DENY");
        // Browsers heed this header only over HTTPS. The 31536000 seconds are 365 days, in which
        // they turn to HTTPS for this host by themselves.
        if (tls_) add(r, "Strict-Transport-Security", "max-age=31536000");
    }

    http::Response error_reply(const Asked& a, int status, const std::string& message) const {
        http::Response r;
        r.status = status;
        // For the access log; empty until a session has been found.
        r.user = a.role;
        // The JSON form has the status in the body as well, for example {"error": {"status": 404,
        // "message": ...}}.
        if (a.json) {
            nlohmann::ordered_json doc{{"error", {{"status", status}, {"message", message}}}};
            add(r, "Content-Type", "application/json; charset=utf-8");
            r.body = json_document(doc);
            return r;
        }
        const std::string title =
            fmt::format("{} {}", status, tr(reason_of(status, sessions_ != nullptr)));
        add(r, "Content-Type", "text/html; charset=utf-8");
        r.body = frame_start(a, title, "<a href=\"/\">" + html::word(N_("Periods")) + "</a>") +
                 fmt::format("<h1>{}</h1>\n<p class=\"message\">{}</p>\n", html::text(title),
                             html::text(message)) +
                 std::string(html::page_end());
        return r;
    }

    http::Response redirect(const std::string& to) const {
        http::Response r;
        // With 303 the browser goes on with a GET even after a POST, so reloading the page reached
        // by a sign-in does not send the password again.
        r.status = 303;
        add(r, "Location", to);
        return r;
    }

    http::Response from(Reply&& page) const {
        http::Response r;
        r.status = page.status;
        add(r, "Content-Type", page.type);
        // A file name makes the reply a download. The name is percent-encoded, so a quote or a
        // line break in it cannot end the header's value early.
        if (!page.filename.empty())
            add(r, "Content-Disposition",
                "attachment; filename=\"" + html::url_segment(page.filename) + "\"");
        r.body = std::move(page.body);
        // The parts are functions that have not run yet: the server calls them while it sends the
        // page, after this response has been returned.
        r.parts = std::move(page.parts);
        return r;
    }

    http::Response checked(http::Request& q, Asked& a) {
        const std::string path = path_of(q.target);
        // First of all checks, so a request under a foreign name learns nothing, not even whether
        // a token or a sign-in is wanted. The port is ignored, and off loopback any name is
        // accepted.
        if (at_.loopback && !is_loopback_host(host_of(q.header("Host"))))
            return error_reply(
                a, 403, _f("this server answers only to its loopback address ({})", at_.host));
        // The two form addresses exist only with database roles; with the token they are ordinary
        // paths, and a POST to them gets 405.
        const bool form = sessions_ && (path == "/signin" || path == "/signout");
        if (q.method != "GET" && q.method != "HEAD" && !(form && q.method == "POST")) {
            http::Response r =
                error_reply(a, 405,
                            form ? _("the sign-in and sign-out forms are sent with POST")
                                 : _("this server only shows pages: GET and HEAD"));
            // HTTP requires a 405 to list the methods that the address does take.
            add(r, "Allow", form ? "GET, HEAD, POST" : "GET, HEAD");
            return r;
        }
        std::string bad;
        std::vector<std::string> segments;
        // A malformed address is noted, not answered yet: who asks is settled first, and shown()
        // gives the 400 to those who may read. If both the path and the query are bad, the query's
        // message is the one kept.
        const bool well_formed = segments_of(path, &segments, &bad);
        Pairs pairs;
        const bool query_read = form_pairs(query_of(q.target), &pairs);
        if (!query_read) bad = _("the address holds a broken %-escape");
        a.segments = std::move(segments);
        if (sessions_) return signed_in(q, a, pairs, well_formed && query_read, bad);
        if (!token_.empty()) {
            std::string given;
            for (const auto& [k, v] : pairs)
                if (k == "token") {
                    given = v;
                    break;
                }
            const std::string sent = cookie_of(q, token_cookie_);
            std::string bearer = q.header("Authorization");
            // Only the Bearer scheme counts, written exactly so: "Bearer abc" gives "abc", and any
            // other Authorization header is treated as absent.
            bearer = bearer.rfind("Bearer ", 0) == 0 ? bearer.substr(7) : "";
            // A token in the address goes before the cookie and the header, so opening the printed
            // address again replaces an outdated cookie.
            if (!given.empty()) {
                if (!same_secret(given, token_))
                    return error_reply(a, 403, _("this access token is not the server's"));
                // Sent on only to an address of this server ("//host/" would be another's).
                if (!well_formed || !query_read) return error_reply(a, 400, bad);
                // Kept by the browser from now on; the address loses it, so a bookmark or a
                // pasted link never carries it.
                std::string rest;
                // The remaining parameters are encoded again in their order:
                // "/period/2024/01/01?token=T&page=2" goes on to "/period/2024/01/01?page=2". The
                // path is sent back as it came, still encoded.
                for (const auto& [k, v] : pairs)
                    if (k != "token")
                        rest += (rest.empty() ? "?" : "&") + html::url_segment(k) + "=" +
                                html::url_segment(v);
                http::Response r = redirect(path + rest);
                // Without Max-Age the browser keeps the cookie only for its own session.
                add(r, "Set-Cookie", token_cookie_ + "=" + token_ + "; Path=/" + cookie_flags());
                return r;
            }
            // The header wins over the cookie: a wrong bearer token is refused even when the
            // cookie is right.
            const std::string& shown = !bearer.empty() ? bearer : sent;
            if (shown.empty()) {
                http::Response r = error_reply(
                    a, 401,
                    _("open the address that liqcnv serve printed: it carries the access token "
                      "(?token=...), which this browser then keeps"));
                // HTTP requires a 401 to name a way to authenticate.
                add(r, "WWW-Authenticate", "Bearer realm=\"liqcnv\"");
                return r;
            }
            if (!same_secret(shown, token_))
                return error_reply(a, 403,
                                   _("this access token is not the server's (it changes each "
                                     "time the server starts): open the address it printed"));
        }
        // An empty token comes straight here without any check; command_serve allows that on a
        // loopback address only.
        return shown(a, pairs, well_formed && query_read, bad);
    }

    // The page itself, once who asks may read it.
    http::Response shown(Asked& a, const Pairs& pairs, bool well_formed, const std::string& bad) {
        if (!well_formed) return error_reply(a, 400, bad);
        for (const auto& [k, v] : pairs) a.query.emplace(k, v);
        // A missing or empty format means HTML. asked() took any value other than "json" as HTML,
        // so this refusal of an unknown one is itself an HTML page.
        if (!a.param("format").empty() && a.param("format") != "json" &&
            a.param("format") != "html")
            return error_reply(a, 400, _("format is html or json"));
        // The script is answered without page() and so without the database, though only after the
        // same access check as the pages.
        if (a.segments.size() == 2 && a.segments[0] == "static" && a.segments[1] == "sort.js") {
            http::Response r;
            add(r, "Content-Type", "text/javascript; charset=utf-8");
            r.body = std::string(sort_script());
            return r;
        }
        // Catches what page() itself throws. Parts of the page are made later, while it is sent,
        // and an error there goes to failed() instead.
        try {
            return from(page(site_, a));
        } catch (const Refusal& r) {
            db::rollback_open();
            return error_reply(a, r.status, r.message);
        } catch (const std::exception& e) {
            // Masked before either reply uses it, since a database error may repeat the connection
            // address with its password.
            const std::string text = db::redact(e.what(), o_.db);
            // 42501 is PostgreSQL's code for insufficient privilege. The connection works and only
            // a grant is missing, so this is a 403 that says what to ask for, and the connection
            // is kept.
            if (refused_by() == "42501")
                return error_reply(
                    a, 403,
                    a.role.empty()
                        ? _f("the database does not let this server read what this page shows: "
                             "{}",
                             text)
                        : _f("the role {} may not read what this page shows (it needs SELECT on "
                             "the tables the page reads): {}",
                             a.role, text));
            // The connection may be what failed: the next request opens a new one (a reader's
            // is dropped only when it no longer reaches the database).
            if (!site_.as_reader) db::close();
            return error_reply(a, 500, _f("the database failed: {}", text));
        }
    }

    // ---- signing in with the database's roles ----

    http::Response signed_in(http::Request& q, Asked& a, const Pairs& pairs, bool well_formed,
                             const std::string& bad) {
        const std::string path = path_of(q.target);
        const std::string id = cookie_of(q, session_cookie_);
        std::optional<Sessions::Found> found;
        if (!id.empty()) found = sessions_->find(id);
        // The two form addresses come before the demand for a session: a reader without one must
        // reach the sign-in, and one whose session has ended can still have the cookie removed.
        if (path == "/signin") {
            if (q.method == "POST") return sign_in(q, a, id, found);
            std::string next;
            for (const auto& [k, v] : pairs)
                if (k == "next") {
                    next = v;
                    break;
                }
            // A reader already signed in is not asked again but sent on. The address passes
            // through next_of here too, as it came from the query.
            if (found) return redirect(next_of(next));
            return signin_page(q, a, 200, "", next_of(next));
        }
        if (path == "/signout") return sign_out(q, a, id, found);
        if (!found) {
            if (a.json)
                return error_reply(a, 401,
                                   _("sign in first: open the server's address in a browser"));
            // The page asked for becomes the form's `next`, so a reader who opened
            // "/period/2024/01/01?page=2" lands there after signing in.
            return signin_page(q, a, 401, "", next_of(q.target));
        }
        a.role = found->role;
        a.csrf = found->csrf;
        // The session may have ended since find(); then the reader signs in again. Nothing has
        // been borrowed in that case, so nothing is handed back.
        if (!sessions_->lend(id)) return signin_page(q, a, 401, "", next_of(q.target));
        // Hands the session back however this method ends, by a return or by an exception;
        // otherwise it would stay lent. It refers to `id`, which is declared earlier and so
        // outlives it.
        struct Back {
            Sessions* s;
            const std::string& id;
            ~Back() { s->take_back(id); }
        } back{sessions_, id};
        http::Response r = shown(a, pairs, well_formed, bad);
        // Set here because from() builds replies without a user; the access log takes the name
        // from it.
        r.user = a.role;
        return r;
    }

    http::Response sign_in(http::Request& q, Asked& a, const std::string& id,
                           const std::optional<Sessions::Found>& found) {
        Form f;
        const bool read = form_pairs(q.body, &f.pairs);
        // The body holds the password, so it is cleared as soon as the fields are taken out,
        // before any of the returns below.
        wipe(q.body);
        // Worked out before the first refusal, so each answer that shows the form again keeps
        // where the reader was going.
        const std::string next = next_of(f.get("next"));
        if (!read) return signin_page(q, a, 400, _("the sign-in form did not read"), next);
        const std::string sent = cookie_of(q, signin_cookie_);
        // The form's field must repeat the cookie that came with the form. The empty cookie is
        // ruled out separately, as same_secret finds two empty texts equal. This happens before
        // the database is asked, so a foreign form costs no attempt.
        if (sent.empty() || !same_secret(f.get("csrf"), sent))
            return signin_page(
                q, a, 403,
                _("the sign-in form had expired or came from another page: sign in again"), next);
        const std::string& role = f.get("role");
        const std::string& password = f.get("password");
        // A NUL would end the value where libpq reads it: it is no role's, nor any password's.
        if (role.empty() || password.empty() || clean_text(role) != role ||
            password.find('\0') != std::string::npos)
            return signin_page(q, a, 400, _("give a role and its password"), next,
                               clean_text(role));
        if (found) sessions_->end(id);  // signing in again: the old session goes
        // Zero lets the try through, anything else is the seconds to wait. Only a complete form
        // gets this far, so a forgotten field is not counted, and each try let through is reported
        // by done() below as failed or not.
        if (const int wait = failures_->admit(q.client)) {
            std::fprintf(stderr, "%s\n",
                         _f("liqcnv serve: a sign-in from {} held back {} s: {} failed sign-ins "
                            "from there in the last minute",
                            q.client, wait, Failures::kAllowed)
                             .c_str());
            http::Response r = signin_page(
                q, a, 429,
                _nf("too many failed sign-ins from this address: try again in {} second",
                    "too many failed sign-ins from this address: try again in {} seconds", wait,
                    wait),
                next, role);
            // The same wait as in the message, for programs that retry by themselves.
            add(r, "Retry-After", std::to_string(wait));
            return r;
        }
        try {
            // Throws when the database does not take the role or cannot be reached, so the lines
            // after it run only for a reader who is really signed in.
            const Sessions::Opened o = sessions_->open(role, password);
            failures_->done(q.client, false);
            http::Response r = redirect(next);
            // The browser gets the session's id alone; the role is looked up on the server at each
            // request.
            add(r, "Set-Cookie", session_cookie_ + "=" + o.id + "; Path=/" + cookie_flags());
            r.user = role;
            return r;
        } catch (const std::exception& e) {
            failures_->done(q.client, true);
            // Two different failures: the database checked the password and said no, or the
            // sign-in failed for another reason. The reader is told only which of the two, while
            // the masked details go to stderr.
            const auto* refused = dynamic_cast<const db::RoleRefused*>(&e);
            std::fprintf(stderr, "%s\n",
                         _f("liqcnv serve: failed sign-in as {} from {}: {}",
                            access_line_text(role), q.client, db::redact(e.what(), o_.db))
                             .c_str());
            return signin_page(
                q, a, 401,
                refused && refused->password_checked
                    ? _("the role or its password is not right")
                    : _("the database did not sign this role in (the server's log says why)"),
                next, role);
        }
    }

    http::Response sign_out(http::Request& q, Asked& a, const std::string& id,
                            const std::optional<Sessions::Found>& found) {
        Form f;
        // A body that does not read gets no answer of its own; the comparison of the csrf value
        // below decides.
        form_pairs(q.body, &f.pairs);
        wipe(q.body);
        // With no session left there is nothing to protect, so the form is not checked: the cookie
        // is removed and the sign-in page follows.
        if (found) {
            if (!same_secret(f.get("csrf"), found->csrf)) {
                // The reader stays signed in, so the error page and the access log still carry the
                // role.
                a.role = found->role;
                a.csrf = found->csrf;
                return error_reply(a, 403,
                                   _("the sign-out form came from another page: use the button "
                                     "of this server's pages"));
            }
            sessions_->end(id);
        }
        http::Response r = redirect("/signin");
        // Max-Age=0 makes the browser delete the cookie. Name and Path have to match those it was
        // set with, or the old one would remain.
        add(r, "Set-Cookie", session_cookie_ + "=; Path=/; Max-Age=0" + cookie_flags());
        if (found) r.user = found->role;
        return r;
    }

    // `role` is the one a failed sign-in gave, written back for the next try.
    http::Response signin_page(const http::Request& q, const Asked& a, int status,
                               const std::string& message, const std::string& next,
                               const std::string& role = "") {
        // A JSON client cannot use a form, so even a plain visit to the sign-in address, 200 for a
        // browser, becomes a 401 with a message.
        if (a.json)
            return error_reply(a, status == 200 ? 401 : status,
                               message.empty() ? _("sign in first") : message);
        http::Response r;
        r.status = status;
        add(r, "Content-Type", "text/html; charset=utf-8");
        // A 401 needs a challenge. Browsers open their own password box for schemes they know,
        // such as Basic; this one leaves the form on the page to do the work.
        if (status == 401) add(r, "WWW-Authenticate", "Form realm=\"liqcnv\"");
        // The form's token: the same in a cookie only this server's pages send, so a page of
        // another site cannot sign a reader in as someone else.
        std::string csrf = cookie_of(q, signin_cookie_);
        // Only a value shaped like random_hex(32), 64 lowercase hex digits, is used again. Keeping
        // it lets forms open in two tabs both work, as a new cookie would make the older form
        // fail.
        if (csrf.size() != 64 || csrf.find_first_not_of("0123456789abcdef") != std::string::npos) {
            csrf = random_hex(32);
            add(r, "Set-Cookie", signin_cookie_ + "=" + csrf + "; Path=/" + cookie_flags());
        }
        const std::string title = _("Sign in");
        std::string body = html::page_start(
            _("liqcnv: sign in"), a.nonce,
            "<style nonce=\"" + html::text(a.nonce) + "\">\n" + kStyle + "</style>\n");
        // Nothing of where the database is: whoever reaches the page has not signed in yet.
        body += fmt::format("<h1>{}</h1>\n<p class=\"rule\">{}</p>\n", html::text(title),
                            html::text(_("The review of the billing, read only. Sign in with your "
                                         "database role and its password: the pages show what "
                                         "the database lets that role read.")));
        // The message is escaped, like the other values written into this page, since it and the
        // role can hold what the reader typed.
        if (!message.empty())
            body += "<p class=\"message\" id=\"signin-message\">" + html::text(message) + "</p>\n";
        // After a failed try the role is filled in and the cursor waits at the password; on a
        // first visit it waits at the role. The password itself is never written back.
        body += fmt::format(
            "<form class=\"signin\" method=\"post\" action=\"/signin\">\n"
            "<input type=\"hidden\" name=\"csrf\" value=\"{}\">\n"
            "<input type=\"hidden\" name=\"next\" value=\"{}\">\n"
            "<label>{}<input id=\"role\" name=\"role\" value=\"{}\" autocomplete=\"username\" "
            "maxlength=\"63\" required{}></label>\n"
            "<label>{}<input id=\"password\" name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\" required{}></label>\n"
            "<button id=\"sign-in\" type=\"submit\">{}</button>\n</form>\n",
            html::text(csrf), html::text(next), html::word(N_("Role")), html::text(role),
            role.empty() ? " autofocus" : "", html::word(N_("Password")),
            role.empty() ? "" : " autofocus", html::word(N_("Sign in")));
        body += fmt::format("<footer>liqcnv {}</footer>\n", html::text(program_version()));
        r.body = body + std::string(html::page_end());
        return r;
    }

    // A role as a line of the log may show it: nothing that could break the line.
    static std::string access_line_text(const std::string& s) {
        std::string out = "'";
        // Cut first, then escaped, so a long role cannot flood the log and no escape is cut in
        // half. A line feed becomes \x0a; bytes of 0x80 and above pass as they are, which leaves
        // UTF-8 text readable.
        for (unsigned char c : cut_to_width(s, 64))
            out += c < 0x20 || c == 0x7f ? fmt::format("\\x{:02x}", c) : std::string(1, c);
        return out + "'";
    }

    const Options& o_;
    const Address& at_;
    bool tls_;
    // Empty with --no-token and with database roles.
    std::string token_;
    Site& site_;
    Sessions* sessions_;
    Failures* failures_;
    // Filled in by listening_on once the port is known, and only read after that.
    std::string token_cookie_, session_cookie_, signin_cookie_;
};

// A PEM file's text; false with *why when it cannot be read or is not PEM of that kind.
bool read_pem(const std::string& option, const std::string& path, const char* marker,
              std::string* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return *why = _f("cannot read {} {}", option, path), false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    // A search, not a full parse: "PRIVATE KEY-----" is found in the header of a PKCS#8 key as
    // well as of an RSA or EC one, and text before the block does no harm.
    if (out->find(marker) == std::string::npos) {
        // The file refused may still be a private key, given to the wrong option.
        wipe(*out);
        return *why = _f("{} {} is not a PEM file of its kind (no \"{}\" in it)", option, path,
                         marker),
               false;
    }
    return true;
}

// Connections need a file each: a soft limit below what the server may hold is raised.
unsigned files_for(unsigned connections) {
    rlimit l{};
    // If the limit cannot be read, the number asked for stands.
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return connections;
    // 256 files are left beside the connections for all else the process opens: 2048 connections
    // want 2304.
    const rlim_t want = static_cast<rlim_t>(connections) + 256;
    if (l.rlim_cur < want) {
        // A process may raise its soft limit up to the hard one but not beyond. The limit is then
        // read back, because the request may have been refused.
        l.rlim_cur = l.rlim_max == RLIM_INFINITY ? want : std::min(want, l.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &l);
        ::getrlimit(RLIMIT_NOFILE, &l);
    }
    // With a hard limit of 1024 and 2304 wanted, 1024 - 256 = 768 connections remain. At 320 files
    // or fewer the answer is 64, which is also what 320 - 256 gives.
    if (l.rlim_cur != RLIM_INFINITY && l.rlim_cur < want)
        return l.rlim_cur > 320 ? static_cast<unsigned>(l.rlim_cur - 256) : 64;
    return connections;
}

}  // namespace

// Options are checked first, from the text alone, then the files and the database, and only then
// do threads start and the port open; a mistake on the command line therefore ends the command
// before anyone can connect.
int command_serve(const Options& o) {
    Address at;
    std::string why;
    if (!parse_listen(o.listen, &at, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    std::chrono::seconds idle;
    if (!parse_duration(o.session_idle, &idle)) {
        complain(
            _f("--session-idle takes a time such as 30m, 90s or 2h (a second to a day), not "
               "'{}'",
               o.session_idle));
        return EXIT_USAGE;
    }
    const bool postgres = o.db.rfind("postgresql://", 0) == 0 || o.db.rfind("postgres://", 0) == 0;
    const bool signin = o.auth.empty() ? postgres && !at.loopback : o.auth == "database";
    if (signin && !postgres) {
        complain(
            _("--auth database signs readers in with the database's roles, which only "
              "PostgreSQL has: a SQLite file has no roles or passwords (use --auth token)"));
        return EXIT_USAGE;
    }
    if (o.no_token && signin) {
        complain(
            _("--no-token goes with --auth token: with --auth database every reader signs in"));
        return EXIT_USAGE;
    }
    if (o.no_token && !at.loopback) {
        complain(
            _f("--no-token goes only with a loopback address (127.0.0.1, ::1, localhost): on {} "
               "anyone who reaches the machine would read the billing",
               at.host));
        return EXIT_USAGE;
    }
    // True when exactly one of the two is given.
    if (o.tls_cert.empty() != o.tls_key.empty()) {
        complain(_("--tls-cert and --tls-key go together: the certificate and its private key"));
        return EXIT_USAGE;
    }
    const bool tls = !o.tls_cert.empty();
    // Without TLS, leaving loopback has to be asked for by name, so a changed --listen alone never
    // exposes the pages in the clear.
    if (!at.loopback && !tls && !o.insecure_http) {
        complain(
            _f("{} is reachable from other machines: give --tls-cert and --tls-key (PEM "
               "files) so that passwords, tokens and pages travel encrypted, or "
               "--insecure-http if the network is trusted",
               o.listen));
        return EXIT_USAGE;
    }
    http::Tls pems;
    if (tls) {
        if (!read_pem("--tls-cert", o.tls_cert, "-----BEGIN CERTIFICATE-----", &pems.cert, &why) ||
            !read_pem("--tls-key", o.tls_key, "PRIVATE KEY-----", &pems.key, &why)) {
            complain(why);
            return EXIT_USAGE;
        }
        struct stat st {};
        // Only a warning: the server starts all the same, and a failed stat is passed over in
        // silence.
        if (::stat(o.tls_key.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
            complain(
                _f("warning: --tls-key {} can be read by other users of this machine (mode "
                   "{:04o}): chmod 600 it",
                   o.tls_key, st.st_mode & 07777));
        if (!http::tls_supported()) {
            wipe(pems.key);
            complain(_("this build of libmicrohttpd has no TLS: --tls-cert cannot be served"));
            return EXIT_FATAL;
        }
    }
    // The database is checked before anything listens: a wrong path ends here.
    int status = EXIT_DONE;
    // Opened as a trial and closed at once; the threads that make pages open connections of their
    // own.
    if (!open_database(o.db, o.wait, &status)) return status;
    db::close();
    std::unique_ptr<AccessLog> log;
    try {
        // Made before the server, so a log that cannot be opened stops the start, and declared
        // before it, so it is still there when the last request ends.
        log = std::make_unique<AccessLog>(o.access_log);
    } catch (const std::exception& e) {
        complain(e.what());
        return EXIT_USAGE;
    }
    // Readers' passwords pass through this process's memory: no core dump or debugger of
    // another user reads it.
    if (signin) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    // Signals are taken by one thread of their own (sigwait), so every thread the server starts
    // inherits them blocked and a stop is an orderly one. A client gone while it is written to
    // is an error of that write, not the process's end.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGUSR1);
    // Threads inherit the mask of the one that starts them, so this has to come before the
    // explainer, the sessions and the server are made.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    trace::set_path("");  // explanations write no trace: the trace file is the runs' log
    // Reads as (no_token or signin) ? "" : random. 24 bytes make 48 hex characters, new at each
    // start.
    const std::string token = o.no_token || signin ? "" : random_hex(24);
    Explainer explainer(o.db, o.wait);
    Site site{o.db, o.wait, &explainer, signin};
    // Both stay null with the token. The Front receives plain pointers to them, so they must last
    // as long as requests can arrive.
    std::unique_ptr<Sessions> sessions;
    std::unique_ptr<Failures> failures;
    if (signin) {
        sessions = std::make_unique<Sessions>(o.db, o.wait, idle);
        failures = std::make_unique<Failures>();
    }
    Front front(o, at, tls, token, site, sessions.get(), failures.get());

    http::Limits limits;
    limits.per_client = o.max_per_client;
    limits.total = files_for(o.max_connections);
    if (limits.total < o.max_connections)
        complain(
            _f("warning: this process may open {} files at the most: --max-connections {} "
               "is lowered to {}",
               limits.total + 256, o.max_connections, limits.total));
    http::Handler handler;
    // The functions hold `front` by reference. It is declared before the server and the server is
    // destroyed first, so no request can find it gone.
    handler.lane = [&front](const http::Request& q) { return front.lane(q); };
    handler.respond = [&front](http::Request& q) { return front.answer(q); };
    handler.refuse = [&front](const http::Request& q, int status, const std::string& why) {
        return front.refuse(q, status, why);
    };
    handler.failed = [&front](const std::string& what) { front.failed(what); };
    handler.bound = [&front](int port) { front.listening_on(port); };
    std::unique_ptr<http::Server> server;
    try {
        // The server gets a pointer to the PEM texts, and the key is cleared just after, when the
        // constructor has returned or has thrown: it can be read during construction only.
        server = std::make_unique<http::Server>(at.host, at.port, limits, tls ? &pems : nullptr,
                                                std::move(handler),
                                                [&log](const http::Ended& e) { log->write(e); });
    } catch (const std::exception& e) {
        wipe(pems.key);
        complain(e.what());
        return EXIT_FATAL;
    }
    wipe(pems.key);
    // Asked of the server and not taken from the option, since port 0 lets the system choose one.
    const int port = server->port();
    const std::string shown_host =
        at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
    print(_f("liqcnv serve: the review of {}, read only (Ctrl-C stops it)", db::redact(o.db)) +
          "\n");
    print(_f("Open {}", fmt::format("{}://{}:{}/{}", tls ? "https" : "http", shown_host, port,
                                    token.empty() ? "" : "?token=" + token)) +
          "\n");
    if (signin)
        print(std::string(_("Readers sign in with their database role and its password; each "
                            "reads what the database grants that role")) +
              "\n");
    if (!at.loopback && !tls)
        print(_f("Listening on {}: other machines reach it, over plain HTTP (--insecure-http): "
                 "what travels can be read on the way",
                 at.host) +
              "\n");
    // Output to a pipe or a file is held back until its buffer fills; a script that waits for the
    // address would otherwise not see it.
    std::fflush(stdout);

    // Sessions idle too long end while the server waits for a stop.
    int sig = 0;
    // Waits 15 seconds at a time. A timeout or an interruption gives -1, and the loop then sweeps
    // the sessions and waits again; one of the three blocked signals ends it.
    for (;;) {
        timespec every{15, 0};
        sig = sigtimedwait(&stops, nullptr, &every);
        if (sig > 0) break;
        if (sessions) sessions->sweep();
    }
    // SIGUSR1 stops the server just as the other two do, but without a line on stderr.
    if (sig != SIGUSR1)
        std::fprintf(
            stderr, "%s\n",
            _f("liqcnv serve: stopping ({})", sig == SIGINT ? "SIGINT" : "SIGTERM").c_str());
    // Pages in hand get the grace of Limits. The server goes before the sessions because its
    // workers reach them through `front` until the last one has ended.
    server->stop();
    server.reset();
    sessions.reset();
    return EXIT_DONE;
}

}  // namespace liqcnv::cli::serve
