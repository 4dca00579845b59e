// The import of a file: its header matched to the table's columns, every row read and checked
// as it comes, and the rows written, all of them or none, in the caller's transaction.
//
// A file of good rows, the common case, goes straight into the table inside a savepoint, in
// one pass: the table's own key finds a key taken at no cost. Any problem gives the rows back
// and the file is read again into a TEMP stage of the table's columns and the row numbers,
// where every problem is found: the cells and the references row by row, the keys repeated in
// the file or already stored by the database (a GROUP BY, a probe of the table's key), on both
// backends the same statements; --replace and --replace-by write from the stage, one statement
// a step. Either way the file is never held and memory stays flat, and the rows travel as the
// data layer adds checked rows (PostgreSQL: COPY in batches while the next rows are read;
// SQLite: a prepared insert). The references a run relies on are checked against the
// referenced tables' codes, read once into memory (their size is the database's, not the
// file's).
#include <fmt/args.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

#include "import/cells.hpp"
#include "import/import.hpp"
#include "import/reader.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::import {

namespace {

constexpr const char* kTag = "IMPORT ";

// ---- the tables ----

int column_index(const TableDesc& t, std::string_view name) {
    const std::string wanted = upper(trim(name));
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        if (wanted == t.columns[k].name) return static_cast<int>(k);
    return -1;
}

std::string column_names(const TableDesc& t) {
    std::string r;
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        r += (k ? ", " : "") + std::string(t.columns[k].name);
    return r;
}

// ---- problems ----

// Problems of several sources (the rows as read, then each check over all rows), each in the
// file's order: the first shown of each source are kept, all are counted.
class Problems {
  public:
    void add(int64_t row, std::string column, std::string message) {
        ++count_;
        if (++in_source_ <= kShownProblems)
            kept_.push_back({row, std::move(column), std::move(message)});
    }
    void next_source() { in_source_ = 0; }
    int64_t count() const { return count_; }
    void into(Outcome* out) {
        std::stable_sort(kept_.begin(), kept_.end(),
                         [](const Problem& a, const Problem& b) { return a.row < b.row; });
        if (kept_.size() > kShownProblems) kept_.resize(kShownProblems);
        out->problems = std::move(kept_);
        out->problem_count = count_;
    }

