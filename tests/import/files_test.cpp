// What the import reads from the files clients send, on both backends: the same novelty from
// every form a spreadsheet or a program writes it in, and each way a cell, a header or a row can
// be wrong, every one an error line naming the file, the row and the column, nothing written.
#include "import_fixture.hpp"
#include "utf8_edges.hpp"

namespace liqcnv::test {
namespace {

// Feeds the import one file at a time, hand-written CSV text or a workbook the fixture makes, and
// compares the outcome with literal text. A good file is judged by reading its row back through
// `novelty`, a bad one by its joined error lines and by the count of rows left in NVNV. The tests
// share the seeded references and the NVNV table, so a loop that stores the same key again must
// empty the table first. Most CSV bodies below are written in this header's column order, so a
// change here shifts their fields.
const std::string kHeader =
    "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,VALOR,HORAS,F_P_LIQ,DETALLE";
// What `novelty` gives for the common row, its columns joined by '|' without the key. It ends in a
// separator so that a case can append its own DETALLE: with "x" the whole text ends in
// "2024-01-31|x".
const std::string kExpected = "C1|2024|01|01|E1|A01|1234.5|2|2024-01-31|";

// Adds nothing to `Import`; a class of its own gives these tests a suite name, which the macro at
// the end instantiates.
class Files : public Import {};

// A file in each form, and the novelty N1 it must give (kExpected, then its DETALLE).
struct Good {
    const char* name;
    // Takes the fixture as an argument and runs inside the loop, so each file is made just before
    // it is loaded.
    std::function<std::string(Files&)> make;
    // Adjusts the request before the load, here the encoding; left empty where the defaults must
    // do.
    std::function<void(import::Request&)> set;
    std::string detalle;
    // Replaced by the cases whose workbook holds other values than the common row, such as HORAS 1
    // or no VALOR.
    std::string expected = kExpected;
    // The data rows the import must count. A value of 2 also makes the loop look for a second
    // novelty, N2.
    int64_t rows = 1;
};

TEST_P(Files, EveryFormOfTheSameNoveltyReadsTheSame) {
    // Ends in a comma, so what a case appends becomes DETALLE, the eleventh field.
    const std::string row = "N1,C1,2024,01,01,E1,A01,1234.5,2,2024-01-31,";
    const std::vector<Good> cases = {
        {"comma", [&](Files& t) { return t.file("a.csv", kHeader + "\n" + row + "x\n"); }, {}, "x"},
        {"bom, CRLF, no last line end",
         [&](Files& t) { return t.file("b.csv", "\xEF\xBB\xBF" + kHeader + "\r\n" + row + "x"); },
         {},
         "x"},
        {"quoted: separator, quote and line break",
         [&](Files& t) { return t.file("c.csv", kHeader + "\n" + row + "\"a, \"\"b\"\"\nc\"\n"); },
         {},
         "a, \"b\"\nc"},
        {"semicolon, decimal comma, thousands",
         [&](Files& t) {
             // With ';' as the separator the point groups thousands and the comma marks decimals:
             // 1.234,50 must be stored as 1234.5. The comma in "a,b" is then plain text, and month
             // and period 1 must come back as 01.
             return t.file("d.csv",
                           "NVNVCNS;CONVENIO;ANO;MES;PERIODO;EMPLEADO;CONCEPTO;VALOR;HORAS;F_P_LIQ;"
                           "DETALLE\nN1;C1;2024;1;1;E1;A01;1.234,50;2;2024-01-31;a,b\n");
         },
         {},
         "a,b"},
        {"tab",
         [&](Files& t) {
             // Works on copies, and swapping every comma is right only because no field of this
             // row holds one as text.
             std::string h = kHeader, r = row + "y";
             std::replace(h.begin(), h.end(), ',', '\t');
             std::replace(r.begin(), r.end(), ',', '\t');
             return t.file("e.tsv", h + "\n" + r + "\n");
         },
         {},
         "y"},
        {"headers in any case, blanks around, columns in any order, one left out",
         [&](Files& t) {
             return t.file("f.csv",
                           " detalle ,nvnvcns,Convenio,ano,mes,periodo,empleado,concepto,valor,"
                           "horas,f_p_liq\nz,N1,C1,2024,01,01,E1,A01,1234.5,2,2024-01-31\n");
         },
         {},
         "z"},
        {"latin1",
         [&](Files& t) {
             // The literal is split after \xD1 because a hex escape takes every hex digit that
             // follows it, and the "a" of "and" would be read as one. In latin1 the bytes 0xD1 and
             // 0xFA are Ñ and ú.
             return t.file("g.csv", kHeader + "\n" + row +
                                        "\xD1"
                                        "and\xFA\n");
         },
         [](import::Request& r) { r.encoding = import::Encoding::Latin1; }, "Ñandú"},
        {"windows-1252",
         [&](Files& t) { return t.file("h.csv", kHeader + "\n" + row + "\x80 5 \x96 ok\n"); },
         [](import::Request& r) { r.encoding = import::Encoding::Windows1252; }, "€ 5 – ok"},
        {"a workbook of openpyxl: shared strings, numbers, a date cell, blank rows",
         [&](Files& t) {
             // The empty array is a blank row between header and data; it must not be counted, so
             // the case keeps the default of one row read. Year, month and period are numbers
             // here, and the 1s must still be stored as 01.
             return t.made("openpyxl", "i.xlsx",
                           R"([["NVNVCNS","CONVENIO","ANO","MES","PERIODO","EMPLEADO","CONCEPTO",
                               "VALOR","HORAS","F_P_LIQ","DETALLE"], [],
                               ["N1","C1",2024,1,1,"E1","A01",1234.5,2,"date:2024-01-31","Ñandú"]])");
         },
         {},
         "Ñandú"},
        {"a workbook's own cells: inline text, cached formula values, a boolean, date styles",
         [&](Files& t) { return t.made("crafted", "j.xlsx"); },
         {},
         "línea\rdos",
         "C1|2024|01|01|E1|A01|1234.5|1|2024-01-31|",
         2},
        {"a workbook in the 1904 date system",
         [&](Files& t) { return t.made("date1904", "k.xlsx"); },
         {},
         "",
         "C1|2024|01|01|E1|A01|0|0|2024-01-31|"},
    };
    // The fatal assertions in this loop leave the whole test, so the first file that fails to load
    // also keeps the later cases from running.
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores the key N1 again; with the previous case's row still there the import
        // would refuse it as a key stored already.
        ASSERT_EQ(db::run(WDUM, Sql("DELETE FROM NVNV")), 0);
        const std::string path = c.make(*this);
        const import::Outcome out = load(path, "NVNV", c.set);
        ASSERT_TRUE(out.ok()) << joined(lines(out, "f"));
        EXPECT_EQ(novelty("N1"), c.expected + c.detalle);
        EXPECT_EQ(out.read, c.rows);
        // No row may be read and then dropped: the inserted count has to match the rows read.
        EXPECT_EQ(out.inserted, out.read);
        // A date cell of a format of its own, with a time of the day: the same day.
        if (c.rows == 2) {
            EXPECT_EQ(novelty("N2"), "C1|2024|01|01|E1|A01|0|0|2024-01-31|");
        }
    }
}

