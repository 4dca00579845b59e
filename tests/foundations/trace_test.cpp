// The trace file: one record per line, cut at 1500 characters, unconditional lines counted.
#include "liqcnv/trace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace liqcnv;

namespace {
std::vector<std::string> read_lines(const std::string& p) {
    trace::flush();
    std::vector<std::string> r;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}
}  // namespace

TEST(Trace, RecordsAreCutAt1500AndAppended) {
    auto p = (std::filesystem::temp_directory_path() /
              ("liqcnv_trace_" + std::to_string(::getpid()) + ".txt"))
                 .string();
    std::filesystem::remove(p);
    trace::set_path(p);
    trace::reset_counts();
    trace::line(std::string(2000, 'x'));
    trace::line("two\nlines");
    trace::warn("warned");
    auto lines = read_lines(p);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(1500, 'x'));
    EXPECT_EQ(lines[1], "two lines");
    EXPECT_EQ(lines[2], "warned");
    EXPECT_EQ(trace::warnings(), 1);
    // A new path, and the old file is appended to when set again.
    trace::set_path(p);
    trace::line("again");
    EXPECT_EQ(read_lines(p).size(), 4u);
    trace::close();
    std::filesystem::remove(p);
}
