// XLSX workbooks, read as they are stored: a zip (minizip) of XML parts (expat), every part
// inflated and parsed in blocks, the sheet's rows handed over one at a time.
//
// The parts a sheet needs: the package's relations (where the workbook is), the workbook (its
// sheets, their order and the 1904 date system), the workbook's relations (where each sheet,
// the shared strings and the styles are), the styles (which cell formats are dates) and the
// shared strings. The shared strings are kept in memory up to kStringsInMemory and spilled to
// a temporary file beyond, so a workbook of a million distinct texts reads in flat memory.
//
// What a hostile workbook could do is refused before it costs: every part's inflated size
// counts against --max-size (a zip bomb stops there), a DOCTYPE or an entity declaration stops
// the parser (no entity is ever expanded), a zip of thousands of parts or a part that does not
// inflate is an error naming the file, and cells are kept up to kCellBytes.
#include <expat.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "import/reader.hpp"
#include "platform/messages.hpp"

namespace liqcnv::import {

namespace {

// Block size for inflating and parsing, 64 KiB. It has to stay small enough for the casts in
// Package::read (to unsigned) and Parser::feed (to int).
constexpr std::size_t kChunk = 1 << 16;
constexpr uint64_t kMaxEntries = 10000;
// Counts the bytes of the texts, 16 * 1048576 = 16777216. A total of exactly that many still stays
// in memory; the string that would pass it starts the spill.
constexpr std::size_t kStringsInMemory = std::size_t{16} << 20;

// The local part of an expat name "namespace|local" (or of a name without namespace).
std::string_view local(const XML_Char* name) {
    // The bar is the separator Parser gives to XML_ParserCreateNS, so the last one ends the
    // namespace. The result points into the parser's own name and must be copied if it is to
    // outlive the handler.
    std::string_view n(name);
    const auto bar = n.rfind('|');
    return bar == std::string_view::npos ? n : n.substr(bar + 1);
}

// The value of an attribute by its local name; nullptr when absent.
const XML_Char* attribute(const XML_Char** atts, std::string_view name) {
    // expat passes names and values alternately and ends the array with a null pointer, hence the
    // step of two. Comparing local parts lets "id" match the namespaced r:id of a sheet whatever
    // prefix the file chose.
    for (std::size_t i = 0; atts[i]; i += 2)
        if (local(atts[i]) == name) return atts[i + 1];
    return nullptr;
}

// OOXML writes characters XML cannot hold as _xHHHH_ (UTF-16 code units): "_x000D_" is a
// carriage return, "_x005F_" the underscore itself.
void unescape_ooxml(std::string& s) {
    // Most texts hold no escape, so they leave here without being copied.
    if (s.find("_x") == std::string::npos) return;
    // Reads one escape of exactly seven bytes at `at`: underscore, x, four hex digits, underscore.
    // The size test comes first, which keeps the indexing in range near the end of the string. `v`
    // is written on success alone.
    auto hex4 = [&](std::size_t at, char32_t* v) {
        if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
        char32_t r = 0;
        for (std::size_t k = at + 2; k < at + 6; ++k) {
            const char ch = s[k];
            const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
            if (d < 0) return false;
            r = r * 16 + static_cast<char32_t>(d);
        }
        *v = r;
        return true;
    };
    std::string out;
    // One pass from left to right, and what is decoded is not looked at again: "_x005F_x000D_"
    // gives "_" for the first seven bytes, then "x000D_" as plain text, so the result is the
    // literal "_x000D_" and not a carriage return.
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0, low = 0;
        if (!hex4(i, &cp)) {
            out += s[i++];
            continue;
        }
        i += 7;
        // A high surrogate followed by an escaped low one makes a single character: _xD83D_
        // _xDE00_ written together give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When the second
        // escape is no low surrogate it is not consumed here, and the next turn decodes it by
        // itself.
        if (cp >= 0xD800 && cp < 0xDC00 && hex4(i, &low) && low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A lone surrogate has no UTF-8 form and utf8::append would throw on it, so the
            // replacement character takes its place.
            cp = 0xFFFD;
        }
        utf8::append(static_cast<uint32_t>(cp), std::back_inserter(out));
    }
    s.swap(out);
}

// A cell reference's column ("AB12" -> 28); 0 when it has none.
std::size_t column_of(const char* ref) {
    // Letters are digits of base 26 that run from 1 to 26, without a zero: for "AB12", A gives 1,
    // then B gives 1 * 26 + 2 = 28, and the digit 1 ends the loop. Lower-case letters are not
    // taken as a column.
    std::size_t c = 0;
    for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
        c = c * 26 + static_cast<std::size_t>(*ref - 'A' + 1);
        // Stops a long run of letters before the number can overflow. The 0 makes the caller treat
        // the cell as one without a reference.
        if (c > 1000000) return 0;
    }
    return c;
}