// A workbook whose shared strings do not fit the memory the reader keeps for them: they are
// read back from the temporary file, the last as well as the first.
TEST_P(Files, SharedStringsBeyondMemory) {
    // M1 and M2 have different employees, so a string read back from the wrong place would show in
    // the comparison.
    const import::Outcome out = load(made("manyshared", "many.xlsx"));
    ASSERT_TRUE(out.ok()) << joined(lines(out, "many.xlsx"));
    EXPECT_EQ(novelty("M1"), "C1|2024|01|01|E1|A01|0|0||");
    EXPECT_EQ(novelty("M2"), "C1|2024|01|01|E2|A01|0|0||");
}

// A text a spreadsheet turned into a number reads as the spreadsheet shows it; a one-digit month
// or period is padded, as --month 1 is.
TEST_P(Files, NumbersInTextColumnsAndShortPeriods) {
    // The employee's code is all digits, the kind of text a spreadsheet turns into a number. It
    // needs both its own row and its link to C1, or the reference checks would reject the file
    // before the conversion could be seen.
    seed::emp("1010123456");
    seed::empv("C1", "1010123456");
    // The key 77, the month and the employee are number cells, while the period is the text "1":
    // padding must work from either kind of cell.
    const std::string path =
        made("openpyxl", "n.xlsx",
             R"([["NVNVCNS","CONVENIO","ANO","MES","PERIODO","EMPLEADO","CONCEPTO","VALOR"],
            [77,"C1",2024,1,"1",1010123456,"A01",5]])");
    const import::Outcome out = load(path);
    ASSERT_TRUE(out.ok()) << joined(lines(out, "n.xlsx"));
    // The key is found as "77", with no decimals added. The file has no HORAS, F_P_LIQ or DETALLE,
    // which read back as 0, nothing and nothing, hence the "0||" at the end.
    EXPECT_EQ(novelty("77"), "C1|2024|01|01|1010123456|A01|5|0||");
}

