// The HTTP server under `liqcnv serve`: libmicrohttpd's event loop (epoll, one thread) holds
// every connection, idle, slow or busy, without a thread of its own, and hands each complete
// request to a bounded pool of workers; a page made of parts is made part by part on the workers
// while it is sent, its connection set aside (suspended) meanwhile. So a thousand connections
// that send nothing, or a header byte a second, cost a socket and a little memory each and keep
// no reader waiting. The limits each connection meets are Limits'; what a request over one gets
// is the `refuse` of the Handler (the pages' look), or the library's own short answer where the
// request is too large to be read at all. TLS is the library's (GnuTLS).
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace liqcnv::cli::serve::http {

struct Limits {
    unsigned idle_seconds = 10;           // a connection that sends or takes nothing is closed
    std::size_t request_line = 8 * 1024;  // 414 beyond
    std::size_t headers = 16 * 1024;      // 431 beyond
    std::size_t body = 4 * 1024;          // a form's (the sign-in): 413 beyond
    unsigned per_client = 32;             // connections of one client address (0: any)
    unsigned total = 2048;                // connections in all
    unsigned workers = 8;                 // threads that make pages
    unsigned grace_seconds = 10;          // a stop waits this long for the pages in hand
};

// A request as it arrived: nothing decoded.
struct Request {
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();                           // the body (a form, perhaps a password) is wiped
    std::string method, target, version;  // the target: path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string client;  // the peer's address
    std::string body;
    // The first header of that name (any case), "" when there is none; every one of them.
    std::string header(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
};

// What the server answers: a status, headers, and a body whole or made of parts (each made on a
// worker, in order, as the one before is sent; one that throws cuts the page short, the
// connection closed). `user` names who asked, for the access log ("" when no one signed in).
struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::function<std::string()>> parts;
    std::string user;
};

struct Handler {
    // The lane of a request, on the event loop (quick, nothing read): the requests of one lane
    // are answered one at a time, in order (a signed-in reader's, who has one database
    // connection); "" for none.
    std::function<std::string(const Request&)> lane;
    // The answer, on a worker; what it throws is answered by `refuse` with 500.
    std::function<Response(Request&)> respond;
    // The answer to a request refused before any page sees it (over a limit, a body on GET):
    // its status and why, in a sentence. On the event loop: quick.
    std::function<Response(const Request&, int status, const std::string& why)> refuse;
    // A part that threw while its page was being sent, with what it said.
    std::function<void(const std::string& what)> failed;
    // The port listened on, once bound and before any request can arrive.
    std::function<void(int port)> bound;
};

// One line of the access log, written once the request has ended (access_log.hpp).
struct Ended {
    std::string client, user, method, target, version;
    std::time_t at = 0;  // when its request line arrived
    int status = 0;      // 0: the library refused it before its headers were read whole
    unsigned long long bytes = 0;
    double milliseconds = 0;
};

// PEM texts of the certificate (chain) and its private key.
struct Tls {
    std::string cert, key;
};

class Server {
  public:
    // Binds to host:port (port 0 takes a free one) and starts; throws std::runtime_error
    // saying why when it cannot. `ended` is told of every request that reached the handler.
    Server(const std::string& host, int port, const Limits& limits, const Tls* tls, Handler handler,
           std::function<void(const Ended&)> ended);
    ~Server();  // stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const;
    // Stops listening, lets the pages in hand end (up to the grace), then closes every
    // connection; idle ones do not wait.
    void stop();
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Whether this build of the library speaks TLS.
bool tls_supported();

}  // namespace liqcnv::cli::serve::http
