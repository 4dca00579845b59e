// Record buffers of the suite's tables and the column descriptions that bind them to rows.
//
// One struct per table of tables.def, members in record order. Every table has one buffer per
// thread (the dictionary's record buffers): a statement's rows, a keyed fetch and an add all go
// through it, so a routine that reads a table overwrites what another left there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "liqcnv/text.hpp"

namespace liqcnv {

// Standard date: whole days, 0 = no date, 1 = 29 December 1800; every real date is positive.
using Date = int32_t;

enum class Kind : uint8_t { Text, Real, Long, Short, Byte, Date };

struct ColumnDesc {
    const char* name;
    Kind kind;
    uint16_t width;         // texts only
    void* (*field)(void*);  // address of this column's member in a buffer
};

struct TableDesc {
    const char* name;
    const ColumnDesc* columns;
    std::size_t ncolumns;
    const char* key;    // comma separated key columns, "" for none
    bool unique;        // the key is the primary key
    void* (*buffer)();  // this thread's buffer of the table
};

template <class R>
const TableDesc& desc();

#define LIQ_TABLE(t, key, uniq) struct t##_t {
#define LIQ_T(t, c, w) Text<w> c;
#define LIQ_R(t, c) double c = 0;
#define LIQ_L(t, c) int32_t c = 0;
#define LIQ_S(t, c) int16_t c = 0;
#define LIQ_B(t, c) uint8_t c = 0;
#define LIQ_D(t, c) Date c = 0;
#define LIQ_END(t)                  \
    void clear();                   \
    }                               \
    ;                               \
    template <>                     \
    const TableDesc& desc<t##_t>(); \
    extern thread_local t##_t t;
#include "liqcnv/tables.def"

// clear(): every column blank or zero, field by field, so a buffer cleared for every row keeps
// the storage its texts already have.
#define LIQ_TABLE(t, key, uniq) inline void t##_t::clear() {
#define LIQ_T(t, c, w) c.v.clear();
#define LIQ_R(t, c) c = 0;
#define LIQ_L(t, c) c = 0;
#define LIQ_S(t, c) c = 0;
#define LIQ_B(t, c) c = 0;
#define LIQ_D(t, c) c = 0;
#define LIQ_END(t) }
#include "liqcnv/tables.def"

// Every table, in declaration order (DDL, schema checks).
const TableDesc* const* all_tables(std::size_t* count);
const TableDesc* find_table(const char* name);

struct IndexDesc {
    const char* table;
    const char* columns;
};
const IndexDesc* all_indexes(std::size_t* count);

// Whether `init` creates the table but a run can do without it (the run log).
bool optional_table(const TableDesc& t);

// Clears every record buffer of this thread.
void clear_all_buffers();

}  // namespace liqcnv