  private:
    std::vector<Problem> kept_;
    std::size_t in_source_ = 0;
    int64_t count_ = 0;
};

// ---- references ----

// A reference a run relies on: the row's `columns` name a row of `target` by its `targets`.
struct Reference {
    const char* table;
    const char* columns;
    const char* target;
    const char* targets;
    const char* column;   // the column a problem names
    int third_party;      // 1: only rows whose TP_TERCERO is "T"; -1: only the others; 0: all
    bool optional;        // a blank first column refers to nothing
    bool if_employee;     // only for an employee of EMP (the EMP check names the others)
    const char* message;  // one {} per column
};

// docs/import.md lists them.
const Reference kReferences[] = {
    {"NVNV", "CONVENIO", "CNV", "CONVENIO", "CONVENIO", 0, false, false,
     N_("convenio {} does not exist (CNV)")},
    {"NVNV", "CONVENIO,ANO,MES,PERIODO", "CPV", "CONVENIO,ANO,MES,PERIODO", "ANO,MES,PERIODO", 0,
     false, false, N_("convenio {} has no period {}/{}/{} (CPV)")},
    {"NVNV", "CONVENIO,CONCEPTO", "CPTV", "CONVENIO,CPTCNV", "CONCEPTO", 0, false, false,
     N_("convenio {} has no concept {} (CPTV.CPTCNV)")},
    {"NVNV", "EMPLEADO", "EMP", "EMPLEADO", "EMPLEADO", -1, false, false,
     N_("employee {} does not exist (EMP)")},
    {"NVNV", "CONVENIO,EMPLEADO", "EMPV", "CONVENIO,EMPLEADO", "EMPLEADO", -1, false, true,
     N_("convenio {} has no employee {} (EMPV)")},
    {"NVNV", "EMPLEADO", "PRO", "IDTERCERO", "EMPLEADO", 1, false, false,
     N_("third party {} does not exist (PRO)")},
    {"NVNV", "IDTERCERO", "PRO", "IDTERCERO", "IDTERCERO", 0, true, false,
     N_("third party {} does not exist (PRO)")},
    {"MLQ", "EMPLEADO", "EMP", "EMPLEADO", "EMPLEADO", 0, false, false,
     N_("employee {} does not exist (EMP)")},
    {"EMPV", "CONVENIO", "CNV", "CONVENIO", "CONVENIO", 0, false, false,
     N_("convenio {} does not exist (CNV)")},
    {"EMPV", "EMPLEADO", "EMP", "EMPLEADO", "EMPLEADO", 0, false, false,
     N_("employee {} does not exist (EMP)")},
    {"EMPV", "TIPO_NOM", "TNM", "TIPO_NOM", "TIPO_NOM", 0, true, false,
     N_("payroll type {} does not exist (TNM)")},
    {"HSL", "EMPLEADO", "EMP", "EMPLEADO", "EMPLEADO", 0, false, false,
     N_("employee {} does not exist (EMP)")},
    {"VAC", "EMPLEADO", "EMP", "EMPLEADO", "EMPLEADO", 0, false, false,
     N_("employee {} does not exist (EMP)")},
    {"CPTV", "CONVENIO", "CNV", "CONVENIO", "CONVENIO", 0, false, false,
     N_("convenio {} does not exist (CNV)")},
    {"CPV", "CONVENIO", "CNV", "CONVENIO", "CONVENIO", 0, false, false,
     N_("convenio {} does not exist (CNV)")},
};

// A result row of a check: a row number, another and a few texts (bound by name).
struct Probe {
    int32_t ROWNO = 0, OTHER = 0;
    Text<255> V1, V2, V3, V4, V5, V6;
};
thread_local Probe g_probe;

#define PROBE_COL(c, k, w)                                                          \
    {                                                                               \
#c, Kind::k, w, [](void* b) -> void* { return &static_cast<Probe*>(b)->c; } \
    }
const ColumnDesc kProbeColumns[] = {PROBE_COL(ROWNO, Long, 0), PROBE_COL(OTHER, Long, 0),
                                    PROBE_COL(V1, Text, 255),  PROBE_COL(V2, Text, 255),
                                    PROBE_COL(V3, Text, 255),  PROBE_COL(V4, Text, 255),
                                    PROBE_COL(V5, Text, 255),  PROBE_COL(V6, Text, 255)};
#undef PROBE_COL
const TableDesc kProbe{"PROBE", kProbeColumns, std::size(kProbeColumns),
                       "",      false,         []() -> void* { return &g_probe; }};
constexpr std::size_t kProbeTexts = 6;

TextField& probe_text(std::size_t i) {
    TextField* v[] = {&g_probe.V1, &g_probe.V2, &g_probe.V3, &g_probe.V4, &g_probe.V5, &g_probe.V6};
    return *v[i];
}

// Runs a query whose rows come into the probe, one call per row.
void each(const Sql& s, const std::function<void()>& row) {
    if (db::stream(kProbe, &g_probe, s) != 0) throw std::runtime_error(db::error_text());
    while (db::next(kProbe, &g_probe) == 0) row();
    if (db::error() != 0) throw std::runtime_error(db::error_text());
}

// A statement without rows; the rows it changed.
int64_t execute(const Sql& s) {
    if (db::run(WDUM, s) != 0) throw std::runtime_error(db::error_text());
    return db::changes();
}

constexpr char kUnit = '\x1f';

// The codes of a referenced table, read once.
class Codes {
  public:
    const std::unordered_set<std::string>& of(const char* table, const char* columns) {
        const std::string key = std::string(table) + "(" + columns + ")";
        auto it = sets_.find(key);
        if (it != sets_.end()) return it->second;
        auto& set = sets_[key];
        const auto cols = split_list(columns);
        Sql s("SELECT ");
        for (std::size_t i = 0; i < cols.size(); ++i)
            s << (i ? ", " : "") << cols[i] << " AS V" << std::to_string(i + 1);
        s << " FROM " << table;
        each(s, [&] {
            std::string k;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                if (i) k += kUnit;
                k += probe_text(i).v;
            }
            set.insert(std::move(k));
        });
        return set;
    }

  private:
    std::map<std::string, std::unordered_set<std::string>> sets_;
};

struct BoundReference {
    const Reference* ref;
    std::vector<int> columns;              // the row's columns
    std::vector<const TextField*> values;  // their fields in the buffer
    const TextField* third_party = nullptr;
    const TextField* employee = nullptr;
    const std::unordered_set<std::string>* codes;
    const std::unordered_set<std::string>* employees = nullptr;
};

