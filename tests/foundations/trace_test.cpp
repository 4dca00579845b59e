// The trace file: one record per line, cut at 1500 characters, unconditional lines counted, a
// failed write a fatal stop.
#include "liqcnv/trace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "liqcnv/fatal.hpp"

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
    // The cut counts characters, not bytes.
    std::string enie;
    for (int i = 0; i < 2000; ++i) enie += "ñ";
    trace::line(enie);
    EXPECT_EQ(read_lines(p).back(), enie.substr(0, 1500 * 2));
    trace::close();
    std::filesystem::remove(p);
}

// A line that cannot be written is a fatal stop naming the file and the error, at the write or
// at the flush that ends a run (lines are buffered); a file that cannot be opened is one too.
TEST(Trace, AFailedWriteIsAFatalStop) {
    trace::set_path("/dev/full");
    try {
        for (int i = 0; i < 10000; ++i) trace::line("a warning the operator must read");
        trace::flush();
        FAIL() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write the trace file /dev/full: No space left on device");
    }
    trace::flush();  // the lost lines are not reported again
    trace::set_path("/no/such/dir/RRU.txt");
    EXPECT_THROW(trace::line("x"), FatalStop);
    trace::set_path("");
    trace::line("dropped: no file");
}
