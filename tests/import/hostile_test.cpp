// Files a careless or hostile sender makes, through the command on both backends: each a clear
// error naming the file (and the row where one is known), exit status 1, nothing written, and
// the command's memory bounded whatever the file holds.
#include <sys/stat.h>

#include "import_fixture.hpp"

namespace liqcnv::test {
namespace {

class Hostile : public Import {};

struct Case {
    const char* name;
    std::function<std::string(Hostile&)> make;
    std::string expected;   // a piece of the error, after the file's name
    std::string more = "";  // options
};

TEST_P(Hostile, EachIsAClearErrorNothingWrittenMemoryBounded) {
    const std::string header = "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,DETALLE\n";
    const std::vector<Case> cases = {
        {"a zip bomb", [](Hostile& t) { return t.made("bomb", "bomb.xlsx"); },
         ": the workbook inflates to more than 52428800 bytes (--max-size)", "--max-size 50M"},
        {"a part that inflates beyond its declared size",
         [](Hostile& t) { return t.made("liar", "liar.xlsx"); },
         ": the workbook is damaged or truncated (its part xl/worksheets/sheet1.xml)"},
        {"entity expansion", [](Hostile& t) { return t.made("laughs", "laughs.xlsx"); },
         ": the workbook's part xl/worksheets/sheet1.xml declares a document type or entities, "
         "which a workbook never does: refused"},
        {"an external entity", [](Hostile& t) { return t.made("external", "external.xlsx"); },
         ": the workbook's part xl/worksheets/sheet1.xml declares a document type"},
        {"an XLSX that is no zip",
         [](Hostile& t) { return t.file("notzip.xlsx", "NVNVCNS\nN1\n"); },
         ": not an XLSX workbook: not a zip archive, or a truncated one"},
        {"a truncated workbook", [](Hostile& t) { return t.made("truncated", "cut.xlsx"); },
         ": not an XLSX workbook: not a zip archive, or a truncated one"},
        {"a damaged workbook", [](Hostile& t) { return t.made("corrupt", "bad.xlsx"); },
         "the workbook's part xl/worksheets/sheet1.xml is not well-formed XML"},
        {"10,000 columns (workbook)", [](Hostile& t) { return t.made("wide", "wide.xlsx"); },
         ":1: the header has more than 1024 columns"},
        {"10,000 columns (CSV)",
         [](Hostile& t) {
             std::string h;
             for (int i = 0; i < 10000; ++i) h += (i ? ",C" : "C") + std::to_string(i);
             return t.file("wide.csv", h + "\n" + h + "\n");
         },
         ":1: the header has more than 1024 columns"},
        {"a cell of 10 MB (CSV)",
         [&](Hostile& t) {
             return t.file("big.csv", header + "N1,C1,2024,01,01,E1,A01,\"" +
                                          std::string(10 << 20, 'x') + "\"\n");
         },
         ":2:DETALLE: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'… is longer than any value of "
         "DETALLE"},
        {"a cell of 10 MB (workbook)", [](Hostile& t) { return t.made("bigcell", "big.xlsx"); },
         ":2:DETALLE: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'… is longer than any value"},
        {"a shared string of 10 MB", [](Hostile& t) { return t.made("bigshared", "bigs.xlsx"); },
         ":2:NVNVCNS: 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy'… is longer than any value"},
        {"a line of 10 MB without quotes",
         [&](Hostile& t) {
             return t.file("line.csv",
                           header + "N1,C1,2024,01,01,E1,A01," + std::string(10 << 20, 'z') + "\n");
         },
         ":2:DETALLE: 'zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz'… is longer than any value"},
        {"NUL bytes",
         [&](Hostile& t) {
             return t.file("nul.csv", header + std::string("N1,C1,2024,01,01,E1,A01,a\0b\n", 29));
         },
         ":2: a NUL byte in field 8"},
        {"an unterminated quote",
         [&](Hostile& t) {
             std::string rest;
             for (int i = 0; i < 1000; ++i) rest += "N,C1,2024,01,01,E1,A01,x\n";
             return t.file("quote.csv", header + "N1,C1,2024,01,01,E1,A01,\"open\n" + rest);
         },
         ":2: a quote opened on line 2 is never closed"},
        {"random bytes",
         [](Hostile& t) {
             std::string junk;
             uint32_t x = 12345;
             for (int i = 0; i < 100000; ++i)
                 junk += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
             return t.file("junk.csv", junk);
         },
         ":1: "},
        {"an Excel 97 workbook",
         [](Hostile& t) {
             return t.file("old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest");
         },
         ": a workbook of Excel 97-2003 (.xls) is not read: save it as .xlsx or as CSV"},
        {"a CSV file beyond --max-size",
         [&](Hostile& t) {
             std::string rows;
             for (int i = 0; i < 2000; ++i)
                 rows += "N" + std::to_string(i) + ",C1,2024,01,01,E1,A01,x\n";
             return t.file("long.csv", header + rows);
         },
         ":1: the file is larger than 1024 bytes (--max-size)", "--max-size 1K"},
    };
    // The command's own memory, importing a small good file: what the hostile ones may add to it
    // is bounded (a build with sanitizers takes several times more of its own).
    long baseline = 0;
    const Result small = measured(
        import_args(file("small.csv", header + "N1,C1,2024,01,01,E1,A01,x\n"), "--dry-run"),
        &baseline);
    ASSERT_EQ(small.status, 0) << small.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(*this);
        long peak = 0;
        const Result r = measured(import_args(path, c.more), &peak);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(path + ":", 0), 0u) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_EQ(rows("NVNV"), 0);
        // A file's excess costs nothing: the readers keep a row, a block, 4 KB a value.
        EXPECT_LT(peak, baseline + 32 * 1024) << "KB, against " << baseline << " KB";
    }
}

// A workbook comes from a file: a pipe cannot be read as a zip. A CSV file can, as slowly as it
// arrives, its first bytes not lost to the look at its format.
TEST_P(Hostile, PipesAreReadAsTheyArrive) {
    const std::string fifo = dir_ + "/novedades.csv", pipe = dir_ + "/novedades.xlsx";
    std::filesystem::remove(fifo);
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::alarm(20);  // a reader that never came must not keep the test waiting
        std::FILE* f = std::fopen(fifo.c_str(), "w");
        std::fputs("NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,VALOR\n", f);
        std::fflush(f);
        ::usleep(300000);
        std::fputs("S1,C1,2024,01,01,E1,A01,5\n", f);
        std::fflush(f);
        ::usleep(300000);
        std::fputs("S2,C1,2024,01,01,E2,A01,6\n", f);
        std::fclose(f);
        ::_exit(0);
    }
    const Result r = liqcnv(import_args(fifo));
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows("NVNV"), 2);

    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Result x = liqcnv(import_args(pipe));
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find(pipe + ": a workbook is read from a file, not from a pipe or a folder"),
              std::string::npos)
        << x.err;
}

LIQCNV_ON_BOTH_BACKENDS(Hostile);

}  // namespace
}  // namespace liqcnv::test
