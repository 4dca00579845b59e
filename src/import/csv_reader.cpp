// CSV files as spreadsheets export them: RFC 4180 records (quoted fields may hold separators,
// quotes doubled and line breaks), separated by ',' or ';' (or a tab), in UTF-8 with or without
// its byte order mark, or in Latin-1 or Windows-1252 when the operator says so.
//
// The file is read in blocks and parsed byte by byte: a record's fields are kept up to the
// columns asked for and kCellBytes each, so a line of megabytes or a quote never closed costs
// no memory. Rows are numbered by the line their record starts on, as an editor shows it.
#include <fmt/format.h>
#include <sys/stat.h>
#include <utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import/reader.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::import {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// Windows-1252's characters for the bytes 0x80 to 0x9F (0: none).
constexpr char32_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

class CsvReader : public Reader {
  public:
    CsvReader(const Request& r, std::FILE* f) : r_(r), f_(f), buf_(kBlock, '\0') {}
    ~CsvReader() override { std::fclose(f_); }

    bool next(Row& row) override {
        for (;;) {
            if (!record(row)) return false;
            if (!row.blank()) return true;
        }
    }

    std::string column_label(std::size_t column) const override { return std::to_string(column); }

    // The separator: the one given, or the one the header line holds most of (outside quotes);
    // a header of one column is separated by ','. Called before the first record.
    void start() {
        fill();
        if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) {
            if (r_.encoding != Encoding::Utf8)
                throw FileError(1, _f_for(r_.person,
                                          "the file starts with the mark of a UTF-8 text: leave "
                                          "out --encoding"));
            at_ = 3;
        }
        sep_ = r_.delimiter;
        if (sep_) return;
        std::size_t comma = 0, semicolon = 0, tab = 0;
        bool quoted = false;
        for (std::size_t i = at_; i < end_; ++i) {
            const char ch = buf_[i];
            if (ch == '"') quoted = !quoted;
            if (quoted) continue;
            if (ch == '\n' || ch == '\r') break;
            comma += ch == ',';
            semicolon += ch == ';';
            tab += ch == '\t';
        }
        sep_ = semicolon > comma && semicolon >= tab ? ';' : tab > comma ? '\t' : ',';
    }
    char separator() const override { return sep_; }

  private:
    // Reads the next block; false at the end of the file.
    bool fill() {
        at_ = 0;
        end_ = std::fread(buf_.data(), 1, buf_.size(), f_);
        if (end_ == 0 && std::ferror(f_))
            throw FileError(line_,
                            _f_for(r_.person, "cannot read the file: {}", std::strerror(errno)));
        read_ += end_;
        if (read_ > r_.max_size)
            throw FileError(
                line_,
                _f_for(r_.person, "the file is larger than {} bytes (--max-size)", r_.max_size));
        return end_ > 0;
    }

    // Ends the field being read: kept when it is one of the columns asked for.
    void end_field(Row& row) {
        const std::size_t i = field_++;
        if (i < keep_) {
            if (row.cells.size() <= i) row.cells.resize(i + 1);
            Cell& c = row.cells[i];
            c.clear();
            c.text.swap(value_);
            c.too_long = too_long_;
            c.kind = Cell::Text;
            if (row.problem.empty()) decode(row, c.text);
        } else if (!value_.empty() && !row.extra) {
            row.extra = i + 1;
        }
        value_.clear();
        too_long_ = false;
    }

    // A field's bytes as UTF-8: checked when they are, converted from the encoding given.
    void decode(Row& row, std::string& text) {
        if (text.find('\0') != std::string::npos) {
            row.problem = _f_for(r_.person, "a NUL byte in field {}", field_);
            return;
        }
        if (r_.encoding == Encoding::Utf8) {
            for (std::size_t i = 0; i < text.size();) {
                const Utf8Char ch = utf8_char(text, i);
                // A value cut at kCellBytes may end inside a character: only its start is shown.
                if (ch.code_point < 0 && !(too_long_ && text.size() - i < 4)) {
                    row.problem = _f_for(r_.person,
                                         "field {} is not UTF-8 text (byte 0x{:02X}); --encoding "
                                         "latin1 or windows-1252 reads a file saved in those",
                                         field_, static_cast<unsigned char>(text[i]));
                    return;
                }
                i += ch.bytes;
            }
            return;
        }
        std::string out;
        out.reserve(text.size() + text.size() / 4);
        for (unsigned char b : text) {
            char32_t cp = b;
            if (b >= 0x80 && b < 0xA0) {
                if (r_.encoding == Encoding::Latin1) {
                    row.problem = _f_for(r_.person,
                                         "field {} holds the byte 0x{:02X}, a control character "
                                         "in latin1: the file may be windows-1252 (--encoding "
                                         "windows-1252)",
                                         field_, b);
                    return;
                }
                cp = kCp1252[b - 0x80];
                if (!cp) {
                    row.problem = _f_for(r_.person,
                                         "field {} holds the byte 0x{:02X}, which is no character "
                                         "of windows-1252",
                                         field_, b);
                    return;
                }
            }
            utf8::append(static_cast<uint32_t>(cp), std::back_inserter(out));
        }
        text.swap(out);
    }

    void take(char ch) {
        if (value_.size() < kCellBytes)
            value_.push_back(ch);
        else
            too_long_ = true;
    }

    // The next record into `row`; false at the end of the file.
    bool record(Row& row) {
        if (done_) return false;
        row.number = line_;
        row.fields = 0;
        row.extra = 0;
        row.problem.clear();
        for (Cell& c : row.cells) c.clear();
        field_ = 0;
        value_.clear();
        too_long_ = false;
        enum { Start, Plain, Quoted, QuoteSeen } state = Start;
        int64_t opened = 0;  // the line a quoted field opened on
        bool any = false;
        for (;;) {
            if (at_ == end_ && !fill()) {
                if (state == Quoted)
                    throw FileError(
                        opened,
                        _f_for(r_.person, "a quote opened on line {} is never closed", opened));
                done_ = true;
                if (!any) return false;
                end_field(row);
                row.fields = field_;
                return true;
            }
            const char ch = buf_[at_++];
            any = true;
            switch (state) {
                case Quoted:
                    if (ch == '"') {
                        state = QuoteSeen;
                    } else {
                        if (ch == '\n') ++line_;
                        take(ch);
                    }
                    continue;
                case QuoteSeen:
                    if (ch == '"') {
                        take('"');
                        state = Quoted;
                        continue;
                    }
                    if (ch != sep_ && ch != '\n' && ch != '\r') {
                        if (row.problem.empty())
                            row.problem = _f_for(
                                r_.person, "text after the closing quote of field {}", field_ + 1);
                        take(ch);
                        state = Plain;
                        continue;
                    }
                    break;
                case Start:
                    if (ch == '"') {
                        state = Quoted;
                        opened = line_;
                        continue;
                    }
                    break;
                case Plain:
                    break;
            }
            if (ch == sep_) {
                end_field(row);
                state = Start;
            } else if (ch == '\n' || ch == '\r') {
                if (ch == '\r') {
                    if (at_ == end_) fill();
                    if (at_ < end_ && buf_[at_] == '\n') ++at_;
                }
                ++line_;
                end_field(row);
                row.fields = field_;
                return true;
            } else {
                take(ch);
                state = Plain;
            }
        }
    }

    const Request& r_;
    std::FILE* f_;
    std::string buf_;
    std::size_t at_ = 0, end_ = 0;
    uint64_t read_ = 0;
    int64_t line_ = 1;
    bool done_ = false;
    char sep_ = ',';
    std::size_t field_ = 0;  // fields of the record ended so far
    std::string value_;      // the field being read
    bool too_long_ = false;
};

}  // namespace

std::unique_ptr<Reader> open_csv(const Request& r) {
    std::FILE* f = std::fopen(r.file.c_str(), "rb");
    if (!f) throw FileError(0, _f_for(r.person, "cannot open the file: {}", std::strerror(errno)));
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        throw FileError(0, _f_for(r.person, "it is a folder, not a file"));
    }
    auto reader = std::make_unique<CsvReader>(r, f);
    reader->start();
    return reader;
}

}  // namespace liqcnv::import
