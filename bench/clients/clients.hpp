// Clients of `liqcnv serve` for measuring it and for its tests: a plain GET over a socket of
// its own, and a crowd of connections that hold the server's sockets and ask nothing (idle) or
// send their headers a byte a second (slowloris), what a server that gives each connection a
// thread cannot survive. Plain sockets, no HTTP library: what is measured is the server's.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace liqcnv::bench {

// What a GET got: the status (0 when no answer came), the headers as sent, the body.
struct Got {
    int status = 0;
    std::string head, body;
    double seconds = 0;
};

// Sends `request` as it stands (bytes, nothing added) from the loopback address `from` and
// reads until the server closes or `timeout` seconds pass; a `pause` of seconds between its
// halves (a slow client). What a hostile client sends.
Got exchange(int port, const std::string& request, const std::string& from = "127.0.0.1",
             double timeout = 30, double pause = 0);

// GET `path` from 127.0.0.1:port as HTTP/1.0 (the server closes once the body is sent), with
// `headers` ("Name: value" each) added, from the loopback address `from`; gives up after
// `timeout` seconds.
Got get(int port, const std::string& path, const std::vector<std::string>& headers = {},
        const std::string& from = "127.0.0.1", double timeout = 120);

// Connections to 127.0.0.1:port held open until the crowd goes: `idle` that send nothing and
// `slow` that send a request line and then one byte of a header a second, each group spread over
// the loopback addresses 127.0.0.F, 127.0.0.F+1, ... (F is `first`) `per_address` connections
// to an address (a server's limit per client is on the address). Throws std::runtime_error
// when a connection cannot be made.
class Crowd {
  public:
    Crowd(int port, int idle, int slow, int per_address, int first = 2);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;
    // How many of the crowd's connections the server still holds open.
    int open() const;
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Raises this process's soft limit of open files to `n` at least (as far as the hard limit
// allows); the limit after.
long allow_files(long n);

}  // namespace liqcnv::bench
