// Plain-socket clients of `liqcnv serve`.
#include "clients/clients.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace liqcnv::bench {

namespace {

// A TCP connection to 127.0.0.1:port from `from`; -1 when it cannot be made.
int connect_from(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Got exchange(int port, const std::string& request, const std::string& from, double timeout,
             double pause) {
    Got g;
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = connect_from(port, from);
    if (fd < 0) return g;
    std::string in;
    const std::size_t half = pause > 0 ? request.size() / 2 : request.size();
    bool sent = send_all(fd, request.substr(0, half));
    if (sent && half < request.size()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        sent = send_all(fd, request.substr(half));
    }
    // A server that answers before it has read everything may close on the rest: what it sent
    // is read all the same.
    char buf[65536];
    for (;;) {
        const double left =
            timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    g.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return g;
    g.status = std::atoi(in.c_str() + 9);
    g.head = in.substr(0, end);
    g.body = in.substr(end + 4);
    return g;
}

Got get(int port, const std::string& path, const std::vector<std::string>& headers,
        const std::string& from, double timeout) {
    std::string ask =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& h : headers) ask += h + "\r\n";
    return exchange(port, ask + "\r\n", from, timeout);
}

struct Crowd::Impl {
    std::vector<int> idle, slow;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread dribbler;
};

Crowd::Crowd(int port, int idle, int slow, int per_address, int first)
    : impl_(std::make_unique<Impl>()) {
    Impl& c = *impl_;
    int n = 0;
    auto next_from = [&] { return "127.0.0." + std::to_string(first + n++ / per_address); };
    for (int i = 0; i < idle; ++i) {
        const int fd = connect_from(port, next_from());
        if (fd < 0)
            throw std::runtime_error(std::string("an idle connection: ") + std::strerror(errno));
        c.idle.push_back(fd);
    }
    n = (n + per_address - 1) / per_address *
        per_address;  // the slow ones from addresses of their own
    for (int i = 0; i < slow; ++i) {
        const int fd = connect_from(port, next_from());
        if (fd < 0)
            throw std::runtime_error(std::string("a slow connection: ") + std::strerror(errno));
        send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        c.slow.push_back(fd);
    }
    c.dribbler = std::thread([&c] {
        std::unique_lock<std::mutex> lock(c.m);
        while (!c.cv.wait_for(lock, std::chrono::seconds(1), [&c] { return c.done; }))
            for (int fd : c.slow) send_all(fd, "x");
    });
}

Crowd::~Crowd() {
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        impl_->done = true;
    }
    impl_->cv.notify_all();
    impl_->dribbler.join();
    for (int fd : impl_->idle) ::close(fd);
    for (int fd : impl_->slow) ::close(fd);
}

int Crowd::open() const {
    int n = 0;
    std::lock_guard<std::mutex> lock(impl_->m);
    for (const auto* group : {&impl_->idle, &impl_->slow})
        for (int fd : *group) {
            pollfd p{fd, POLLIN, 0};
            char b;
            // Readable with nothing to read is a connection the server closed.
            if (::poll(&p, 1, 0) == 0 || (::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0)) ++n;
        }
    return n;
}

long allow_files(long n) {
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    if (l.rlim_cur != RLIM_INFINITY && static_cast<long>(l.rlim_cur) < n) {
        l.rlim_cur = l.rlim_max == RLIM_INFINITY || static_cast<long>(l.rlim_max) > n
                         ? static_cast<rlim_t>(n)
                         : l.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &l);
        ::getrlimit(RLIMIT_NOFILE, &l);
    }
    return l.rlim_cur == RLIM_INFINITY ? n : static_cast<long>(l.rlim_cur);
}

}  // namespace liqcnv::bench