// One faulty CSV file and a piece of the error output it must cause. The content comes from `body`
// or from `whole`, never from both.
struct Bad {
    const char* name;
    std::string body;      // rows under kHeader ("" for a file given whole in `whole`)
    std::string expected;  // one of the error lines, under the file name "f.csv"
    // Empty means that `body` is used under kHeader; a single space stands for a file of no bytes,
    // since the empty string is already taken; anything else is written as it is.
    std::string whole = "";
    std::function<void(import::Request&)> set = {};
};

// Each way a CSV file can be wrong: the line that says so, and nothing written.
TEST_P(Files, EachFaultIsAnErrorLineAndNothingIsWritten) {
    // Serves twice: its key OLD is what the stored-key case collides with, and it is the one row
    // that must remain after each case.
    seed::nvnv("OLD", "C1", "2024", "01", "01", "E1", "A01", 1);
    seed::emp("E3");  // of no convenio
    const std::string good = "N1,C1,2024,01,01,E1,A01,1,0,2024-01-31,\n";
    const std::vector<Bad> cases = {
        {"not a number", good + "N2,C1,2024,01,01,E1,A01,12abc,0,,\n",
         "f.csv:3:VALOR: '12abc' is not a number"},
        {"a decimal comma in a comma file", good + "N2,C1,2024,01,01,E1,A01,\"12,5\",0,,\n",
         "f.csv:3:VALOR: '12,5' is not a number"},
        {"no such day", good + "N2,C1,2024,01,01,E1,A01,1,0,2024-02-30,\n",
         "f.csv:3:F_P_LIQ: '2024-02-30' is not a date: write it as 2024-01-31 (a real day, from "
         "1801)"},
        {"a date written otherwise", good + "N2,C1,2024,01,01,E1,A01,1,0,31/01/2024,\n",
         "f.csv:3:F_P_LIQ: '31/01/2024' is not a date: write it as 2024-01-31 (a real day, from "
         "1801)"},
        {"wider than the column",
         good + "N2,C1,2024,01,01,E1,A01,1,0,," + std::string(121, 'a') + "\n",
         "f.csv:3:DETALLE: '" + std::string(40, 'a') +
             "'… (121 characters) has 121 characters; DETALLE holds 120 at the most"},
        {"wide in characters, not in bytes",
         good + "N2,C1,2024,01,01,E1,A01,1,0,," +
             [] {
                 // The string constructor that repeats a character takes a single char, and ñ is
                 // two bytes in UTF-8, so the text is built in a loop. It has 121 characters in
                 // 242 bytes, one character more than DETALLE holds.
                 std::string s;
                 for (int i = 0; i < 121; ++i) s += "ñ";
                 return s;
             }() +
             "\n",
         "f.csv:3:DETALLE: '"},
        {"a row of more fields", good + "N2,C1,2024,01,01,E1,A01,1,0,,GÓMEZ, ANA\n",
         "f.csv:3: the row has 12 fields; the header has 11"},
        {"a blank key", good + ",C1,2024,01,01,E1,A01,1,0,,\n",
         "f.csv:3:NVNVCNS: the key column NVNVCNS is blank"},
        {"a key twice in the file", good + "N1,C1,2024,01,01,E2,A01,1,0,,\n",
         "f.csv:3:NVNVCNS: the key NVNVCNS 'N1' is also the key of row 2"},
        {"a key stored already", good + "OLD,C1,2024,01,01,E1,A01,1,0,,\n",
         "f.csv:3:NVNVCNS: the key NVNVCNS 'OLD' is stored already in NVNV (--replace updates the "
         "stored rows)"},
        {"no such convenio", good + "N2,C9,2024,01,01,E1,A01,1,0,,\n",
         "f.csv:3:CONVENIO: convenio 'C9' does not exist (CNV)"},
        {"no such period", good + "N2,C1,2024,02,01,E1,A01,1,0,,\n",
         "f.csv:3:ANO,MES,PERIODO: convenio 'C1' has no period '2024'/'02'/'01' (CPV)"},
        {"no such concept of the convenio", good + "N2,C1,2024,01,01,E1,0100,1,0,,\n",
         "f.csv:3:CONCEPTO: convenio 'C1' has no concept '0100' (CPTV.CPTCNV)"},
        {"no such employee", good + "N2,C1,2024,01,01,E9,A01,1,0,,\n",
         "f.csv:3:EMPLEADO: employee 'E9' does not exist (EMP)"},
        {"an employee of no convenio's", good + "N2,C1,2024,01,01,E3,A01,1,0,,\n",
         "f.csv:3:EMPLEADO: convenio 'C1' has no employee 'E3' (EMPV)"},
        {"a third party's novelty of an unknown third party", "",
         "f.csv:2:EMPLEADO: third party 'T9' does not exist (PRO)",
         "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,TP_TERCERO,IDTERCERO\n"
         "N1,C1,2024,01,01,T9,A01,T,T1\n"},
        {"an unknown IDTERCERO", "", "f.csv:2:IDTERCERO: third party 'X' does not exist (PRO)",
         "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,IDTERCERO\n"
         "N1,C1,2024,01,01,E1,A01,X\n"},
        {"an unknown header", "",
         "f.csv:1:3: 'FOO' is not a column of NVNV; its columns are NVNVCNS, CONVENIO",
         "NVNVCNS,CONVENIO,FOO\nN1,C1,x\n"},
        {"a header twice", "",
         "f.csv:1:CONVENIO: the column CONVENIO is named twice, in columns 2 and 3",
         "NVNVCNS,CONVENIO,convenio\nN1,C1,C1\n"},
        {"no key column", "",
         "f.csv:1:NVNVCNS: the file has no column NVNVCNS, part of the key of NVNV",
         "CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO\nC1,2024,01,01,E1,A01\n"},
        {"no employee column", "",
         "f.csv:1:EMPLEADO: the file has no column EMPLEADO; the rows of NVNV need it (they refer "
         "to EMP)",
         "NVNVCNS,CONVENIO,ANO,MES,PERIODO,CONCEPTO\nN1,C1,2024,01,01,A01\n"},
        {"a value under no header", "", "f.csv:2:3: a value in column 3, which has no header",
         "NVNVCNS,CONVENIO,,ANO,MES,PERIODO,EMPLEADO,CONCEPTO\nN1,C1,x,2024,01,01,E1,A01\n"},
        {"a lone point with ';'", "",
         "f.csv:2:VALOR: '1.500' could have a decimal point or a thousands' one: in a file "
         "separated by ';' write the decimals with a comma (1234,5 or 1.234,0)",
         "NVNVCNS;CONVENIO;ANO;MES;PERIODO;EMPLEADO;CONCEPTO;VALOR\nN1;C1;2024;01;01;E1;A01;1."
         "500\n"},
        {"a whole number that is not", "", "f.csv:2:CNSEMPZ: '2.5' is not a whole number",
         "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,CNSEMPZ\nN1,C1,2024,01,01,E1,A01,2."
         "5\n"},
        {"out of a LONG's range", "",
         "f.csv:2:CNSEMPZ: '3000000000' is out of the range of CNSEMPZ: -2147483648 to 2147483647",
         "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,CNSEMPZ\nN1,C1,2024,01,01,E1,A01,"
         "3000000000\n"},
        {"text after a closing quote", good + "N2,\"C1\"x,2024,01,01,E1,A01,1,0,,\n",
         "f.csv:3: text after the closing quote of field 2"},
        {"not UTF-8", good + "N2,C1,2024,01,01,E1,A01,1,0,,\xD1\n",
         "f.csv:3: field 11 is not UTF-8 text (byte 0xD1); --encoding latin1 or windows-1252 reads "
         "a file saved in those"},
        {"a control byte of latin1", good + "N2,C1,2024,01,01,E1,A01,1,0,,\x96\n",
         "f.csv:3: field 11 holds the byte 0x96, a control character in latin1: the file may be "
         "windows-1252 (--encoding windows-1252)",
         "", [](import::Request& r) { r.encoding = import::Encoding::Latin1; }},
        {"a NUL byte", good + std::string("N2,C1,2024,01,01,E1,A01,1,0,,a\0b\n", 32),
         "f.csv:3: a NUL byte in field 11"},
        {"an empty file", "", "f.csv: the file is empty: it has no header row", " "},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // The test for the space must come before the last branch, or the empty-file case would
        // write a file holding one blank.
        const std::string path = file("f.csv", c.whole.empty()  ? kHeader + "\n" + c.body
                                               : c.whole == " " ? ""
                                                                : c.whole);
        const import::Outcome out = load(path, "NVNV", c.set);
        EXPECT_FALSE(out.ok());
        const std::string all = joined(lines(out, "f.csv"));
        // Looks for a piece of the output, so a case may give only the start of a long message and
        // other error lines may stand beside it.
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
        // The table is not emptied between cases: since nothing may be written, the count stays at
        // the OLD row. A case that did write would also upset the counts after it.
        EXPECT_EQ(rows("NVNV"), 1) << "the stored row alone";
    }
}

