// The host runtime as the module sees it: question and message boxes, redisplay of the
// progress globals, the cursor and the clipboard.
//
// The liqcnv command implements it for a person at a terminal; tests implement it with
// scripted answers. Without a host installed every question is answered No, so nothing is
// deleted unasked.
#pragma once

#include <string>

namespace liqcnv {

class Host {
  public:
    virtual ~Host() = default;
    // A question box with a question icon and the buttons OK and No: true for OK.
    virtual bool ask(const std::string& caption, const std::string& text) = 0;
    // A message box with an OK button.
    virtual void message(const std::string& caption, const std::string& text) = 0;
    // Redisplay of the host window: the progress globals changed.
    virtual void redisplay() = 0;
    // Wait (busy) or default cursor.
    virtual void cursor(bool busy) = 0;
    virtual void clipboard(const std::string& text) = 0;
};

// The installed host (a silent one that answers No when none is installed).
Host& host();
// Installs a host for this thread; nullptr restores the silent one. Returns the previous one.
Host* set_host(Host* h);

}  // namespace liqcnv