std::vector<BoundReference> references_of(const TableDesc& t, void* buffer, Codes& codes) {
    std::vector<BoundReference> r;
    auto text_field = [&](const char* name) -> const TextField* {
        const int k = column_index(t, name);
        if (k < 0 || t.columns[k].kind != Kind::Text) return nullptr;
        return static_cast<const TextField*>(t.columns[k].field(buffer));
    };
    for (const Reference& ref : kReferences) {
        if (std::strcmp(ref.table, t.name) != 0) continue;
        BoundReference b{&ref,   {}, {}, nullptr, nullptr, &codes.of(ref.target, ref.targets),
                         nullptr};
        for (const auto& c : split_list(ref.columns)) {
            b.columns.push_back(column_index(t, c));
            b.values.push_back(text_field(c.c_str()));
        }
        if (ref.third_party) b.third_party = text_field("TP_TERCERO");
        if (ref.if_employee) {
            b.employee = text_field("EMPLEADO");
            b.employees = &codes.of("EMP", "EMPLEADO");
        }
        r.push_back(std::move(b));
    }
    return r;
}

// The row in the buffer against each reference of its table whose columns read well (`bad`:
// the columns that did not).
void check_references(const std::vector<BoundReference>& refs, const std::vector<bool>& bad,
                      int64_t row, bool person, Problems& problems) {
    std::string key;
    for (const BoundReference& b : refs) {
        const Reference& ref = *b.ref;
        bool readable = true;
        for (int c : b.columns) readable &= !bad[static_cast<std::size_t>(c)];
        if (!readable) continue;
        if (ref.third_party && (b.third_party->v == "T") != (ref.third_party > 0)) continue;
        if (ref.optional && b.values[0]->blank()) continue;
        if (b.employee && !b.employees->count(b.employee->v)) continue;
        key.clear();
        for (std::size_t i = 0; i < b.values.size(); ++i) {
            if (i) key += kUnit;
            key += b.values[i]->v;
        }
        if (b.codes->count(key)) continue;
        fmt::dynamic_format_arg_store<fmt::format_context> args;
        for (const TextField* v : b.values) args.push_back(shown(v->v));
        problems.add(
            row, ref.column,
            detail::format_translated(ref.message, person ? tr(ref.message) : ref.message, args));
    }
}

// ---- the stage ----

thread_local int32_t g_rowno = 0;

// A TEMP table of the table's columns and ROWNO, the file's row of each: the table's own
// record buffer fills it, ROWNO comes from g_rowno.
struct Stage {
    std::string name;
    std::vector<ColumnDesc> columns;
    TableDesc desc{};
};

const Stage& stage_of(const TableDesc& t) {
    static std::mutex m;
    static std::map<const TableDesc*, std::unique_ptr<Stage>> stages;
    std::lock_guard<std::mutex> lock(m);
    auto& s = stages[&t];
    if (!s) {
        s = std::make_unique<Stage>();
        s->name = std::string("IMP_") + t.name;
        s->columns.assign(t.columns, t.columns + t.ncolumns);
        s->columns.push_back({"ROWNO", Kind::Long, 0, [](void*) -> void* { return &g_rowno; }});
        s->desc =
            TableDesc{s->name.c_str(), s->columns.data(), s->columns.size(), "", false, t.buffer};
    }
    return *s;
}

bool postgres() {
    return db::dialect() == Dialect::PostgreSQL;
}

void create_stage(const TableDesc& t, const Stage& st) {
    const bool pg = postgres();
    db::exec(std::string("DROP TABLE IF EXISTS ") + (pg ? "pg_temp." : "temp.") + st.name);
    std::string ddl = "CREATE TEMP TABLE " + st.name + " (";
    for (std::size_t k = 0; k < t.ncolumns; ++k) {
        const ColumnDesc& c = t.columns[k];
        const char* type = "TEXT";
        switch (c.kind) {
            case Kind::Text:
                break;
            case Kind::Real:
                type = pg ? "DOUBLE PRECISION" : "REAL";
                break;
            case Kind::Long:
            case Kind::Short:
            case Kind::Byte:
                type = "INTEGER";
                break;
            case Kind::Date:
                type = pg ? "DATE" : "TEXT";
                break;
        }
        ddl += std::string(c.name) + " " + type + ", ";
    }
    // SQLite: the row number is the rowid, so the stage is read in the file's order for free.
    ddl += pg ? "ROWNO INTEGER) ON COMMIT DROP" : "ROWNO INTEGER PRIMARY KEY)";
    db::exec(ddl);
}

