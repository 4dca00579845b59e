// The columns of the run's reads ahead (see ahead_columns.hpp).
#include "foundations/ahead_columns.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace liqcnv::ahead {

// Declares, per table, the columns a read ahead fetches and turns each declaration into the start
// of its SELECT statement. The declarations hold names only; columns() resolves them against the
// table's descriptor, and select() joins the result into text. The first select() call composes
// the texts of every read that reads() lists and keeps them for later calls, so one misspelt
// column makes select() throw for all of them. These objects must be initialised before that call.
const Read kEmp{"EMP",
                {{"EMPLEADO", "the employee's code: the row's key, by which the batch files it"},
                 {"APELLIDO,NOMBRE", "the name the progress shows (GLO:NMBEMP)"},
                 {"ESTADO,F_RETIRO", "the retirement from the company that skips an employee"},
                 {"DOCTO_IDENT",
                  "the identity document of the social-security entities and "
                  "self-liquidation returns (LCV03, LCV04)"},
                 {"JORNADA", "the workday type of the salary factor"}}};

// The novelties' attributes and accounting references stay unread: the employee loop replaces
// the movement attributes they would write (ADDTABN) with the employee's own (LLENAMLCEMP)
// before any row is written. The third party pass and the aggregate pass read their
// novelties whole, with statements of their own.
const Read kNvnv{
    "NVNV",
    {{"NVNVCNS,EMPLEADO",
      "the row's key, which messages and explanations name, and the employee, by which the "
      "batch files it"},
     {"CONCEPTO,HORAS,VALOR,OPERACION,F_P_LIQ,F_NOVEDAD", "the novelty list (GLO:TAB_N)"},
     {"BASE,POR_BASE", "the novelty bases (QNVNVL)"},
     {"TP_TERCERO", "whose rows the base accumulator sums (the novelty left in the NVNV buffer)"}}};

const Read kHsl{"HSL",
                {{"EMPLEADO,FECHA",
                  "the row's key: the employee and the date from which the "
                  "salary holds"},
                 {"SALARIO", "the salary in force (HSL:SALARIO)"}}};

const Read kMlq{
    "MLQ",
    {{"EMPLEADO,ANO,MES,PERIODO",
      "the employee and the payroll period, which must be one the employee takes (QCPRL); they "
      "also name the row in messages"},
     {"CONCEPTO,CANTIDAD,HORAS,VALOR", "the payroll movement list (GLO:QMLQ)"}}};

// Holds the addresses of the constants, which select() uses as its map keys: a Read left out here
// has no text.
const std::vector<const Read*>& reads() {
    static const std::vector<const Read*> all{&kEmp, &kNvnv, &kHsl, &kMlq};
    return all;
}

std::vector<const ColumnDesc*> columns(const Read& r) {
    const TableDesc* t = find_table(r.table);
    if (!t) throw std::logic_error(std::string("no table ") + r.table);
    std::vector<std::size_t> at;
    for (const Use& u : r.uses) {
        const char* p = u.columns;
        // Cuts the list at its commas: "ESTADO,F_RETIRO" gives ESTADO, then F_RETIRO, where p
        // stops on the terminator. Nothing is trimmed and case counts, so a space after a comma
        // would make the name unknown.
        while (*p) {
            const char* end = std::strchr(p, ',');
            if (!end) end = p + std::strlen(p);
            const std::string name(p, end);
            std::size_t k = 0;
            while (k < t->ncolumns && name != t->columns[k].name) ++k;
            if (k == t->ncolumns)
                throw std::logic_error("table " + std::string(r.table) + " has no column " + name);
            // A column named under two uses is selected once.
            if (std::find(at.begin(), at.end(), k) == at.end()) at.push_back(k);
            p = *end ? end + 1 : end;
        }
    }
    // Positions found as 4, 0, 2 become 0, 2, 4, whatever order the uses name them in.
    std::sort(at.begin(), at.end());
    std::vector<const ColumnDesc*> out;
    for (std::size_t k : at) out.push_back(&t->columns[k]);
    return out;
}

const std::string& select(const Read& r) {
    static const std::map<const Read*, std::string> texts = [] {
        std::map<const Read*, std::string> m;
        for (const Read* x : reads()) {
            std::string s = "SELECT ";
            bool first = true;
            for (const ColumnDesc* c : columns(*x)) {
                if (!first) s += ", ";
                s += c->name;
                first = false;
            }
            m[x] = s + " FROM " + x->table;
        }
        return m;
    }();
    // The lookup is by address, not content: a copy of a listed Read throws std::out_of_range.
    return texts.at(&r);
}

}  // namespace liqcnv::ahead
