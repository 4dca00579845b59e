// Convenio period resolver: O_CPVCONPER.
//
// Each convenio period carries ten conditioners that say whether the concepts tied to them are
// liquidated in that period. Policies ask before they liquidate; the answer also leaves the run
// period's CPV row in the CPV buffer, from which the movement writer takes the movement date.
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv {

// O_CPVCONPER(convenio, condicionador)
// Arguments: the convenio; the conditioner number 1..10 ("LCV:N_Con_Per", 0 = none).
// Reads: GLO.ANO, GLO.MES, GLO.PRD.
// Writes: the CPV buffer, left holding the run period's row, or cleared when it has none.
// Result: 1 = liquidate; 0 = the period's conditioner n is empty (or the period has no row).
// Conditioner numbers outside 1..10 always answer 1. Stops the run ("CPV ") when the database
// refuses the read.
int O_CPVCONPER(std::string_view convenio, uint8_t condicionador) {
    CPV.clear();
    CPV.CONVENIO = clip(convenio);
    CPV.ANO = GLO.ANO;
    CPV.MES = GLO.MES;
    CPV.PERIODO = GLO.PRD;
    // A missing period is an ordinary answer: every conditioner reads empty, dates 0. A refused
    // read is not: taken for a missing period it would drop every conditioned concept unseen.
    if (db::fetch(CPV) != 0) {
        if (db::error_code() != "35") stop_db("CPV ");  // "35": no row with that key
        CPV.clear();
    }

    const TextField* cond[10] = {&CPV.CONDPER1, &CPV.CONDPER2, &CPV.CONDPER3, &CPV.CONDPER4,
                                 &CPV.CONDPER5, &CPV.CONDPER6, &CPV.CONDPER7, &CPV.CONDPER8,
                                 &CPV.CONDPER9, &CPV.CONDPER10};
    int result = 1;
    if (condicionador >= 1 && condicionador <= 10 && cond[condicionador - 1]->blank()) result = 0;
    return result;
}

}  // namespace liqcnv