void index_stage(const Stage& st, const std::vector<std::string>& columns, const char* suffix) {
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c;
    db::exec("CREATE INDEX " + std::string(postgres() ? "" : "temp.") + st.name + suffix + " ON " +
             st.name + " (" + list + ")");
}

void drop_stage(const Stage& st) {
    db::exec(std::string("DROP TABLE IF EXISTS ") + (postgres() ? "pg_temp." : "temp.") + st.name);
}

// "a.C = b.C" for each column, joined by AND.
std::string equal_columns(const std::vector<std::string>& cols, const char* a, const char* b) {
    std::string r;
    for (const auto& c : cols)
        r += (r.empty() ? "" : " AND ") + std::string(a) + "." + c + " = " + b + "." + c;
    return r;
}

// The columns of t the file has the same in the rows a and b, as the record buffers read them:
// a NULL text is blank, a NULL date no date.
std::string same_rows(const TableDesc& t, const std::vector<bool>& present, const char* a,
                      const char* b) {
    const bool pg = postgres();
    std::string r;
    for (std::size_t k = 0; k < t.ncolumns; ++k) {
        if (!present[k]) continue;
        const std::string x = std::string(a) + "." + t.columns[k].name,
                          y = std::string(b) + "." + t.columns[k].name;
        if (!r.empty()) r += " AND ";
        if (t.columns[k].kind == Kind::Text)
            r += "COALESCE(" + x + ", '') = COALESCE(" + y + ", '')";
        else
            r += x + (pg ? " IS NOT DISTINCT FROM " : " IS ") + y;
    }
    return r;
}

// "(a.C1, a.C2)", or "a.C1, a.C2" without the parentheses.
std::string row_value(const std::vector<std::string>& cols, const char* alias,
                      bool parenthesised = true) {
    std::string r;
    for (const auto& c : cols) r += (r.empty() ? "" : ", ") + std::string(alias) + c;
    return parenthesised ? "(" + r + ")" : r;
}

std::string select_list(const TableDesc& t, const char* alias) {
    std::string r;
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        r += (k ? ", " : "") + std::string(alias) + "." + t.columns[k].name;
    return r;
}

// "NVNVCNS 'N1'" or "EMPLEADO '1', FECHA '2024-01-01'": a key as a message shows it, from the
// probe's texts.
std::string key_text(const std::vector<std::string>& cols) {
    std::string r;
    for (std::size_t i = 0; i < cols.size() && i < kProbeTexts; ++i)
        r += (i ? ", " : "") + cols[i] + " " + shown(probe_text(i).v);
    return r;
}

std::string joined(const std::vector<std::string>& cols) {
    std::string r;
    for (const auto& c : cols) r += (r.empty() ? "" : ",") + c;
    return r;
}

// Rows of the file repeating the key of an earlier row.
void repeated_keys(const TableDesc& t, const Stage& st, bool person, Problems& problems) {
    const auto keys = split_list(t.key);
    std::string list, probe;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        list += (i ? ", " : "") + keys[i];
        probe += ", s." + keys[i] + " AS V" + std::to_string(i + 1);
    }
    Sql s("SELECT s.ROWNO AS ROWNO, d.FIRSTROW AS OTHER" + probe + " FROM " + st.name +
          " s JOIN (SELECT " + list + ", MIN(ROWNO) AS FIRSTROW FROM " + st.name + " GROUP BY " +
          list + " HAVING COUNT(*) > 1) d ON " + equal_columns(keys, "s", "d") +
          " WHERE s.ROWNO <> d.FIRSTROW ORDER BY s.ROWNO");
    problems.next_source();
    each(s, [&] {
        problems.add(
            g_probe.ROWNO, joined(keys),
            _f_for(person, "the key {} is also the key of row {}", key_text(keys), g_probe.OTHER));
    });
}

