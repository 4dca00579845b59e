// Random values, comparisons and clearing for the server's secrets.
#include "serve/secrets.hpp"

#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace liqcnv::cli::serve {

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        // A call may give fewer bytes than asked, so each turn asks for the rest; one interrupted
        // by a signal is simply repeated.
        const ssize_t n = ::getrandom(b.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the kernel gave no random bytes");
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes);
    for (unsigned char c : b) {
        // High half first: the byte 0x3f becomes "3f".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    explicit_bzero(b.data(), b.size());
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Unequal lengths already decide the answer, yet the loop still runs over all of `a`, with 0
    // for what `b` lacks. Two empty texts are equal, so a caller must refuse an empty secret
    // itself.
    unsigned char d = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        d |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return d == 0;
}

void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace liqcnv::cli::serve
