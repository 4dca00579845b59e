// Signing in to `liqcnv serve` with the database's own roles (PostgreSQL, `--auth database`).
// A reader gives a role and its password; the server opens a read-only connection as that role
// to the database of `--db` (its host, port and database: nothing of where comes from the form),
// so what pg_hba.conf and the grants allow that role is what the reader may read. The
// connection is the reader's session: kept on the server under a random identifier (the
// session cookie), used by the reader's pages one at a time, closed at sign-out or after the
// idle time. The password is cleared once the connection is made; nothing keeps it.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "liqcnv/db.hpp"

namespace liqcnv::cli::serve {

class Sessions {
  public:
    Sessions(std::string url, int wait_seconds, std::chrono::seconds idle);
    // A new session of `role`: its identifier and its sign-out form's token. Opens the
    // connection on this thread (which is left with none open); throws db::RoleRefused.
    struct Opened {
        std::string id, csrf;
    };
    Opened open(const std::string& role, const std::string& password);
    // The role and sign-out token of a live session, which counts as used now; none for an
    // identifier that is no session's, or one idle too long (ended here).
    struct Found {
        std::string role, csrf;
    };
    std::optional<Found> find(const std::string& id);
    // The session's connection, made this thread's for one page (the pages of a session take
    // turns: the server's lanes); false when the session has ended meanwhile.
    bool lend(const std::string& id);
    // Takes this thread's connection back to the session: a connection that no longer reaches
    // the database ends the session (the reader signs in again).
    void take_back(const std::string& id);
    void end(const std::string& id);
    // Ends the sessions idle too long.
    void sweep();
    std::size_t count();

  private:
    struct Session {
        std::string role, csrf;
        std::chrono::steady_clock::time_point used;
        db::Connection connection;  // null while a page has it
    };
    std::string url_;
    int wait_;
    std::chrono::seconds idle_;
    std::mutex m_;
    std::unordered_map<std::string, Session> sessions_;
};

// Failed sign-ins by client address: after five in a minute, the next waits.
class Failures {
  public:
    static constexpr int kAllowed = 5;
    static constexpr std::chrono::seconds kWindow{60};
    // 0 when an attempt from `client` may go ahead (it is then counted as a failure until
    // done() says how it went); otherwise the seconds until one may.
    int admit(const std::string& client);
    void done(const std::string& client, bool failed);

  private:
    struct Seen {
        std::deque<std::chrono::steady_clock::time_point> failed;
        int trying = 0;
    };
    void forget_old(Seen& s, std::chrono::steady_clock::time_point now);
    std::mutex m_;
    std::map<std::string, Seen> by_client_;
};

}  // namespace liqcnv::cli::serve