// Rows of the file whose key is stored already (outside the rows --replace-by deletes).
void stored_keys(const TableDesc& t, const Stage& st, const std::vector<std::string>& replace_by,
                 bool person, Problems& problems) {
    const auto keys = split_list(t.key);
    std::string probe;
    for (std::size_t i = 0; i < keys.size(); ++i)
        probe += ", s." + keys[i] + " AS V" + std::to_string(i + 1);
    std::string kept;
    if (!replace_by.empty())
        kept = " AND NOT EXISTS (SELECT 1 FROM " + st.name + " g WHERE " +
               equal_columns(replace_by, "g", "t") + ")";
    Sql s("SELECT s.ROWNO AS ROWNO" + probe + " FROM " + st.name +
          " s WHERE EXISTS (SELECT 1 FROM " + t.name + " t WHERE " + equal_columns(keys, "t", "s") +
          kept + ") ORDER BY s.ROWNO");
    problems.next_source();
    each(s, [&] {
        problems.add(g_probe.ROWNO, joined(keys),
                     replace_by.empty()
                         ? _f_for(person,
                                  "the key {} is stored already in {} (--replace updates "
                                  "the stored rows)",
                                  key_text(keys), t.name)
                         : _f_for(person,
                                  "the key {} is stored already in {}, in a row the file "
                                  "does not replace",
                                  key_text(keys), t.name));
    });
}

// The distinct convenios of the staged rows (a few at the most), for the billing they change.
std::vector<std::string> convenios_of(const TableDesc& t, const Stage& st) {
    std::vector<std::string> r;
    if (column_index(t, "CONVENIO") < 0) return r;
    each(Sql("SELECT DISTINCT CONVENIO AS V1 FROM " + st.name + " ORDER BY V1"), [&] {
        if (r.size() < 20) r.push_back(g_probe.V1.v);
    });
    return r;
}

// The rows written, by the mode; counts into *out.
// `present`: the table's columns the file has (--replace updates only those).
void write(const Request& r, const Stage& st, const std::vector<bool>& present, int64_t staged,
           Problems& problems, Outcome* out) {
    const TableDesc& t = *r.table;
    const std::string cols = select_list(t, "s");
    std::string names;
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        names += (k ? ", " : "") + std::string(t.columns[k].name);
    auto insert_into = [&](const char* verb) {
        return std::string(verb) + t.name + " (" + names + ") SELECT " + cols + " FROM " + st.name +
               " s";
    };
    const std::string insert = insert_into("INSERT INTO ");
    const auto keys = split_list(t.key);
    switch (r.mode) {
        case Mode::Insert:
        case Mode::Append: {
            if (!keyed(t)) {
                out->inserted = execute(Sql(insert));
                return;
            }
            // A key taken is skipped rather than refused, so that the count tells at once whether
            // any was; then the rows are given back (the savepoint) and the checks name them.
            int64_t n = -1;
            const Sql skipping(postgres() ? insert + " ON CONFLICT DO NOTHING"
                                          : insert_into("INSERT OR IGNORE INTO "));
            std::string refusal;
            auto attempt = [&](const Sql& s) {
                return db::tolerated([&] {
                    if (db::run(WDUM, s) != 0) {
                        refusal = db::error_text();
                        return 1;
                    }
                    n = db::changes();
                    return n == staged ? 0 : 2;
                });
            };
            if (attempt(skipping) == 0) {
                out->inserted = n;
                return;
            }
            repeated_keys(t, st, r.person, problems);
            stored_keys(t, st, {}, r.person, problems);
            // Refused for another reason (a constraint of the database's own): its text.
            if (problems.count() == 0 && refusal.empty()) attempt(Sql(insert));
            if (problems.count() == 0)
                problems.add(0, "",
                             _f_for(r.person, "the database refused the rows: {}",
                                    refusal.empty() ? std::string("?") : refusal));
            return;
        }
        case Mode::Replace: {
            // Driven by the file's rows, each a probe of the table's key. A stored row takes the
            // file's columns and keeps its others.
            const std::string same = same_rows(t, present, "t", "s");
            Sql count("SELECT COUNT(*) AS V1 FROM " + st.name + " s WHERE EXISTS (SELECT 1 FROM " +
                      t.name + " t WHERE " + equal_columns(keys, "t", "s") + " AND " + same + ")");
            each(count, [&] { out->unchanged = std::atoll(g_probe.V1.c_str()); });
            std::string set;
            for (std::size_t k = 0; k < t.ncolumns; ++k)
                if (present[k] &&
                    std::find(keys.begin(), keys.end(), t.columns[k].name) == keys.end())
                    set += (set.empty() ? "" : ", ") + std::string(t.columns[k].name) + " = s." +
                           t.columns[k].name;
            if (!set.empty())
                out->updated =
                    execute(Sql("UPDATE " + std::string(t.name) + " SET " + set + " FROM " +
                                st.name + " s WHERE " + equal_columns(keys, "s", t.name) +
                                " AND NOT (" + same_rows(t, present, t.name, "s") + ")"));
            out->inserted = execute(Sql(insert + " WHERE NOT EXISTS (SELECT 1 FROM " + t.name +
                                        " t WHERE " + equal_columns(keys, "t", "s") + ")"));
            return;
        }
        case Mode::ReplaceBy: {
            index_stage(st, r.replace_by, "_G");
            out->deleted =
                execute(Sql("DELETE FROM " + std::string(t.name) + " WHERE " +
                            row_value(r.replace_by, "") + " IN (SELECT DISTINCT " +
                            row_value(r.replace_by, "", false) + " FROM " + st.name + ")"));
            out->inserted = execute(Sql(insert));
            return;
        }
    }
}

}  // namespace

