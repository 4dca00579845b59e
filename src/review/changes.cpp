// A run between two readings of the period's rows, in one transaction that it commits or rolls
// back.
#include "review/changes.hpp"

#include "liqcnv/db.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::cli {

namespace {

// A dry run's rehearsal, for the one call of ZUNTAR.
struct Rehearsal {
    explicit Rehearsal(bool on) { rehearse(on); }
    ~Rehearsal() { rehearse(false); }
};

}  // namespace

RunComparison compare_within(const PeriodRef& p, bool dry) {
    RunComparison c;
    db::lock_run(run_lock_key());
    c.invoiced = invoice::current_close({p.convenio, p.ano, p.mes, p.prd});
    c.before = read_period_rows(p);
    {
        Rehearsal r(dry);
        ZUNTAR();
    }
    c.done = GLO.DSCCPT != "Proceso no Continuado";
    if (c.done) c.after = read_period_rows(p);
    return c;
}

RunComparison run_comparing(const PeriodRef& p, bool dry) {
    RunComparison c;
    db::begin();
    try {
        c = compare_within(p, dry);
        if (dry || !c.done)
            db::rollback();
        else
            db::commit();
    } catch (...) {
        db::rollback_open();
        throw;
    }
    return c;
}

}  // namespace liqcnv::cli
