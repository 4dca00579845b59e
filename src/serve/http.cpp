// The server under `liqcnv serve` over libmicrohttpd, in its internal epoll mode: one thread
// waits on every socket and parses requests; complete ones go to a pool of workers, their
// connection suspended until the answer is ready, and each further part of a long page is made
// on a worker the same way while the connection waits. The library's calls into this file
// happen on its thread; a worker touches an exchange only while its connection is suspended,
// and lets go of it when it resumes the connection.
#include "serve/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/messages.hpp"

namespace liqcnv::cli::serve::http {

namespace {

// Room for a request line and headers within the limits, and for the answer's headers: a
// request larger still gets the library's own 414 or 431 and is closed.
constexpr std::size_t kConnectionMemory = 64 * 1024;
constexpr std::size_t kBlock = 32 * 1024;  // what one read of an answer gives the library

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Workers taking jobs in order of arrival, one at a time per lane.
class Pool {
  public:
    explicit Pool(unsigned n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // False once closing: the caller does the job itself.
    bool submit(std::string lane, std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (closing_) return false;
            jobs_.push_back({std::move(lane), std::move(job)});
        }
        work_.notify_one();
        return true;
    }
    // Takes no more jobs, and waits for those queued and running.
    void close() {
        std::unique_lock<std::mutex> lock(m_);
        closing_ = true;
        idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
    }

  private:
    struct Job {
        std::string lane;
        std::function<void()> run;
    };
    std::deque<Job>::iterator runnable() {
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->lane.empty() || !busy_.count(it->lane)) return it;
        return jobs_.end();
    }
    void loop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            auto it = jobs_.end();
            work_.wait(lock, [&] { return quit_ || (it = runnable()) != jobs_.end(); });
            if (it == jobs_.end()) return;
            Job job = std::move(*it);
            jobs_.erase(it);
            if (!job.lane.empty()) busy_.insert(job.lane);
            ++running_;
            lock.unlock();
            job.run();  // catches what it throws
            job.run = nullptr;
            lock.lock();
            --running_;
            if (!job.lane.empty()) {
                busy_.erase(busy_.find(job.lane));
                work_.notify_all();  // the lane's next job may be waiting
            }
            if (jobs_.empty() && running_ == 0) idle_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable work_, idle_;
    std::deque<Job> jobs_;
    std::multiset<std::string> busy_;
    unsigned running_ = 0;
    bool closing_ = false, quit_ = false;
    std::vector<std::thread> threads_;
};

std::string address_text(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!a) return "-";
    if (a->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    } else if (a->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6, text, sizeof text);
    } else {
        return "-";
    }
    return text;
}

}  // namespace

Request::~Request() {
    if (!body.empty()) explicit_bzero(body.data(), body.size());
}

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return "";
}

std::vector<std::string> Request::all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) out.push_back(v);
    return out;
}

bool tls_supported() {
    return MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES;
}

// One request on its connection, from its request line to its end.
struct Exchange {
    Server::Impl* s = nullptr;
    MHD_Connection* c = nullptr;
    Request req;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::time_t at = std::time(nullptr);
    int calls = 0;
    bool handled = false;     // reached the handler
    bool dispatched = false;  // given to a worker: in hand
    std::unique_ptr<Response> answer;
    int status = 0;
    unsigned long long bytes = 0;
    // The page being sent: the part made last, how much of it is sent, the next part.
    std::string piece;
    std::size_t sent = 0, next = 0;
    bool cut = false;
};

struct Server::Impl {
    Limits limits;
    Handler h;
    std::function<void(const Ended&)> ended;
    std::string cert, key;
    MHD_Daemon* d = nullptr;
    int port = 0;
    std::unique_ptr<Pool> pool;
    std::atomic<bool> closing{false};
    std::mutex m;
    std::condition_variable quiet;
    int in_hand = 0;
    bool started = false, stopped = false;
    std::string start_log;

    ~Impl() {
        if (!key.empty()) explicit_bzero(key.data(), key.size());
    }

    // Runs `job` on a worker with the connection suspended meanwhile (the job resumes it);
    // while closing, at once.
    void aside(Exchange* x, std::string lane, std::function<void()> job) {
        MHD_suspend_connection(x->c);
        if (!pool->submit(std::move(lane), job)) job();
    }

    MHD_Result queue(Exchange* x);
    MHD_Result refuse(Exchange* x, int status, const std::string& why) {
        x->answer = std::make_unique<Response>();
        try {
            *x->answer = h.refuse(x->req, status, why);
        } catch (const std::exception&) {
            x->answer->status = status;
        }
        return queue(x);
    }
    // The worker's part of a request: the answer, and the first part of a page.
    void respond(Exchange* x) {
        auto r = std::make_unique<Response>();
        try {
            *r = h.respond(x->req);
        } catch (const std::exception& e) {
            try {
                *r = h.refuse(x->req, 500, e.what());
            } catch (const std::exception&) {
                r->status = 500;
            }
        }
        if (!r->parts.empty() && x->req.method != "HEAD") make_part(x, *r);
        x->answer = std::move(r);
        MHD_resume_connection(x->c);  // x belongs to the event loop again
    }
    void make_part(Exchange* x, Response& r) {
        auto& part = r.parts[x->next++];
        try {
            x->piece = part();
        } catch (const std::exception& e) {
            x->piece.clear();
            x->cut = true;
            if (h.failed) h.failed(e.what());
        }
        x->sent = 0;
        part = nullptr;  // what it held goes now
    }
};