// The inverse of column_of, for messages and labels. As there is no zero digit, 1 is taken off
// before each division: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1 gives "A", so "AB". For 0 the
// result is empty.
std::string column_letters(std::size_t c) {
    std::string s;
    for (std::size_t n = c; n > 0; n = (n - 1) / 26) s.insert(s.begin(), 'A' + (n - 1) % 26);
    return s;
}

// Whether a number format shows a date: the built-in date formats, or a format whose code
// names days or years outside its quoted texts and brackets.
bool date_format(int id, const std::string& code) {
    // These ids are decided by number alone, before any code is looked at, because a workbook may
    // use a built-in format without writing its code in the styles.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return true;
    if (code.empty()) return false;
    bool quoted = false;
    int bracket = 0;
    // Looks for a d or a y that is really part of the format. "yyyy-mm-dd" is a date at its first
    // character; `0 "days"` and "[Red]0" are not, since their letters stand in quotes or brackets.
    // An m alone does not decide, as it can mean minutes as well as months, so "h:mm" is not a
    // date.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (quoted) {
            quoted = ch != '"';
            continue;
        }
        if (ch == '"')
            quoted = true;
        else if (ch == '\\' || ch == '_' || ch == '*')
            ++i;  // the next character is literal
        else if (ch == '[')
            ++bracket;
        else if (ch == ']' && bracket)
            --bracket;
        else if (!bracket && (ch == 'd' || ch == 'D' || ch == 'y' || ch == 'Y'))
            return true;
    }
    return false;
}

