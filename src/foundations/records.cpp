// Column descriptions and the per-thread record buffers, generated from tables.def.
#include "liqcnv/records.hpp"

#include <cstring>
#include <iterator>

namespace liqcnv {

// Expands tables.def six times, giving the LIQ_ macros another meaning before each include: first
// the thread's record buffers, then the column descriptions, the lists of tables, indexes and
// optional tables, and last the clearing of the buffers. A table added to tables.def therefore
// reaches the buffers, descriptions, lookup and clearing together. The macros are defined again
// without an #undef here, so tables.def has to undefine them itself.
#define LIQ_TABLE(t, key, uniq) thread_local t##_t t;
#define LIQ_T(t, c, w)
#define LIQ_R(t, c)
#define LIQ_L(t, c)
#define LIQ_S(t, c)
#define LIQ_B(t, c)
#define LIQ_D(t, c)
#define LIQ_END(t)
#include "liqcnv/tables.def"

// The lambda turns a pointer to a whole record into one to this column. It casts without a check,
// so it must be given a record of the same table.
#define LIQ_COL(t, c, k, w) \
    {#c, Kind::k, w, [](void* r) -> void* { return &static_cast<t##_t*>(r)->c; }},
// Opens the column array that LIQ_END closes, so a table's columns must stand between the two in
// tables.def.
#define LIQ_TABLE(t, key, uniq)              \
    static const char t##_key[] = key;       \
    static constexpr bool t##_unique = uniq; \
    static const ColumnDesc t##_cols[] = {
#define LIQ_T(t, c, w) LIQ_COL(t, c, Text, w)
// Only text columns carry a width; the other kinds pass 0.
#define LIQ_R(t, c) LIQ_COL(t, c, Real, 0)
#define LIQ_L(t, c) LIQ_COL(t, c, Long, 0)
#define LIQ_S(t, c) LIQ_COL(t, c, Short, 0)
#define LIQ_B(t, c) LIQ_COL(t, c, Byte, 0)
#define LIQ_D(t, c) LIQ_COL(t, c, Date, 0)
// The description is built once and shared by all threads, but the buffers are thread_local. It
// therefore holds a function that returns the calling thread's buffer, not a fixed address.
#define LIQ_END(t)                                                         \
    }                                                                      \
    ;                                                                      \
    template <>                                                            \
    const TableDesc& desc<t##_t>() {                                       \
        static const TableDesc d{#t,      t##_cols,   std::size(t##_cols), \
                                 t##_key, t##_unique, []() -> void* { return &t; }};  \
        return d;                                                          \
    }
#include "liqcnv/tables.def"
#undef LIQ_COL

const TableDesc* const* all_tables(std::size_t* count) {
#define LIQ_TABLE(t, key, uniq) &desc<t##_t>(),
#define LIQ_T(t, c, w)
#define LIQ_R(t, c)
#define LIQ_L(t, c)
#define LIQ_S(t, c)
#define LIQ_B(t, c)
#define LIQ_D(t, c)
#define LIQ_END(t)
    static const TableDesc* const tables[] = {
#include "liqcnv/tables.def"
    };
    *count = std::size(tables);
    // The array is static, so callers may keep the pointer and must not free it.
    return tables;
}

const TableDesc* find_table(const char* name) {
    std::size_t n = 0;
    auto tables = all_tables(&n);
    // A linear search with exact, case-sensitive names; null when no table matches.
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(tables[i]->name, name) == 0) return tables[i];
    return nullptr;
}

const IndexDesc* all_indexes(std::size_t* count) {
#define LIQ_TABLE(t, key, uniq)
#define LIQ_T(t, c, w)
#define LIQ_R(t, c)
#define LIQ_L(t, c)
#define LIQ_S(t, c)
#define LIQ_B(t, c)
#define LIQ_D(t, c)
#define LIQ_END(t)
// Only the index lines yield entries in this expansion; the table and column lines expand to
// nothing.
#define LIQ_INDEX(t, cols) {#t, cols},
    static const IndexDesc indexes[] = {
#include "liqcnv/tables.def"
    };
    *count = std::size(indexes);
    return indexes;
}

bool optional_table(const TableDesc& t) {
#define LIQ_TABLE(t, key, uniq)
#define LIQ_T(t, c, w)
#define LIQ_R(t, c)
#define LIQ_L(t, c)
#define LIQ_S(t, c)
#define LIQ_B(t, c)
#define LIQ_D(t, c)
#define LIQ_END(t)
#define LIQ_OPTIONAL(t) #t,
    static const char* const optional[] = {
#include "liqcnv/tables.def"
    };
    // Matched by name, so a description counts as optional wherever it was obtained.
    for (const char* name : optional)
        if (std::strcmp(name, t.name) == 0) return true;
    return false;
}

// Clears the buffers of the calling thread only; those of other threads keep their contents.
void clear_all_buffers() {
#define LIQ_TABLE(t, key, uniq) t.clear();
#define LIQ_T(t, c, w)
#define LIQ_R(t, c)
#define LIQ_L(t, c)
#define LIQ_S(t, c)
#define LIQ_B(t, c)
#define LIQ_D(t, c)
#define LIQ_END(t)
#include "liqcnv/tables.def"
}

}  // namespace liqcnv