namespace {

size_t as_sent(void*, MHD_Connection*, char* s) {
    return std::strlen(s);  // the target is read raw, from the request line (uri_logged)
}

void* uri_logged(void* cls, const char* uri, MHD_Connection* c) {
    auto* x = new Exchange;
    x->s = static_cast<Server::Impl*>(cls);
    x->c = c;
    x->req.target = uri;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    x->req.client = address_text(info ? info->client_addr : nullptr);
    return x;
}

MHD_Result header_of(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                     size_t value_size) {
    static_cast<Request*>(cls)->headers.emplace_back(std::string(key, key_size),
                                                     value ? std::string(value, value_size) : "");
    return MHD_YES;
}

ssize_t read_whole(void* cls, uint64_t pos, char* buf, size_t max) {
    auto* x = static_cast<Exchange*>(cls);
    const std::string& body = x->answer->body;
    if (pos >= body.size()) return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t n = std::min<std::size_t>(max, body.size() - pos);
    std::memcpy(buf, body.data() + pos, n);
    x->bytes += n;
    return static_cast<ssize_t>(n);
}

ssize_t read_parts(void* cls, uint64_t, char* buf, size_t max) {
    auto* x = static_cast<Exchange*>(cls);
    if (x->sent < x->piece.size()) {
        const std::size_t n = std::min<std::size_t>(max, x->piece.size() - x->sent);
        std::memcpy(buf, x->piece.data() + x->sent, n);
        x->sent += n;
        x->bytes += n;
        return static_cast<ssize_t>(n);
    }
    if (x->cut || x->s->closing) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (x->next == x->answer->parts.size()) return MHD_CONTENT_READER_END_OF_STREAM;
    Server::Impl* s = x->s;
    s->aside(x, "", [s, x] {
        s->make_part(x, *x->answer);
        MHD_resume_connection(x->c);
    });
    return 0;  // called again once the part is made
}

void completed(void* cls, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    auto* s = static_cast<Server::Impl*>(cls);
    auto* x = static_cast<Exchange*>(*con_cls);
    if (!x) return;
    *con_cls = nullptr;
    if (x->dispatched) {
        std::lock_guard<std::mutex> lock(s->m);
        if (--s->in_hand == 0) s->quiet.notify_all();
    }
    if (s->ended) {
        Ended e;
        e.client = x->req.client;
        e.user = x->answer ? x->answer->user : "";
        e.method = x->req.method;
        e.target = x->req.target;
        e.version = x->req.version;
        e.at = x->at;
        e.status = x->status;
        e.bytes = x->bytes;
        e.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - x->t0)
                .count();
        try {
            s->ended(e);
        } catch (const std::exception&) {
        }
    }
    delete x;
}

void logged(void* cls, const char* format, va_list ap) {
    auto* s = static_cast<Server::Impl*>(cls);
    char line[1024];
    std::vsnprintf(line, sizeof line, format, ap);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!s->started) {
        s->start_log += (s->start_log.empty() ? "" : "; ") + text;
        return;
    }
    // Once it serves, only what the operator can act on (the limits of connections and of the
    // process); what a client did wrong is its request's line in the access log.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("limit") != std::string::npos || lower.find("accept") != std::string::npos)
        std::fprintf(stderr, "liqcnv serve: %s\n", text.c_str());
}

bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