// The package: its parts by name, each inflated within what is left of the size allowed.
class Package {
  public:
    // Keeps a reference to the request, which must therefore outlive the package. The budget
    // starts at the whole of max_size and is shared by all the parts read, so it bounds their sum
    // and not just the largest of them.
    Package(const Request& r) : r_(r), budget_(r.max_size) {
        // Checked before minizip opens the file: stat gives the system's own reason for a failure,
        // and a zip needs a file that can seek, because its directory stands at the end.
        struct stat st {};
        if (::stat(r.file.c_str(), &st) != 0)
            throw FileError(0, _f_for(r.person, "cannot open the file: {}", std::strerror(errno)));
        if (!S_ISREG(st.st_mode))
            throw FileError(0, _f_for(r.person,
                                      "a workbook is read from a file, not from a pipe "
                                      "or a folder"));
        zip_ = unzOpen64(r.file.c_str());
        if (!zip_)
            throw FileError(0, _f_for(r.person,
                                      "not an XLSX workbook: not a zip archive, or a "
                                      "truncated one"));
        unz_global_info64 info{};
        if (unzGetGlobalInfo64(zip_, &info) != UNZ_OK) damaged("");
        if (info.number_entry > kMaxEntries)
            throw FileError(0, _f_for(r.person, "not an XLSX workbook: the zip holds {} parts",
                                      info.number_entry));
    }
    // Closes the part directly and not through close(), which may throw on a wrong checksum and
    // must not do so from a destructor.
    ~Package() {
        if (open_) unzCloseCurrentFile(zip_);
        unzClose(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The 2 asks minizip to ignore case in the name. A successful search also makes the part the
    // zip's current one, which is what open() relies on; call it between parts, not while one is
    // being read.
    bool has(const std::string& name) { return unzLocateFile(zip_, name.c_str(), 2) == UNZ_OK; }

    // Opens a part for reading; false when there is none.
    bool open(const std::string& name) {
        // One part can be open at a time, so opening another gives up the one before.
        close();
        if (!has(name)) return false;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            damaged(name);
        // The size the zip declares is refused here before anything is inflated. That number is
        // only what the file says, so read() also counts the bytes that really come out.
        if (info.uncompressed_size > budget_) too_big();
        if (unzOpenCurrentFile(zip_) != UNZ_OK) damaged(name);
        open_ = true;
        part_ = name;
        return true;
    }
    // The next inflated bytes of the open part; 0 at its end.
    std::size_t read(char* buf, std::size_t n) {
        const int got = unzReadCurrentFile(zip_, buf, static_cast<unsigned>(n));
        if (got < 0) damaged(part_);
        const auto size = static_cast<std::size_t>(got);
        if (size > budget_) too_big();
        // The budget is not given back when a part is closed: with 100 bytes allowed, a part of 60
        // leaves 40 for those that follow, and reading the same part twice is paid for twice.
        budget_ -= size;
        // The end of the part closes it at once, so that a checksum error comes up before the
        // caller takes the part as complete. No read may follow the 0: minizip would then report
        // an error for want of an open part.
        if (got == 0) close();
        return size;
    }
    void close() {
        if (!open_) return;
        // Cleared before the call, so that when damaged() throws the destructor does not close the
        // part a second time. minizip reports a checksum error only for a part read to its end;
        // closing one early raises none.
        open_ = false;
        if (unzCloseCurrentFile(zip_) == UNZ_CRCERROR) damaged(part_);
    }
    [[noreturn]] void damaged(const std::string& part) {
        throw FileError(
            row_,
            part.empty()
                ? _f_for(r_.person, "the workbook is damaged or truncated")
                : _f_for(r_.person, "the workbook is damaged or truncated (its part {})", part));
    }
    [[noreturn]] void too_big() {
        throw FileError(
            row_, _f_for(r_.person, "the workbook inflates to more than {} bytes (--max-size)",
                         r_.max_size));
    }
    // Tells the package which sheet row is being parsed, so that a fault found while inflating
    // carries that row in its FileError. It is 0 until the sheet begins.
    void at_row(int64_t row) { row_ = row; }

  private:
    const Request& r_;
    unzFile zip_ = nullptr;
    uint64_t budget_;
    bool open_ = false;
    std::string part_;
    int64_t row_ = 0;
};

// An expat parser of one part that refuses any document type declaration, so that no entity
// is ever declared, let alone expanded, and nothing outside the file is read.
class Parser {
  public:
    // The C callbacks reach the object through the user data, a plain pointer to this parser, so
    // it must stay at one address; this is why copying is deleted. The three std::function members
    // may be left unset, and the events without one are then dropped.
    Parser(const Request& r) : r_(r) {
        p_ = XML_ParserCreateNS(nullptr, '|');
        if (!p_) throw std::bad_alloc();
        XML_SetUserData(p_, this);
        XML_SetParamEntityParsing(p_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(
            p_, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
                static_cast<Parser*>(self)->refuse();
            });
        XML_SetEntityDeclHandler(p_, [](void* self, const XML_Char*, int, const XML_Char*, int,
                                        const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*) { static_cast<Parser*>(self)->refuse(); });
        XML_SetExternalEntityRefHandler(
            p_,
            [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
               const XML_Char*) -> int { return XML_STATUS_ERROR; });
        XML_SetElementHandler(
            p_,
            [](void* self, const XML_Char* name, const XML_Char** atts) {
                auto* me = static_cast<Parser*>(self);
                if (me->on_start) me->on_start(local(name), atts);
            },
            [](void* self, const XML_Char* name) {
                auto* me = static_cast<Parser*>(self);
                if (me->on_end) me->on_end(local(name));
            });
        XML_SetCharacterDataHandler(p_, [](void* self, const XML_Char* s, int len) {
            auto* me = static_cast<Parser*>(self);
            if (me->on_text) me->on_text(std::string_view(s, static_cast<std::size_t>(len)));
        });
    }
    ~Parser() { XML_ParserFree(p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Handlers get local names without their namespace. The views and the attribute array belong
    // to expat and hold only during the call. on_text may come several times for one run of text,
    // so a handler has to append and not assign.
    std::function<void(std::string_view, const XML_Char**)> on_start;
    std::function<void(std::string_view)> on_end;
    std::function<void(std::string_view)> on_text;

    // Parses a block (`last` for the end of the part). Suspended: a handler asked for a pause,
    // resume() goes on.
    XML_Status feed(const char* data, std::size_t n, bool last) {
        // The final call, with no bytes and `last` set, is what lets expat report a document that
        // stops with elements still open. While parsing is suspended resume() must be called
        // instead, as expat rejects new input then.
        return check(XML_Parse(p_, data, static_cast<int>(n), last));
    }
    XML_Status resume() { return check(XML_ResumeParser(p_)); }
    // XML_TRUE makes the stop resumable: the call to feed() or resume() under way returns
    // XML_STATUS_SUSPENDED, and what is left of the block waits in the parser.
    void pause() { XML_StopParser(p_, XML_TRUE); }

    // Parses a whole part of the package.
    void parse(Package& pkg, const std::string& part) {
        // A part that is absent is no error here, the handlers simply see nothing: a workbook
        // without styles or without relations goes on with empty tables. Callers that need the
        // part check for it with has().
        if (!pkg.open(part)) return;
        std::string buf(kChunk, '\0');
        for (;;) {
            const std::size_t n = pkg.read(buf.data(), buf.size());
            // The status is not looked at, so handlers of a part read this way must not call
            // pause(). Errors still arrive, as exceptions from check().
            feed(buf.data(), n, n == 0);
            if (n == 0) break;
        }
    }

    std::string part;  // for messages
    int64_t row = 0;   // the row being read, for messages

  private:
    void refuse() {
        // The flag is what tells check() that the error expat returns is this refusal and not
        // broken XML. XML_FALSE ends the parsing for good, so resume() cannot go past it.
        refused_ = true;
        XML_StopParser(p_, XML_FALSE);
    }
    XML_Status check(XML_Status st) {
        if (st != XML_STATUS_ERROR) return st;
        if (refused_)
            throw FileError(row, _f_for(r_.person,
                                        "the workbook's part {} declares a document type or "
                                        "entities, which a workbook never does: refused",
                                        part));
        throw FileError(
            row, _f_for(r_.person, "the workbook's part {} is not well-formed XML (line {}: {})",
                        part, XML_GetCurrentLineNumber(p_), XML_ErrorString(XML_GetErrorCode(p_))));
    }

    const Request& r_;
    XML_Parser p_ = nullptr;
    bool refused_ = false;
};

// The relations of a part: id -> target, and the target of a type ("...officeDocument").
struct Relations {
    // `type` holds two kinds of keys: the last segment of a relation's type gives its target
    // ("styles" gives the styles part), and "id:" plus an id gives that last segment ("id:rId1"
    // gives "worksheet"). With several relations of one type the last one stands, so look sheets
    // up by id.
    std::map<std::string, std::string> target;
    std::map<std::string, std::string> type;
};

// A part's name from a relation's target, relative to the folder of the part it starts from.
std::string resolve(const std::string& from, const std::string& target) {
    std::string path;
    if (!target.empty() && target[0] == '/') {
        // Names inside a zip have no leading slash, so "/xl/styles.xml" becomes "xl/styles.xml"
        // and ignores the folder it was named from.
        path = target.substr(1);
    } else {
        const auto slash = from.rfind('/');
        path = (slash == std::string::npos ? "" : from.substr(0, slash + 1)) + target;
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    // From "xl/workbook.xml", the target "../xl/./a.xml" makes "xl/../xl/./a.xml" and comes out as
    // "xl/a.xml". A ".." at the top is dropped, so the result stays inside the package. The loop
    // also runs at the very end of the path, where the empty segment is skipped.
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string seg = path.substr(at, slash - at);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        at = slash + 1;
    }
    std::string r;
    for (const auto& s : parts) r += (r.empty() ? "" : "/") + s;
    return r;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty name, which stands for the
// package itself, gives "_rels/.rels".
std::string relations_of(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    return dir + "_rels/" + part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
}

// When the part has no relations file both maps come back empty; it is for the caller to decide
// whether what it looks for may be absent.
Relations read_relations(const Request& r, Package& pkg, const std::string& part) {
    Relations rel;
    Parser p(r);
    p.part = relations_of(part);
    p.on_start = [&](std::string_view name, const XML_Char** atts) {
        if (name != "Relationship") return;
        const char* id = attribute(atts, "Id");
        const char* target = attribute(atts, "Target");
        const char* type = attribute(atts, "Type");
        const char* mode = attribute(atts, "TargetMode");
        // An external target is an address outside the zip and not a part, so it is left out, as
        // is a relation that lacks its id or target.
        if (!id || !target || (mode && std::strcmp(mode, "External") == 0)) return;
        rel.target[id] = resolve(part, target);
        if (type) {
            std::string_view t(type);
            const auto slash = t.rfind('/');
            // Keeping just the last segment makes the lookup independent of the address the type
            // begins with, which differs between the variants of the format.
            rel.type[std::string(slash == std::string_view::npos ? t : t.substr(slash + 1))] =
                rel.target[id];
            // Without a slash, npos + 1 wraps to 0 and the whole type is kept.
            rel.type[std::string("id:") + id] = std::string(t.substr(slash + 1));
        }
    };
    p.parse(pkg, p.part);
    return rel;
}

// The shared strings, by index: in memory, or past kStringsInMemory in two temporary files (the
// texts, and where each starts), read back by position.
class Strings {
  public:
    ~Strings() {
        if (texts_) std::fclose(texts_);
        if (index_) std::fclose(index_);
    }
    // Strings must be added in file order, since cells name them by position, and finish() must
    // follow the last one before any get(). An entry is the start shifted left by one with the
    // too-long flag in bit 0: "ab" then "cde" give 0 and 2 << 1 = 4.
    void add(const std::string& s, bool too_long) {
        const uint64_t at = (spilled_ ? spill_size_ : arena_.size());
        const uint64_t entry = (at << 1) | (too_long ? 1 : 0);
        if (!spilled_ && arena_.size() + s.size() > kStringsInMemory) spill();
        // Held at once, so that the texts never move (a string doubling would take three times
        // what it holds); the pages are the system's only as they are written.
        if (!spilled_ && arena_.capacity() < kStringsInMemory) arena_.reserve(kStringsInMemory);
        if (spilled_) {
            // The same form of entry as in memory, with the start now counted in the file. spill()
            // sets spill_size_ to what the arena held, so positions run on without a gap and
            // earlier entries stay valid.
            const uint64_t start = (spill_size_ << 1) | (too_long ? 1 : 0);
            write(texts_, s.data(), s.size());
            spill_size_ += s.size();
            write(index_, &start, sizeof start);
            ++count_;
            return;
        }
        arena_ += s;
        starts_.push_back(entry);
        ++count_;
    }
    // Adds one entry more than there are strings, the end of the last text. get() finds a length
    // as the difference of two neighbouring entries: after "ab" and "cde" the end is 5 << 1 = 10,
    // so string 1 runs from 2 to 5.
    void finish() {
        if (!spilled_) {
            starts_.push_back(arena_.size() << 1);
            return;
        }
        const uint64_t end = spill_size_ << 1;
        write(index_, &end, sizeof end);
        // get() reads with pread on the descriptors, which does not see what stdio still holds in
        // its buffers, so both files must be flushed first.
        if (std::fflush(texts_) != 0 || std::fflush(index_) != 0) failed();
    }
    std::size_t size() const { return count_; }
    // The i-th string; false beyond the last.
    bool get(std::size_t i, std::string* out, bool* too_long) {
        // count_ leaves out the closing entry, so i + 1 is a valid entry for any i that passes.
        if (i >= count_) return false;
        uint64_t e[2];
        if (spilled_) {
            // Reads two neighbouring entries at once, this string's start and the next one's, or
            // the closing entry for the last. Being positioned, the read does not depend on where
            // the writing stopped.
            if (::pread(fileno(index_), e, sizeof e, static_cast<off_t>(i * sizeof e[0])) !=
                sizeof e)
                failed();
            const uint64_t from = e[0] >> 1, to = e[1] >> 1;
            out->resize(to - from);
            if (to > from && ::pread(fileno(texts_), out->data(), to - from,
                                     static_cast<off_t>(from)) != static_cast<ssize_t>(to - from))
                failed();
        } else {
            e[0] = starts_[i];
            e[1] = starts_[i + 1];
            out->assign(arena_, e[0] >> 1, (e[1] >> 1) - (e[0] >> 1));
        }
        *too_long = e[0] & 1;
        return true;
    }

  private:
    void spill() {
        // tmpfile's files vanish when they are closed, which the destructor does, also when
        // something throws half-way.
        texts_ = std::tmpfile();
        index_ = std::tmpfile();
        if (!texts_ || !index_) failed();
        write(texts_, arena_.data(), arena_.size());
        write(index_, starts_.data(), starts_.size() * sizeof(uint64_t));
        spill_size_ = arena_.size();
        // Swapping with an empty object gives the memory back, where clear() would keep the
        // capacity reserved. Both copies must be written before this.
        std::string().swap(arena_);
        std::vector<uint64_t>().swap(starts_);
        spilled_ = true;
    }
    void write(std::FILE* f, const void* p, std::size_t n) {
        if (n && std::fwrite(p, 1, n, f) != n) failed();
    }
    [[noreturn]] static void failed() {
        throw std::runtime_error("cannot keep the workbook's shared strings in a temporary file: " +
                                 std::string(std::strerror(errno)));
    }
    std::string arena_;
    std::vector<uint64_t> starts_;  // each string's start << 1 | too long
    std::size_t count_ = 0;
    bool spilled_ = false;
    std::FILE* texts_ = nullptr;
    std::FILE* index_ = nullptr;
    uint64_t spill_size_ = 0;
};

// Text of an element kept up to kCellBytes.
void take(std::string& into, bool& too_long, std::string_view s) {
    // `into` stays within kCellBytes on every path, so the subtraction below cannot wrap. With
    // 4090 bytes held and 10 arriving, 6 are kept and too_long is set; later pieces then add
    // nothing. The cut counts bytes, not characters.
    if (into.size() + s.size() <= kCellBytes) {
        into.append(s);
        return;
    }
    into.append(s.substr(0, kCellBytes - into.size()));
    too_long = true;
}

// Turns the sheet's XML into rows on demand. start() loads the date formats and shared strings and
// leaves the sheet's part open; next() then feeds blocks to the parser until the end of a row
// pauses it. The element handlers gather one cell in value_ and its flags, cell_end() files it in
// cur_, and next() hands cur_ over. The request is held by reference and must outlive the reader.
class XlsxReader : public Reader {
  public:
    explicit XlsxReader(const Request& r) : r_(r), pkg_(r), sheet_(r) {}

    // To be called once, before next(). The order matters: the package has one part open at a
    // time, so everything the cells refer to is read in full before the sheet is opened and left
    // open.
    void start() {
        // The workbook, through the package's relations (the usual place where there are none).
        std::string workbook = "xl/workbook.xml";
        if (pkg_.has("_rels/.rels")) {
            const Relations root = read_relations(r_, pkg_, "");
            if (auto it = root.type.find("officeDocument"); it != root.type.end())
                workbook = it->second;
        }
        struct Sheet {
            std::string name, id;
        };
        std::vector<Sheet> sheets;
        {
            Parser p(r_);
            p.part = workbook;
            p.on_start = [&](std::string_view name, const XML_Char** atts) {
                if (name == "sheet") {
                    const char* n = attribute(atts, "name");
                    const char* id = attribute(atts, "id");
                    if (n && id) sheets.push_back({n, id});
                } else if (name == "workbookPr") {
                    const char* d = attribute(atts, "date1904");
                    date1904_ = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
                }
            };
            if (!pkg_.has(workbook))
                throw FileError(0, _f_for(r_.person,
                                          "not an XLSX workbook: it has no workbook "
                                          "part ({})",
                                          workbook));
            p.parse(pkg_, workbook);
        }
        if (sheets.empty()) throw FileError(0, _f_for(r_.person, "the workbook has no sheet"));
        const Relations rel = read_relations(r_, pkg_, workbook);
        // Without a name asked for, the first sheet listed in the workbook is taken.
        const Sheet* chosen = &sheets.front();
        if (!r_.sheet.empty()) {
            chosen = nullptr;
            std::string names;
            for (const Sheet& s : sheets) {
                if (s.name == r_.sheet) chosen = &s;
                names += (names.empty() ? "" : ", ") + s.name;
            }
            if (!chosen)
                throw FileError(0, _f_for(r_.person,
                                          "the workbook has no sheet \"{}\"; its sheets "
                                          "are {}",
                                          r_.sheet, names));
        }
        // A sheet is tied to its part by the relation's id, not by its position or a file name, so
        // a workbook with reordered sheets still resolves properly.
        auto target = rel.target.find(chosen->id);
        auto kind = rel.type.find("id:" + chosen->id);
        if (target == rel.target.end() || !pkg_.has(target->second))
            throw FileError(
                0, _f_for(r_.person, "the workbook's sheet \"{}\" is missing", chosen->name));
        // Sheets of other kinds, a chart sheet for instance, are listed beside the ordinary ones
        // but hold no cells. A relation without a type is let through.
        if (kind != rel.type.end() && kind->second != "worksheet")
            throw FileError(0, _f_for(r_.person, "\"{}\" is a {}, not a sheet of cells",
                                      chosen->name, kind->second));
        sheet_part_ = target->second;
        if (auto it = rel.type.find("styles"); it != rel.type.end()) read_styles(it->second);
        if (auto it = rel.type.find("sharedStrings"); it != rel.type.end())
            read_strings(it->second);

        sheet_.part = sheet_part_;
        sheet_.on_start = [this](std::string_view n, const XML_Char** a) { start_element(n, a); };
        sheet_.on_end = [this](std::string_view n) { end_element(n); };
        sheet_.on_text = [this](std::string_view s) {
            if (capture_) take(value_, too_long_, s);
        };
        if (!pkg_.open(sheet_part_))
            throw FileError(
                0, _f_for(r_.person, "the workbook's sheet \"{}\" is missing", chosen->name));
        buf_.assign(kChunk, '\0');
    }

    bool next(Row& row) override {
        for (;;) {
            // A finished row is handed over before done_ is looked at, so one completed by the
            // last block is not lost.
            if (ready_) {
                ready_ = false;
                // The swap passes the cells on without copying and takes the caller's old row in
                // return, whose buffers serve again for a later row. start_element() clears those
                // cells before they are filled.
                std::swap(row, cur_);
                if (!row.blank()) return true;
                continue;
            }
            if (done_) return false;
            XML_Status st;
            // One block can hold many rows. The rest of it has to be parsed to its end through
            // resume() before another is read, else expat would refuse the new data.
            if (suspended_) {
                st = sheet_.resume();
            } else {
                const std::size_t n = pkg_.read(buf_.data(), buf_.size());
                st = sheet_.feed(buf_.data(), n, n == 0);
                if (n == 0 && st != XML_STATUS_SUSPENDED) done_ = true;
                last_ = n == 0;
            }
            suspended_ = st == XML_STATUS_SUSPENDED;
            // The final call can be suspended too, by a row ending in it. last_ remembers that the
            // part is at its end, so the reader finishes once the resumed parsing completes and
            // does not read the closed part again.
            if (!suspended_ && last_) done_ = true;
        }
    }

    std::string column_label(std::size_t column) const override { return column_letters(column); }

  private:
    void read_styles(const std::string& part) {
        std::map<int, std::string> codes;
        // Other lists of the styles hold xf elements as well. A cell's s attribute counts those
        // under cellXfs alone, so one taken from elsewhere would shift all the indexes that
        // follow.
        bool in_xfs = false;
        Parser p(r_);
        p.part = part;
        p.on_start = [&](std::string_view name, const XML_Char** atts) {
            if (name == "numFmt") {
                const char* id = attribute(atts, "numFmtId");
                const char* code = attribute(atts, "formatCode");
                if (id && code) codes[std::atoi(id)] = code;
            } else if (name == "cellXfs") {
                in_xfs = true;
            } else if (name == "xf" && in_xfs) {
                const char* id = attribute(atts, "numFmtId");
                const int n = id ? std::atoi(id) : 0;
                auto it = codes.find(n);
                // The position in date_styles_ is the style index of the cells, so an entry is
                // added for each of these xf, date or not. The codes are looked up here, which
                // relies on the numFmt elements standing before cellXfs.
                date_styles_.push_back(date_format(n, it == codes.end() ? "" : it->second));
            }
        };
        p.on_end = [&](std::string_view name) {
            if (name == "cellXfs") in_xfs = false;
        };
        p.parse(pkg_, part);
    }

    void read_strings(const std::string& part) {
        Parser p(r_);
        p.part = part;
        std::string text;
        bool too_long = false, in_si = false, in_t = false;
        // Phonetic runs (rPh) hold a reading aid for the text beside them. Their t elements are
        // skipped, or the reading would be joined to the cell's value.
        int phonetic = 0;
        p.on_start = [&](std::string_view name, const XML_Char**) {
            if (name == "si") {
                in_si = true;
                // Cleared per si and not per t: a text with mixed formatting comes as several t
                // elements, and they add up to one string.
                text.clear();
                too_long = false;
            } else if (name == "rPh") {
                ++phonetic;
            } else if (name == "t" && in_si && !phonetic) {
                in_t = true;
            }
        };
        p.on_end = [&](std::string_view name) {
            if (name == "t") {
                in_t = false;
            } else if (name == "rPh") {
                --phonetic;
            } else if (name == "si") {
                in_si = false;
                unescape_ooxml(text);
                // Added even when the text is empty, since leaving one out would shift the index
                // of those after it. Unescaping can only shorten the text, so it stays within
                // kCellBytes.
                strings_.add(text, too_long);
            }
        };
        p.on_text = [&](std::string_view s) {
            if (in_t) take(text, too_long, s);
        };
        p.parse(pkg_, part);
        strings_.finish();
    }

    void start_element(std::string_view name, const XML_Char** atts) {
        if (name == "row") {
            const char* r = attribute(atts, "r");
            const long n = r ? std::atol(r) : 0;
            cur_.number = n > 0 ? n : cur_.number + 1;
            cur_.fields = 0;
            cur_.extra = 0;
            cur_.problem.clear();
            // Emptied but not removed, so the strings keep their memory from row to row. A column
            // the new row does not mention then reads as Empty.
            for (Cell& c : cur_.cells) c.clear();
            column_ = 0;
            sheet_.row = cur_.number;
            pkg_.at_row(cur_.number);
        } else if (name == "c") {
            const char* ref = attribute(atts, "r");
            const std::size_t c = ref ? column_of(ref) : 0;
            // A cell may leave out its reference and then follows the one before it: after C5, a
            // cell without one is column 4. The row's start sets column_ to 0, so the first such
            // cell is column 1.
            column_ = c ? c : column_ + 1;
            const char* t = attribute(atts, "t");
            // A cell without a type is a number, "n", the default of the format.
            type_ = t ? t : "n";
            const char* s = attribute(atts, "s");
            style_ = s ? static_cast<std::size_t>(std::atol(s)) : 0;
            value_.clear();
            too_long_ = has_v_ = has_f_ = in_is_ = false;
        } else if (name == "v") {
            capture_ = true;
            has_v_ = true;
        } else if (name == "f") {
            // Only the presence of a formula is noted. capture_ stays off, so its text does not
            // mix with the cached value.
            has_f_ = true;
        } else if (name == "is") {
            in_is_ = true;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && in_is_ && !phonetic_) {
            capture_ = true;
            has_v_ = true;
        }
    }

    void end_element(std::string_view name) {
        if (name == "v" || name == "t") {
            capture_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "c") {
            cell_end();
        } else if (name == "row") {
            ready_ = true;
            // Stops at the row's end, so at most one row is waiting. It also means that a keep()
            // called after the header row applies from the very next one, none of whose cells has
            // been parsed yet.
            sheet_.pause();
        }
    }

    void cell_end() {
        Cell cell;
        // A cell beyond the columns kept goes to the local one: it is still decoded, to learn
        // whether it holds a value, and then dropped.
        Cell* c = &cell;
        const bool kept = column_ >= 1 && column_ <= keep_;
        if (kept) {
            // Columns skipped by the file are filled with Empty cells, so the index stays the
            // column less one: a first cell in D makes four cells and fills index 3.
            if (cur_.cells.size() < column_) cur_.cells.resize(column_);
            c = &cur_.cells[column_ - 1];
        }
        c->clear();
        c->too_long = too_long_;
        if (type_ == "s") {
            if (has_v_) {
                const long i = std::atol(value_.c_str());
                bool long_one = false;
                if (i < 0 || !strings_.get(static_cast<std::size_t>(i), &c->text, &long_one)) {
                    // The first problem of a row is the one reported. The row is still read to its
                    // end, and the reader goes on with the next.
                    if (cur_.problem.empty())
                        cur_.problem = _f_for(r_.person,
                                              "cell {}{} names the shared string {}, which the "
                                              "workbook lacks",
                                              column_letters(column_), cur_.number, value_);
                } else {
                    c->kind = Cell::Text;
                    // For a shared string too_long_ speaks of the index just read and not of the
                    // text, so the flag stored with the string replaces it.
                    c->too_long = long_one;
                }
            }
        } else if (has_f_ && (!has_v_ || (value_.empty() && type_ != "str"))) {
            c->kind = Cell::NoValue;
        } else if (!has_v_) {
            // A cell with a format and no value.
        } else if (type_ == "str" || type_ == "inlineStr") {
            c->kind = Cell::Text;
            c->text.swap(value_);
            unescape_ooxml(c->text);
        } else if (type_ == "b") {
            c->kind = Cell::Bool;
            c->text = value_ == "1" || value_ == "true" ? "1" : "0";
        } else if (type_ == "e") {
            c->kind = Cell::Error;
            c->text.swap(value_);
        } else if (type_ == "d") {
            c->kind = Cell::IsoDate;
            c->text.swap(value_);
        } else {
            // Numbers keep the file's own spelling and are not checked here. A style index outside
            // the table, a negative one included since it turns into a huge unsigned value, counts
            // as not a date.
            c->kind = Cell::Number;
            c->text.swap(value_);
            c->date = style_ < date_styles_.size() && date_styles_[style_];
        }
        // Notes the first column past keep_ that holds something: with 3 kept and a value in E,
        // extra is 5. Cells with a format but no value do not count, so formatting beyond the
        // table does no harm to the row.
        if (!kept && c->kind != Cell::Empty && !(c->kind == Cell::Text && c->text.empty()) &&
            !cur_.extra)
            cur_.extra = column_ ? column_ : 1;
    }

    const Request& r_;
    Package pkg_;
    Parser sheet_;
    std::string sheet_part_;
    bool date1904_ = false;
    std::vector<bool> date_styles_;
    Strings strings_;
    std::string buf_;
    // ready_: cur_ is complete and not yet handed over. suspended_: the parser waits for resume().
    // last_: the part has been read to its end. done_: the parser has finished too.
    bool suspended_ = false, ready_ = false, done_ = false, last_ = false;
    Row cur_;
    std::size_t column_ = 0, style_ = 0;
    std::string type_;
    std::string value_;
    bool capture_ = false, too_long_ = false, has_v_ = false, has_f_ = false, in_is_ = false;
    int phonetic_ = 0;

  public:
    bool dates_from_1904() const override { return date1904_; }
};

}  // namespace

// Opening is done in start() after construction, on an object already at its final address,
// because the sheet's handlers capture `this`. If it throws, the unique_ptr frees the reader along
// with the zip and any temporary files.
std::unique_ptr<Reader> open_xlsx(const Request& r) {
    auto reader = std::make_unique<XlsxReader>(r);
    reader->start();
    return reader;
}

}  // namespace liqcnv::import
