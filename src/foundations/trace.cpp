// Trace file writer. The file stays open for the process and is flushed at the end of a run,
// on a fatal stop and when the path changes.
//
// The trace is the operator's only record of why a concept was not billed, so a line that
// cannot be written (a full disk, a file that cannot be opened) is a fatal stop: the run is
// rolled back rather than done with its warnings lost. Lines are buffered, so the failure may
// surface at a later line or at the flush that ends the run, before it commits.
#include "liqcnv/trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "liqcnv/fatal.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv::trace {

namespace {
std::string g_path = "RRU.txt";
std::FILE* g_file = nullptr;
int64_t g_warnings = 0;

// Drops the file whose write failed (its buffered lines are lost with it, so a later flush
// does not fail on them again) and stops.
[[noreturn]] void failed(const char* what, int err) {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    STOP("cannot " + std::string(what) + " the trace file " + g_path + ": " + std::strerror(err));
}

std::FILE* file() {
    if (!g_file && !g_path.empty()) {
        g_file = std::fopen(g_path.c_str(), "a");
        if (!g_file) failed("open", errno);
    }
    return g_file;
}
}  // namespace

void set_path(const std::string& p) {
    close();
    g_path = p;
}

const std::string& path() {
    return g_path;
}

void line(std::string_view text) {
    std::FILE* f = file();
    if (!f) return;
    std::string_view rec = cut(text, kRecordWidth);
    // A record is one line: embedded line breaks would split it.
    std::string out(rec);
    for (auto& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    out += '\n';
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::ferror(f))
        failed("write", errno ? errno : EIO);
}

void warn(std::string_view text) {
    ++g_warnings;
    line(text);
}

int64_t warnings() {
    return g_warnings;
}
void reset_counts() {
    g_warnings = 0;
}

void flush() {
    errno = 0;
    if (g_file && std::fflush(g_file) != 0) failed("write", errno ? errno : EIO);
}

void close() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

}  // namespace liqcnv::trace