// Every place that reads UTF-8 is tested on the one table of edges: a CSV field takes each
// well-formed sequence as it is and refuses each ill-formed one, naming its byte.
TEST_P(Files, TheEdgesOfUtf8) {
    // Each sequence is set between "a" and "z", so one that breaks off early is followed by an
    // ordinary letter rather than by the end of the field.
    for (const Utf8Edge& e : utf8_edges()) {
        SCOPED_TRACE(percent_encoded(e.bytes));
        // The well-formed sequences store N1, which would make the next load fail for its key and
        // not for its bytes.
        ASSERT_EQ(db::run(WDUM, Sql("DELETE FROM NVNV")), 0);
        const import::Outcome out =
            load(file("u.csv", kHeader + "\nN1,C1,2024,01,01,E1,A01,1,0,,a" + e.bytes + "z\n"));
        // Checks both directions: a good sequence that is refused fails here just as a bad one
        // that is accepted.
        EXPECT_EQ(out.ok(), e.well_formed) << joined(lines(out, "u.csv"));
        if (e.well_formed) {
            EXPECT_EQ(novelty("N1"), "C1|2024|01|01|E1|A01|1|0||a" + e.bytes + "z");
        } else {
            // A bad sequence must give one error for its field, not one for each byte. The check
            // is fatal because the next line reads the first element.
            ASSERT_EQ(out.problems.size(), 1u);
            // Finding the text at position 0 means the message starts with it. The expected text
            // stops after "0x" because the byte named differs from edge to edge.
            EXPECT_EQ(out.problems[0].message.rfind("field 11 is not UTF-8 text (byte 0x", 0), 0u)
                << out.problems[0].message;
        }
    }
}