MHD_Result access(void* cls, MHD_Connection* c, const char*, const char* method,
                  const char* version, const char* upload, size_t* upload_size, void** con_cls) {
    auto* s = static_cast<Server::Impl*>(cls);
    auto* x = static_cast<Exchange*>(*con_cls);
    if (!x) *con_cls = x = static_cast<Exchange*>(uri_logged(s, "", c));
    const Limits& l = s->limits;
    Request& q = x->req;
    if (++x->calls == 1) {
        // The headers are in: every limit but the body's is checked before anything is read.
        x->handled = true;
        q.method = method;
        q.version = version;
        MHD_get_connection_values_n(c, MHD_HEADER_KIND, header_of, &q);
        std::size_t size = 2;
        for (const auto& [k, v] : q.headers) size += k.size() + v.size() + 4;
        if (q.method.size() + q.target.size() + q.version.size() + 4 > l.request_line)
            return s->refuse(x, 414,
                             _f("the request line is longer than {} bytes (no address of these "
                                "pages is that long)",
                                l.request_line));
        if (size > l.headers)
            return s->refuse(x, 431, _f("the headers are larger than {} bytes", l.headers));
        const std::string length = q.header("Content-Length"),
                          chunked = q.header("Transfer-Encoding");
        if ((q.method == "GET" || q.method == "HEAD") &&
            (!chunked.empty() ||
             (!length.empty() && length.find_first_not_of('0') != std::string::npos)))
            return s->refuse(x, 400, _f("a {} request carries no body", q.method));
        if (!length.empty() &&
            (!digits(length) || length.size() > 9 || std::stoul(length) > l.body))
            return s->refuse(x, 413, _f("the request's body is larger than {} bytes", l.body));
        return MHD_YES;
    }
    if (*upload_size) {
        if (x->status) {  // refused already: the rest goes unread
            *upload_size = 0;
            return MHD_YES;
        }
        const std::size_t n = *upload_size;
        if (q.body.size() + n > l.body) {
            explicit_bzero(const_cast<char*>(upload), n);
            *upload_size = 0;
            return s->refuse(x, 413, _f("the request's body is larger than {} bytes", l.body));
        }
        q.body.append(upload, n);
        explicit_bzero(const_cast<char*>(upload), n);  // a form may hold a password
        *upload_size = 0;
        return MHD_YES;
    }
    if (x->status) return MHD_YES;  // answered already
    if (!x->dispatched) {
        x->dispatched = true;
        {
            std::lock_guard<std::mutex> lock(s->m);
            ++s->in_hand;
        }
        if (s->closing) return s->refuse(x, 503, _("the server is stopping"));
        std::string lane = s->h.lane ? s->h.lane(q) : "";
        s->aside(x, std::move(lane), [s, x] { s->respond(x); });
        return MHD_YES;
    }
    return x->answer ? s->queue(x) : MHD_YES;
}

}  // namespace

MHD_Result Server::Impl::queue(Exchange* x) {
    Response& a = *x->answer;
    x->status = a.status;
    MHD_Response* m =
        a.parts.empty()
            ? MHD_create_response_from_callback(a.body.size(), kBlock, read_whole, x, nullptr)
            : MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlock, read_parts, x, nullptr);
    if (!m) return MHD_NO;
    for (const auto& [k, v] : a.headers) MHD_add_response_header(m, k.c_str(), v.c_str());
    const MHD_Result ok = MHD_queue_response(x->c, static_cast<unsigned>(a.status), m);
    MHD_destroy_response(m);
    return ok;
}

Server::Server(const std::string& host, int port, const Limits& limits, const Tls* tls,
               Handler handler, std::function<void(const Ended&)> ended)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.limits = limits;
    s.h = std::move(handler);
    s.ended = std::move(ended);

    // The listening socket is made here, so that a name resolves as the operator expects and a
    // port in use says so.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int e = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0)
        throw std::runtime_error(_f("cannot listen on {}:{}: {}", host, port, gai_strerror(e)));
    int fd = -1, err = 0;
    bool v6 = false;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            err = errno;
            ::close(fd);
            fd = -1;
            continue;
        }
        v6 = a->ai_family == AF_INET6;
    }
    freeaddrinfo(found);
    if (fd < 0)
        throw std::runtime_error(_f("cannot listen on {}:{}: {}", host, port, std::strerror(err)));
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    s.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    if (s.h.bound) s.h.bound(s.port);
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (v6) flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> o = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&logged), &s},
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits.total, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_client, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&uri_logged), &s},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&completed), &s},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&as_sent), nullptr},
    };
    if (tls) {
        flags |= MHD_USE_TLS;
        s.cert = tls->cert;
        s.key = tls->key;
        o.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, s.cert.data()});
        o.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, s.key.data()});
    }
    o.push_back({MHD_OPTION_END, 0, nullptr});
    s.pool = std::make_unique<Pool>(limits.workers);
    s.d = MHD_start_daemon(flags, 0, nullptr, nullptr, &access, &s, MHD_OPTION_ARRAY, o.data(),
                           MHD_OPTION_END);
    if (!s.d) {
        ::close(fd);
        s.pool.reset();
        throw std::runtime_error(
            _f("cannot serve on {}:{}{}", host, s.port,
               s.start_log.empty() ? std::string() : " (" + s.start_log + ")"));
    }
    s.started = true;
}

Server::~Server() {
    stop();
}

int Server::port() const {
    return impl_->port;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.d || s.stopped) return;
    s.stopped = true;
    const MHD_socket listening = MHD_quiesce_daemon(s.d);
    if (listening != MHD_INVALID_SOCKET) ::close(listening);
    {
        std::unique_lock<std::mutex> lock(s.m);
        s.quiet.wait_for(lock, std::chrono::seconds(s.limits.grace_seconds),
                         [&s] { return s.in_hand == 0; });
    }
    s.closing = true;
    s.pool->close();  // every job resumes its connection: none is left suspended
    MHD_stop_daemon(s.d);
    s.d = nullptr;
    s.pool.reset();
}

}  // namespace liqcnv::cli::serve::http
