// The access log's lines and where they go.
#include "serve/access_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/messages.hpp"
#include "serve/form.hpp"

namespace liqcnv::cli::serve {

namespace {

// Turns an ended request into one line of text and appends it to a file or stderr. access_line
// drops the token pairs from the target, cuts it and only then escapes it, so that the cut can't
// split an escape; the limit thus counts bytes before escaping, and each may grow to four.
// AccessLog keeps one stream and writes under a mutex, so lines from several threads stay whole.
constexpr std::size_t kLoggedTarget = 1024;

// A field as the log shows it: the bytes a reader of the line could take for something else
// (a blank too, so that each field stays one) written \xHH.
std::string escaped(std::string_view s) {
    std::string out;
    // Unsigned, so that byte 0xe9 compares as 233 and is written \xe9; a signed char would be
    // negative here.
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\')
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string or_dash(const std::string& s) {
    return s.empty() ? "-" : escaped(s);
}

// [31/Jan/2024:10:00:00 -0500]: English month names whatever the language, as log readers
// expect.
std::string clf_time(std::time_t at) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&at, &t);
    // In minutes: -18000 seconds gives -300, written -0500. The sign is printed apart from the
    // hours because an offset of -30 minutes has 0 hours and would lose it.
    const long off = t.tm_gmtoff / 60;
    return fmt::format("[{:02}/{}/{:04}:{:02}:{:02}:{:02} {}{:02}{:02}]", t.tm_mday,
                       months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                       off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
}

}  // namespace

std::string without_token(const std::string& target) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return target;
    std::string kept;
    for (const std::string_view pair : raw_pairs(std::string_view(target).substr(q + 1))) {
        std::string name;
        // A piece without "=" is all name. One whose name has a broken escape doesn't decode, so
        // it is kept as sent.
        if (percent_decoded(pair.substr(0, pair.find('=')), true, &name) && name == "token")
            continue;
        kept += (kept.empty() ? "" : "&") + std::string(pair);
    }
    return target.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

std::string access_line(const http::Ended& e) {
    std::string target = without_token(e.target);
    if (target.size() > kLoggedTarget) target = target.substr(0, kLoggedTarget) + "...";
    // A status of 0 means that no answer was queued before the request ended; it shows as "-".
    return fmt::format("{} - {} {} \"{} {} {}\" {} {} {}", or_dash(e.client), or_dash(e.user),
                       clf_time(e.at), or_dash(e.method), escaped(target), or_dash(e.version),
                       e.status ? std::to_string(e.status) : "-",
                       e.bytes ? std::to_string(e.bytes) : "-",
                       static_cast<long long>(std::llround(e.milliseconds)));
}

AccessLog::AccessLog(const std::string& path) {
    if (path.empty() || path == "-") {
        out_ = stderr;
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0 || !(out_ = ::fdopen(fd, "a"))) {
        // Read before close, which may change errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(_f("cannot open the access log {}: {}", path, why));
    }
    own_ = true;
}

AccessLog::~AccessLog() {
    // stderr is left open: own_ is set only after fdopen has succeeded.
    if (own_) std::fclose(out_);
}

void AccessLog::write(const http::Ended& e) {
    const std::string line = access_line(e) + "\n";
    std::lock_guard<std::mutex> lock(m_);
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

}  // namespace liqcnv::cli::serve
