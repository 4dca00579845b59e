// Questions, messages and progress of the liqcnv command on the terminal.
#include "cli/terminal.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "liqcnv/globals.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// Plain progress lines when stderr is a log, not a terminal.
constexpr auto kLogEvery = std::chrono::seconds(5);
// Redraws of the updating line: the run asks for one per concept, far more than an eye reads.
constexpr auto kDrawEvery = std::chrono::milliseconds(100);

std::string clock_text(int64_t hundredths) {
    int64_t s = hundredths / 100;
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

bool is_ok(std::string reply) {
    reply = opt(trim(reply));
    return reply == "OK" || reply == "O" || reply == "Y" || reply == "YES" || reply == "S" ||
           reply == "SI";
}

}  // namespace

TerminalHost::TerminalHost(Answer answer, bool quiet)
    : answer_(answer),
      quiet_(quiet),
      tty_in_(::isatty(STDIN_FILENO) != 0),
      tty_err_(::isatty(STDERR_FILENO) != 0),
      last_() {}

bool TerminalHost::ask(const std::string& caption, const std::string& text) {
    end_progress();
    // An answer given beforehand is shown with the question, so a log tells why a run went on
    // or stopped. The question is the run's own text, in every language; the answer is ours.
    const char* given = answer_ == Answer::Ok ? _(" -> OK (--yes)")
                        : answer_ == Answer::DryRun
                            ? _(" -> OK (--dry-run: rolled back at the end)")
                        : answer_ == Answer::No ? _(" -> No (--no)")
                        : !tty_in_              ? _(" -> No (no terminal to ask; --yes answers OK)")
                                                : nullptr;
    if (given) {
        if (!quiet_) std::fprintf(stderr, "%s: %s%s\n", caption.c_str(), text.c_str(), given);
        return answer_ == Answer::Ok || answer_ == Answer::DryRun;
    }
    std::fprintf(stderr, "%s: %s %s ", caption.c_str(), text.c_str(), _("[OK/No]"));
    std::fflush(stderr);
    std::string reply;
    if (!std::getline(std::cin, reply)) return false;
    return is_ok(reply);
}

void TerminalHost::message(const std::string& caption, const std::string& text) {
    end_progress();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void TerminalHost::redisplay() {
    if (quiet_) return;
    show_progress(false);
}

void TerminalHost::show_progress(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < (tty_err_ ? std::chrono::steady_clock::duration(kDrawEvery)
                                          : std::chrono::steady_clock::duration(kLogEvery)))
        return;
    last_ = now;
    std::string line = GLO.NMBEMP.str();
    if (GLO.HORAS > 0) {
        line += fmt::format("  {}/{}  {}.{}%", static_cast<int64_t>(GLO.VALORES),
                            static_cast<int64_t>(GLO.HORAS), GLO.TREG / 10, GLO.TREG % 10);
        if (GLO.NUMERO > GLO.HRATTL && GLO.HRATTL > 0)
            line += _f("  left {}", clock_text(GLO.NUMERO - GLO.HRATTL));
    }
    if (tty_err_) {
        // One line redrawn in place, cut to a common terminal width.
        std::fprintf(stderr, "\r\033[K%s", std::string(cut(line, 79)).c_str());
        line_open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", _f("progress: {}", line).c_str());
    }
    std::fflush(stderr);
}

void TerminalHost::end_progress() {
    if (!line_open_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    line_open_ = false;
}

}  // namespace liqcnv::cli