std::string problem_line(const std::string& file, const Problem& p) {
    std::string r = file;
    if (p.row > 0) r += ":" + std::to_string(p.row);
    if (p.row > 0 && !p.column.empty()) r += ":" + p.column;
    return r + ": " + p.message;
}

bool importable(const TableDesc& t) {
    // The closes of invoiced periods are the command's record as much as the run log: a row
    // imported there would pass for an invoice closed.
    for (const char* own : {"MLC", "LCVRUN", "LCVCIERRE"})
        if (std::strcmp(t.name, own) == 0) return false;
    return true;
}

const TableDesc* table_named(const std::string& name) {
    return find_table(upper(trim(name)).c_str());
}

bool keyed(const TableDesc& t) {
    return t.unique && *t.key;
}

bool check_request(Request& r, std::string* why) {
    const bool p = r.person;
    const TableDesc& t = *r.table;
    if (!importable(t))
        return *why = _f_for(
                   p, "{} holds what runs and closes write; a file is never imported into it",
                   t.name),
               false;
    if (r.mode == Mode::Replace && !keyed(t))
        return *why = _f_for(p,
                             "{} has no key, so --replace cannot tell its rows apart: use "
                             "--append or --replace-by COLUMNS",
                             t.name),
               false;
    if (r.mode == Mode::Insert && !keyed(t))
        return *why = _f_for(p,
                             "{} has no key: say what the file does to its rows, --append (add "
                             "them) or --replace-by COLUMNS (delete the stored rows of the same "
                             "COLUMNS first)",
                             t.name),
               false;
    if (r.mode == Mode::ReplaceBy) {
        if (r.replace_by.empty())
            return *why = _f_for(p, "--replace-by needs the columns that tell a group of rows"),
                   false;
        for (auto& c : r.replace_by) {
            c = upper(trim(c));
            const int k = column_index(t, c);
            if (k < 0)
                return *why = _f_for(p, "--replace-by: {} is not a column of {} (its columns: {})",
                                     shown(c), t.name, column_names(t)),
                       false;
            if (t.columns[k].kind != Kind::Text)
                return *why = _f_for(p,
                                     "--replace-by takes text columns (codes and periods); {} "
                                     "is not one",
                                     c),
                       false;
        }
    }
    return true;
}

FileFormat detect_format(const std::string& file, std::string* why) {
    auto ends = [&](const char* ext) {
        const std::string e = ext;
        return file.size() >= e.size() && upper(file.substr(file.size() - e.size())) == upper(e);
    };
    const FileFormat by_name = ends(".xlsx") || ends(".xlsm") ? FileFormat::Xlsx : FileFormat::Csv;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return FileFormat::Detect;
    }
    // A pipe is read once: its first bytes are not taken to look at.
    if (!S_ISREG(st.st_mode)) return by_name;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *why = std::strerror(errno);
        return FileFormat::Detect;
    }
    char head[4] = {};
    in.read(head, sizeof head);
    if (std::memcmp(head, "PK\x03\x04", 4) == 0 || std::memcmp(head, "PK\x05\x06", 4) == 0)
        return FileFormat::Xlsx;
    if (std::memcmp(head, "\xD0\xCF\x11\xE0", 4) == 0) return FileFormat::Xls;
    return by_name;
}

