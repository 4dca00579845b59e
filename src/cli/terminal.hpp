// The host runtime of the liqcnv command: questions on the terminal, progress on stderr.
//
// The suite's host window asks its OK/No questions in message boxes and redraws its progress
// globals when the run asks; on a terminal the same happens in text. A question is asked on the
// terminal only when standard input is one; --yes and --no answer it beforehand, and with
// neither and no terminal the answer is No, so nothing is deleted unasked. A dry run asks
// nothing: it answers OK, since whatever the run deletes or writes is rolled back.
#pragma once

#include <chrono>
#include <string>

#include "liqcnv/host.hpp"

namespace liqcnv::cli {

// DryRun answers OK: the run is rolled back whatever it does.
enum class Answer { Ask, Ok, No, DryRun };

class TerminalHost : public Host {
  public:
    TerminalHost(Answer answer, bool quiet);

    bool ask(const std::string& caption, const std::string& text) override;
    void message(const std::string& caption, const std::string& text) override;
    void redisplay() override;
    void cursor(bool) override {}
    // No system clipboard here: the text is kept and shown with a fatal stop.
    void clipboard(const std::string& text) override { clipboard_ = text; }

    // Clears the updating progress line before other output.
    void end_progress();
    const std::string& clipboard_text() const { return clipboard_; }

  private:
    void show_progress(bool force);

    Answer answer_;
    bool quiet_;
    bool tty_in_, tty_err_;
    bool line_open_ = false;
    std::chrono::steady_clock::time_point last_;
    std::string clipboard_;
};

}  // namespace liqcnv::cli