// A row with several faults shows each, and the references of its good columns are checked
// still: an operator mends a file in one round.
TEST_P(Files, AllTheFaultsOfARowAreShown) {
    // The comparison is of the whole output, so order counts: first the values that cannot be
    // read, in column order, then the reference that does not exist. EMPLEADO therefore comes last
    // although its column stands before VALOR.
    const std::string path = file("f.csv", kHeader + "\nN1,C1,2024,01,01,E9,A01,x,y,2024-13-01,\n");
    const import::Outcome out = load(path);
    EXPECT_EQ(joined(lines(out, "f.csv")),
              "f.csv:2:VALOR: 'x' is not a number\n"
              "f.csv:2:HORAS: 'y' is not a number\n"
              "f.csv:2:F_P_LIQ: '2024-13-01' is not a date: write it as 2024-01-31 (a real day, "
              "from 1801)\n"
              "f.csv:2:EMPLEADO: employee 'E9' does not exist (EMP)\n");
}

// The cells of a workbook that hold no value of their column.
TEST_P(Files, WorkbookCellsThatAreNoValue) {
    // One workbook whose second row has the cells A2 to G2 from `base` and one more cell that is
    // at fault.
    struct Case {
        const char* name;
        std::string cells;  // of row 2, besides a good key and references
        std::string expected;
    };
    // Fills the key and the references with valid inline text, so the added cell is the only
    // fault. Cells are placed by their reference: H2 falls under VALOR and J2 under F_P_LIQ, as
    // the expected messages show.
    const std::string base =
        R"(<c r="A2" t="inlineStr"><is><t>N1</t></is></c><c r="B2" t="inlineStr"><is><t>C1</t></is></c>)"
        R"(<c r="C2" t="inlineStr"><is><t>2024</t></is></c><c r="D2" t="inlineStr"><is><t>01</t></is></c>)"
        R"(<c r="E2" t="inlineStr"><is><t>01</t></is></c><c r="F2" t="inlineStr"><is><t>E1</t></is></c>)"
        R"(<c r="G2" t="inlineStr"><is><t>A01</t></is></c>)";
    // The attribute s="1" is what makes a number a date cell. The same 45322, the serial of
    // 2024-01-31, is refused in F_P_LIQ without that style and in VALOR with it. Serial 60 is the
    // leap day that the 1900 date system counts though that year had none.
    const std::vector<Case> cases = {
        {"a formula without its value", R"(<c r="H2"><f>SUM(A1:A9)</f></c>)",
         "x.xlsx:2:VALOR: a formula without a computed value: open the file in a spreadsheet and "
         "save it again"},
        {"an error value", R"(<c r="H2" t="e"><f>1/0</f><v>#DIV/0!</v></c>)",
         "x.xlsx:2:VALOR: the cell holds the spreadsheet's error '#DIV/0!'"},
        {"a number in a date column", R"(<c r="J2"><v>45322</v></c>)",
         "x.xlsx:2:F_P_LIQ: '45322' is a number, not a date: write the date as 2024-01-31, or "
         "format the cell as a date"},
        {"a date in a number column", R"(<c r="H2" s="1"><v>45322</v></c>)",
         "x.xlsx:2:VALOR: a date cell in the number column VALOR"},
        {"the day that never was", R"(<c r="J2" s="1"><v>60</v></c>)",
         "x.xlsx:2:F_P_LIQ: '60' is 29 February 1900, a day that never was"},
        {"a cell beyond the header", R"(<c r="Z2"><v>1</v></c>)",
         "x.xlsx:2:Z: a value in column Z, which has no header"},
        {"a shared string the workbook lacks", R"(<c r="K2" t="s"><v>7</v></c>)",
         "x.xlsx:2: cell K2 names the shared string 7, which the workbook lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cells go to the workbook maker as a JSON array of one string; `dump` escapes the
        // quotes inside the XML.
        const std::string path =
            made("cells", "x.xlsx", nlohmann::json::array({base + c.cells}).dump());
        const import::Outcome out = load(path);
        EXPECT_FALSE(out.ok());
        const std::string all = joined(lines(out, "x.xlsx"));
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
        // Nothing is stored beforehand in this test, so the table must still be empty, unlike the
        // CSV faults, which leave one row.
        EXPECT_EQ(rows("NVNV"), 0);
    }
}

// More errors than are shown: the first hundred, in the file's order, then the count.
TEST_P(Files, TheFirstHundredErrorsThenACount) {
    std::string body = kHeader + "\n";
    // The row numbered i stands on line i + 2 of the file, after the header, and has exactly one
    // fault, the x in VALOR.
    for (int i = 0; i < 250; ++i) body += "N" + std::to_string(i) + ",C1,2024,01,01,E1,A01,x,0,,\n";
    const import::Outcome out = load(file("f.csv", body));
    // The count covers all the faults, while the list kept beside it stops at the limit.
    EXPECT_EQ(out.problem_count, 250);
    // Fatal, because `front` and `back` on an empty list are undefined.
    ASSERT_EQ(out.problems.size(), import::kShownProblems);
    EXPECT_EQ(out.problems.front().row, 2);
    // With the first error on row 2 and one error for each row, the hundredth is on row 101.
    EXPECT_EQ(out.problems.back().row, 101);
}

// Tests written with TEST_P run only through an instantiation of their suite, so this line has to
// name the fixture class used above.
LIQCNV_ON_BOTH_BACKENDS(Files);

}  // namespace
}  // namespace liqcnv::test
