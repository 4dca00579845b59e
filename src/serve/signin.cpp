// Sessions of readers signed in with their database role, and the failed sign-ins of each
// client address.
#include "serve/signin.hpp"

#include "serve/secrets.hpp"

namespace liqcnv::cli::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Ended outside the lock: closing a connection talks to its server.
void close_later(db::Connection c) {
    c.reset();
}

}  // namespace

Sessions::Sessions(std::string url, int wait_seconds, std::chrono::seconds idle)
    : url_(std::move(url)), wait_(wait_seconds), idle_(idle) {}

// The slow steps, signing in and setting the lock wait (seconds times 1000), run before the mutex
// is taken, so one sign-in does not hold up other readers. If open_as throws, nothing has been
// stored.
Sessions::Opened Sessions::open(const std::string& role, const std::string& password) {
    db::open_as(url_, role, password, db::OpenMode::ReadOnly);
    db::wait_for_locks(wait_ * 1000);
    Session s{role, random_hex(32), Clock::now(), db::take()};
    // Copies the token while s still holds it; s is moved into the map below.
    Opened o{random_hex(32), s.csrf};
    std::lock_guard<std::mutex> lock(m_);
    sessions_.emplace(o.id, std::move(s));
    return o;
}

std::optional<Sessions::Found> Sessions::find(const std::string& id) {
    db::Connection gone;
    std::unique_lock<std::mutex> lock(m_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    const auto now = Clock::now();
    // A null connection means a page has it, so such a session never expires here. The limit is
    // strict: with an idle time of 600 s, a session last used exactly 600 s ago lives on.
    if (it->second.connection && now - it->second.used > idle_) {
        gone = std::move(it->second.connection);
        sessions_.erase(it);
        lock.unlock();
        close_later(std::move(gone));
        return std::nullopt;
    }
    it->second.used = now;
    return Found{it->second.role, it->second.csrf};
}

bool Sessions::lend(const std::string& id) {
    db::Connection c;
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = sessions_.find(id);
        if (it == sessions_.end() || !it->second.connection) return false;
        // The move leaves null in the map, which marks the session as lent: a second lend() fails,
        // and find() and sweep() do not expire it. Each successful lend() therefore needs a
        // take_back() on the same thread.
        c = std::move(it->second.connection);
        it->second.used = Clock::now();
    }
    db::give(std::move(c));
    return true;
}

void Sessions::take_back(const std::string& id) {
    db::Connection c = db::is_open() && !db::connection_lost() ? db::take() : nullptr;
    db::close();
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = sessions_.find(id);
        if (it != sessions_.end()) {
            if (c) {
                it->second.connection = std::move(c);
                it->second.used = Clock::now();
            } else {
                sessions_.erase(it);
            }
        }
    }
    // Still holds a connection only when the session was ended while the page ran; otherwise c is
    // null by now.
    close_later(std::move(c));
}

void Sessions::end(const std::string& id) {
    db::Connection c;
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        // Null if a page has the connection; take_back() then finds no entry and closes it.
        c = std::move(it->second.connection);
        sessions_.erase(it);
    }
    close_later(std::move(c));
}

void Sessions::sweep() {
    std::vector<db::Connection> gone;
    {
        std::lock_guard<std::mutex> lock(m_);
        const auto now = Clock::now();
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            // A session whose connection a page holds is in use, not idle.
            if (it->second.connection && now - it->second.used > idle_) {
                gone.push_back(std::move(it->second.connection));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closes the collected connections once the mutex is released.
    gone.clear();
}

std::size_t Sessions::count() {
    std::lock_guard<std::mutex> lock(m_);
    return sessions_.size();
}

// Times are appended in clock order under the mutex, so the oldest is in front and the loop can
// stop at the first one inside the window.
void Failures::forget_old(Seen& s, Clock::time_point now) {
    while (!s.failed.empty() && now - s.failed.front() >= kWindow) s.failed.pop_front();
}

int Failures::admit(const std::string& client) {
    std::lock_guard<std::mutex> lock(m_);
    const auto now = Clock::now();
    Seen& s = by_client_[client];
    forget_old(s, now);
    // Attempts under way count as failures: a burst of them waits as failures would.
    if (static_cast<int>(s.failed.size()) + s.trying >= kAllowed) {
        // With five attempts under way and no failure yet, there is no time to count from, so the
        // answer is one second.
        if (s.failed.empty()) return 1;
        // The wait lasts until the oldest failure leaves the window: if it was 12.3 s ago, 47.7 s
        // remain, rounded up to 48.
        const auto left = kWindow - (now - s.failed.front());
        return std::max<int>(
            1, static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count()));
    }
    // Holds a place until done() gives it back, so every 0 returned needs exactly one done().
    ++s.trying;
    return 0;
}

void Failures::done(const std::string& client, bool failed) {
    std::lock_guard<std::mutex> lock(m_);
    const auto now = Clock::now();
    Seen& s = by_client_[client];
    if (s.trying > 0) --s.trying;
    // Timed from the end of the attempt. A success adds nothing but leaves earlier failures
    // counting.
    if (failed) s.failed.push_back(now);
    // Addresses with nothing left to remember go, so the table stays as small as the attacks.
    for (auto it = by_client_.begin(); it != by_client_.end();) {
        forget_old(it->second, now);
        // An entry with an attempt under way stays, since its done() has yet to lower the count.
        if (it->second.failed.empty() && it->second.trying == 0)
            it = by_client_.erase(it);
        else
            ++it;
    }
}

}  // namespace liqcnv::cli::serve
