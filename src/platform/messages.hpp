// The messages of liqcnv in the reader's language: GNU gettext's catalog "liqcnv" (po/es.po,
// compiled by msgfmt at build time), looked up by libc at run time.
//
// A message is its English text marked where it is written: _("...") for a plain text,
// _f("... {} ...", args) for one formatted with fmt, _n / _nf for one whose words follow a
// count, _f_for(person, ...) for one that programs read too (in English), N_("...") for a text
// kept in a table and translated where it is shown (an explanation's figure names too; its
// reasons and outcomes are explain::words, src/foundations/recorder.hpp). scripts/messages.sh
// collects exactly these (docs/messages.md). Nothing here is called in the run's own path: the
// system's own texts (the run's prompts, progress words and trace lines) are never translated.
// A host that binds no catalog, or runs in the C locale, gets the English texts.
#pragma once

#include <fmt/format.h>
#include <libintl.h>

#include <string>

namespace liqcnv {

inline constexpr const char* kTextDomain = "liqcnv";

// The message in the language of the catalog in use; msgid itself where there is none.
inline const char* tr(const char* msgid) {
    return dgettext(kTextDomain, msgid);
}
// The form of the message for a count n: `one` or `many` in English, the catalog's plural
// forms in its language.
inline const char* tr_n(const char* one, const char* many, unsigned long n) {
    return dngettext(kTextDomain, one, many, n);
}

namespace detail {
// fmt::vformat of the translated text, or of the English one when the translation's
// placeholders do not fit the arguments: a faulty catalog entry costs its language, never the
// message.
std::string format_translated(fmt::string_view english, const char* translated,
                              fmt::format_args args);
}  // namespace detail

// A formatted message: the English text is checked against its arguments at compile time, as
// fmt::format checks it. (The texts are literals, so their views end in a NUL.)
template <typename... A>
std::string _f(fmt::format_string<A...> msgid, A&&... args) {
    const fmt::string_view english = msgid;
    return detail::format_translated(english, tr(english.data()), fmt::make_format_args(args...));
}

// One message for both readers: _f for a person, the English text for a program (CSV, JSON).
template <typename... A>
std::string _f_for(bool person, fmt::format_string<A...> msgid, A&&... args) {
    const fmt::string_view english = msgid;
    return detail::format_translated(english, person ? tr(english.data()) : english.data(),
                                     fmt::make_format_args(args...));
}

// A formatted message whose words follow the count n (not itself an argument: pass it again
// when the text shows it).
template <typename... A>
std::string _nf(fmt::format_string<A...> one, fmt::format_string<A...> many, unsigned long n,
                A&&... args) {
    const fmt::string_view singular = one, plural = many;
    return detail::format_translated(n == 1 ? singular : plural,
                                     tr_n(singular.data(), plural.data(), n),
                                     fmt::make_format_args(args...));
}

}  // namespace liqcnv

#define _(msgid) ::liqcnv::tr(msgid)
#define _n(one, many, n) ::liqcnv::tr_n(one, many, n)
#define N_(msgid) msgid
