// The access log of `liqcnv serve`: one line a request in the Common Log Format with the time
// the request took appended,
//
//   127.0.0.1 - alice [31/Jan/2024:10:00:00 -0500] "GET /convenio/C1/2024/01/01 HTTP/1.1" 200 51234
//   87
//
// (client address, "-", who was signed in or "-", when the request line arrived, the request
// line, status, bytes of the body sent or "-", milliseconds). The target loses any token in its
// query; a byte that could break the line or fool a reader of it (a quote, a backslash, a
// blank, a control character, anything outside ASCII) is written \xHH, and a target over 1 KiB is
// cut.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "serve/http.hpp"

namespace liqcnv::cli::serve {

// The line of an ended request, without its newline.
std::string access_line(const http::Ended& e);

// The target with every `token` parameter of its query left out (a name decoded as the server
// decodes it: "%74oken" too), the rest as sent.
std::string without_token(const std::string& target);

class AccessLog {
  public:
    // stderr when `path` is empty; otherwise the file, appended to (created 0640). Throws
    // std::runtime_error when it cannot be opened.
    explicit AccessLog(const std::string& path);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;
    void write(const http::Ended& e);

  private:
    std::FILE* out_ = nullptr;
    bool own_ = false;
    std::mutex m_;
};

}  // namespace liqcnv::cli::serve
