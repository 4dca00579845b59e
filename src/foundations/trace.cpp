// Trace file writer. The file stays open for the process and is flushed at the end of a run,
// on a fatal stop and when the path changes.
#include "liqcnv/trace.hpp"

#include <cstdio>

#include "liqcnv/text.hpp"

namespace liqcnv::trace {

namespace {
std::string g_path = "RRU.txt";
std::FILE* g_file = nullptr;
int64_t g_warnings = 0;

std::FILE* file() {
    if (!g_file && !g_path.empty()) g_file = std::fopen(g_path.c_str(), "a");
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
    std::fwrite(out.data(), 1, out.size(), f);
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
    if (g_file) std::fflush(g_file);
}

void close() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

}  // namespace liqcnv::trace