namespace {

// One reading of the file. `direct`: its rows go straight into the table, and the first problem
// ends the reading (the caller gives the rows back and reads again, staged); otherwise they are
// staged, every problem is found, and the rows are written when there is none. True when the
// outcome has no problem.
bool read_file(const Request& r, bool direct, Outcome& out) {
    Problems problems;
    const TableDesc& t = *r.table;
    const bool p = r.person;
    auto done = [&] {
        problems.into(&out);
        return problems.count() == 0;
    };

    std::unique_ptr<Reader> reader;
    bool csv = true;
    try {
        FileFormat format = r.format;
        if (format == FileFormat::Detect) {
            std::string why;
            format = detect_format(r.file, &why);
            if (format == FileFormat::Detect)
                throw FileError(0, _f_for(p, "cannot open the file: {}", why));
        }
        if (format == FileFormat::Xls)
            throw FileError(0, _f_for(p,
                                      "a workbook of Excel 97-2003 (.xls) is not read: save "
                                      "it as .xlsx or as CSV"));
        csv = format == FileFormat::Csv;
        reader = csv ? open_csv(r) : open_xlsx(r);
    } catch (const FileError& e) {
        problems.add(e.row, "", e.what());
        return done();
    }

    CellRules rules;
    rules.person = p;
    rules.dates_from_1904 = reader->dates_from_1904();
    rules.decimal_comma = csv && reader->separator() == ';';

    // The header: the first row that holds anything.
    Row row;
    std::vector<int> table_column;  // of each column of the file, -1 for none
    std::vector<int> file_column(t.ncolumns, -1);
    int64_t header = 0;
    std::size_t header_fields = 0, width = 0;
    try {
        if (!reader->next(row)) {
            problems.add(0, "", _f_for(p, "the file is empty: it has no header row"));
            return done();
        }
    } catch (const FileError& e) {
        problems.add(e.row, "", e.what());
        return done();
    }
    header = row.number;
    if (!row.problem.empty()) {
        problems.add(header, "", row.problem);
        return done();
    }
    if (row.extra) {
        problems.add(header, "", _f_for(p, "the header has more than {} columns", kMaxColumns));
        return done();
    }
    header_fields = row.fields;
    table_column.assign(row.cells.size(), -1);
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        const Cell& c = row.cells[i];
        if (empty(c)) continue;
        const std::string name = std::string(trim(c.text));
        const int k = column_index(t, name);
        if (k < 0) {
            problems.add(header, reader->column_label(i + 1),
                         _f_for(p, "{} is not a column of {}; its columns are {}", shown(name),
                                t.name, column_names(t)));
        } else if (file_column[k] >= 0) {
            problems.add(
                header, t.columns[k].name,
                _f_for(p, "the column {} is named twice, in columns {} and {}", t.columns[k].name,
                       reader->column_label(file_column[k] + 1), reader->column_label(i + 1)));
        } else {
            table_column[i] = k;
            file_column[k] = static_cast<int>(i);
            width = i + 1;
        }
    }
    const auto keys = keyed(t) ? split_list(t.key) : std::vector<std::string>{};
    std::vector<int> key_columns;
    for (const auto& k : keys) {
        key_columns.push_back(column_index(t, k));
        if (file_column[key_columns.back()] < 0)
            problems.add(header, k,
                         _f_for(p, "the file has no column {}, part of the key of {}", k, t.name));
    }
    // Columns every row of the table names a row of another table by.
    std::vector<std::string> required;
    for (const Reference& ref : kReferences) {
        if (std::strcmp(ref.table, t.name) != 0 || ref.optional) continue;
        for (const auto& c : split_list(ref.columns)) {
            if (file_column[column_index(t, c)] >= 0 ||
                std::find(required.begin(), required.end(), c) != required.end())
                continue;
            required.push_back(c);
            problems.add(
                header, c,
                _f_for(p, "the file has no column {}; the rows of {} need it (they refer to {})", c,
                       t.name, ref.target));
        }
    }
    for (const auto& c : r.replace_by)
        if (file_column[column_index(t, c)] < 0)
            problems.add(header, c,
                         _f_for(p, "the file has no column {}, which --replace-by names", c));
    if (problems.count()) return done();
    reader->keep(width);

