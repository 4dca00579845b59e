// The masking of a database URL's secrets, for every message and trace that names the
// database: the password of its user information and of its `password=` parameters.
#include <string>

#include "liqcnv/db.hpp"

namespace liqcnv::db {

namespace {

// The secret parts of a URI's user information (scheme://user:password@host): the password,
// which runs from the user's ":" to the last "@" of the URI, since a password may hold an
// unencoded "@" (an "@" further on, in the options, masks more than needed, never less); and
// what follows the first "@" of it, which libpq, stopping at that "@", takes for the start of
// the host name and quotes in its messages as "tail@host". Without a ":" a user information
// with an "@" is masked whole.
struct UserInfo {
    std::size_t from = 0, to = 0;  // the masked span of the URI
    std::string secret, tail;
};

bool user_info(const std::string& url, UserInfo* u) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::size_t start = scheme + 3;
    auto at = url.rfind('@');
    if (at == std::string::npos || at < start) return false;
    std::string info = url.substr(start, at - start);
    auto colon = info.find(':');
    auto first_at = info.find('@');
    if (colon != std::string::npos && (first_at == std::string::npos || colon < first_at)) {
        u->from = start + colon + 1;
    } else if (first_at != std::string::npos) {
        u->from = start;
    } else {
        return false;  // a user name only
    }
    u->to = at;
    u->secret = url.substr(u->from, u->to - u->from);
    if (first_at != std::string::npos) u->tail = info.substr(first_at + 1);
    return !u->secret.empty();
}

void replace_all(std::string& s, const std::string& what, const std::string& by) {
    if (what.empty()) return;
    for (std::size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += by.size())
        s.replace(p, what.size(), by);
}

void mask_password_parameters(std::string& r) {
    for (std::size_t p = 0; (p = r.find("password=", p)) != std::string::npos;) {
        std::size_t s = p + 9, e = r.find_first_of("& ", s);
        r.replace(s, (e == std::string::npos ? r.size() : e) - s, "***");
        p = s;
    }
}

}  // namespace

std::string redact(const std::string& url) {
    std::string r = url;
    UserInfo u;
    if (user_info(url, &u)) r.replace(u.from, u.to - u.from, "***");
    mask_password_parameters(r);
    return r;
}

std::string redact(const std::string& text, const std::string& url) {
    std::string r = text;
    replace_all(r, url, redact(url));
    UserInfo u;
    if (user_info(url, &u) && !u.tail.empty()) {
        // Only where it cannot be an ordinary word of the message.
        replace_all(r, u.secret, "***");
        replace_all(r, u.tail + "@", "***@");
    }
    mask_password_parameters(r);
    return r;
}

}  // namespace liqcnv::db