    // The rows.
    const Stage& st = stage_of(t);
    if (!direct) create_stage(t, st);
    const int convenio = column_index(t, "CONVENIO");
    std::set<std::string> convenios;
    Codes codes;
    void* buffer = t.buffer();
    const auto refs = references_of(t, buffer, codes);
    static const Cell kEmpty;
    int64_t staged = 0;
    bool whole_file = true;
    std::vector<bool> bad;
    try {
        while (reader->next(row)) {
            ++out.read;
            if (!row.problem.empty()) {
                problems.add(row.number, "", row.problem);
                continue;
            }
            if (csv && row.fields != header_fields) {
                problems.add(row.number, "",
                             _f_for(p, "the row has {} fields; the header has {}", row.fields,
                                    header_fields));
                continue;
            }
            if (row.extra) {
                problems.add(row.number, reader->column_label(row.extra),
                             _f_for(p, "a value in column {}, which has no header",
                                    reader->column_label(row.extra)));
                continue;
            }
            clear_row(t, buffer);
            bool good = true;
            bad.assign(t.ncolumns, false);
            std::string why;
            for (std::size_t i = 0; i < width; ++i) {
                const Cell& c = i < row.cells.size() ? row.cells[i] : kEmpty;
                const int k = table_column[i];
                if (k < 0) {
                    if (!empty(c)) {
                        problems.add(row.number, reader->column_label(i + 1),
                                     _f_for(p, "a value in column {}, which has no header",
                                            reader->column_label(i + 1)));
                        good = false;
                    }
                    continue;
                }
                if (!read_cell(c, t.columns[k], buffer, rules, &why)) {
                    problems.add(row.number, t.columns[k].name, why);
                    good = false;
                    bad[static_cast<std::size_t>(k)] = true;
                }
            }
            for (std::size_t i = 0; i < key_columns.size(); ++i) {
                const int at = file_column[key_columns[i]];
                if (at < static_cast<int>(row.cells.size()) && !empty(row.cells[at])) continue;
                problems.add(row.number, keys[i], _f_for(p, "the key column {} is blank", keys[i]));
                good = false;
            }
            check_references(refs, bad, row.number, p, problems);
            if (!good) continue;
            if (row.number > INT32_MAX) throw FileError(row.number, _f_for(p, "too many rows"));
            g_rowno = static_cast<int32_t>(row.number);
            if (direct) {
                if (problems.count()) return done();
                if (db::add_checked(t, buffer, kTag) != 0) return false;  // a key taken (SQLite)
                if (convenio >= 0 && convenios.size() < 20)
                    convenios.insert(static_cast<TextField*>(t.columns[convenio].field(buffer))->v);
            } else if (db::add_checked(st.desc, buffer, kTag) != 0) {
                throw std::runtime_error(db::error_text());
            }
            ++staged;
        }
    } catch (const FileError& e) {
        problems.add(e.row, "", e.what());
        whole_file = false;
    }
    db::flush();
    if (!whole_file) return done();
    if (direct) {
        out.inserted = staged;
        out.convenios.assign(convenios.begin(), convenios.end());
        return done();
    }

    // The checks over all rows, when others were found already (otherwise the insert finds
    // them out at no cost).
    // The planner's figures of the columns the checks and the writing join on.
    if (postgres()) {
        std::vector<std::string> joined_on = keys;
        joined_on.insert(joined_on.end(), r.replace_by.begin(), r.replace_by.end());
        if (!joined_on.empty()) db::exec("ANALYZE " + st.name + " " + row_value(joined_on, ""));
    }
    if (problems.count() && keyed(t)) {
        repeated_keys(t, st, p, problems);
        if (r.mode == Mode::Insert || r.mode == Mode::Append) stored_keys(t, st, {}, p, problems);
    }
    if (!problems.count() && keyed(t) && r.mode != Mode::Insert && r.mode != Mode::Append) {
        repeated_keys(t, st, p, problems);
        if (r.mode == Mode::ReplaceBy) stored_keys(t, st, r.replace_by, p, problems);
    }
    if (problems.count()) return done();

    std::vector<bool> present(t.ncolumns);
    for (std::size_t k = 0; k < t.ncolumns; ++k) present[k] = file_column[k] >= 0;
    write(r, st, present, staged, problems, &out);
    if (problems.count()) return done();
    out.convenios = convenios_of(t, st);
    drop_stage(st);
    return done();
}

}  // namespace

Outcome load(const Request& r) {
    // A file of good rows, the common case, goes straight into the table, inside a savepoint:
    // the table's key finds a key taken at no cost, and nothing is staged. A file that is not
    // (or a pipe, which cannot be read again) is read once more into the stage, where every
    // problem is found and shown.
    struct stat st {};
    if ((r.mode == Mode::Insert || r.mode == Mode::Append) && db::in_transaction() &&
        ::stat(r.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        Outcome out;
        bool clean = false;
        db::tolerated([&] {
            try {
                clean = read_file(r, true, out);
            } catch (const FatalStop&) {  // a batch refused: a key taken (PostgreSQL)
                clean = false;
            }
            return clean ? 0 : 1;
        });
        if (clean) return out;
    }
    Outcome out;
    read_file(r, false, out);
    return out;
}

}  // namespace liqcnv::import
