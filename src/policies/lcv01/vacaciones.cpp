// LCV01's vacation search: the concept's hours, and its value in proportion, corrected by the
// employee's vacation days around the period ("LCV:BuscaVac").
//
// The employee's last vacation day is the day before the latest return date of the vacations in
// states "1" to "3". A vacation that runs past the period takes the hours of its days beyond the
// period off; one that ends inside it adds the hours from the period's first day to its last
// day. A concept without hours of its own prices the corrected hours at the hourly salary.
#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "policies/lcv01/lcv01.hpp"

namespace liqcnv::lcv01 {

using explain::words;

using trace::D;

void BUSCAR_VAC(LCV01_t& S) {
    // A value or hours not above 0 rescale as 1.
    S.ValorLiqudado = GLO.W_VLR_LIQ > 0 ? GLO.W_VLR_LIQ : 1;
    S.locwHRSliq = S.LOC.w_HRS_liq > 0 ? S.LOC.w_HRS_liq : 1;
    param::text(S.TBC.BUSCAVAC, "LCV:BuscaVac");
    const std::string busca = opt(S.TBC.BUSCAVAC.str());
    if (busca.empty() || busca == "N") return;

    S.FchFnlVac = 0;
    S.SQL.clear();
    S.SQL << "SELECT * FROM VAC  WHERE  VAC.EMPLEADO = " << lit(EMPV.EMPLEADO.str())
          << " ORDER BY VAC.ANO,VAC.CNS,VAC.F_SAL_R";
    auto refused = [&S] {
        host().clipboard(std::string(clip(S.SQL.shown())));
        STOP(db::error_code() + " VAC  " + db::error_text());
    };
    if (db::run(VAC, S.SQL) != 0) refused();
    auto* x = explain::on();
    explain::Source latest;  // explaining: the vacation whose return date is taken
    while (db::next(VAC) == 0) {
        const std::string estado = VAC.ESTADO.str();
        if ((estado == "1" || estado == "2" || estado == "3") && VAC.F_REG_R > S.FchFnlVac) {
            S.FchFnlVac = VAC.F_REG_R;
            if (x)
                latest = {"VAC",
                          num(static_cast<int64_t>(VAC.CNSVAC)),
                          "",
                          0,
                          0,
                          {{N_("state"), explain::text(estado)},
                           {N_("start"), explain::date(VAC.F_SAL_R)},
                           {N_("return"), explain::date(VAC.F_REG_R)}},
                          -1,
                          VAC.EMPLEADO.str()};
        }
    }
    if (db::error() != 0) refused();

    // The return date is the first working day after the vacation.
    S.FchFnlVac = S.FchFnlVac - 1;
    const Date last = static_cast<Date>(S.FchFnlVac);
    debug(S, " Buscar VAC  FchFnlVac$ ", D{last}, " GLO:F_Inicial ", D{GLO.F_INICIAL},
          " GLO:F_Final ", D{GLO.F_FINAL});
    // Explaining: the search's outcome, with the vacation it found.
    auto note = [&](explain::Words outcome) {
        if (!x) return;
        if (!latest.table.empty()) x->source(latest);
        x->step("vacation",
                {{N_("last vacation day"), explain::date(last > 0 ? last : 0)},
                 {N_("period from"), explain::date(GLO.F_INICIAL)},
                 {N_("period to"), explain::date(GLO.F_FINAL)},
                 {N_("hours a day"), explain::hours(TNM.HRS_DIA)},
                 {N_("hours before"), explain::hours(S.LOC.w_HRS_liq)},
                 {N_("value before"), explain::amount(GLO.W_VLR_LIQ)}},
                {{N_("outcome"), explain::text(std::move(outcome))},
                 {N_("vacation hours"), explain::hours(S.hrsvac)},
                 {N_("hours"), explain::hours(S.NewhrsLiq)},
                 {N_("value"), explain::amount(S.NewVlrLiq)}});
    };
    if (!(S.FchFnlVac > 0)) return note(words("no vacation in states 1 to 3: no change"));

    S.hrsvac = 0;
    S.caso = 0;
    if (GLO.F_FINAL < S.FchFnlVac) {
        S.caso = 1;
        S.hrsvac = (S.FchFnlVac - GLO.F_FINAL) * TNM.HRS_DIA;
    } else if (GLO.F_INICIAL < S.FchFnlVac) {
        S.caso = 2;
        S.hrsvac = (S.FchFnlVac - GLO.F_INICIAL + 1) * TNM.HRS_DIA;
    } else {
        // ended before the period or on its first day
        return note(words("the last vacation day is not after the period's first day: no change"));
    }
    if (!(S.hrsvac > 0)) return note(words("no vacation hours (no hours a day): no change"));
    if (S.caso == 1) S.hrsvac = -S.hrsvac;

    S.NewhrsLiq = S.LOC.w_HRS_liq + S.hrsvac;
    S.NewVlrLiq = quotient(S.NewhrsLiq * S.ValorLiqudado, S.locwHRSliq);
    if (!(S.LOC.w_HRS_liq > 0)) {
        S.TOP.Fact = O_FACTOR(EMPV.JORNADA.str());
        S.TOP.HslsSalalrio = opt(S.TBC.TPHSLSALARIO.str()) == "E" ? EMPV.SALARIO : HSL.SALARIO;
        S.SalHora = quotient(S.TOP.HslsSalalrio, TNM.DIAS_P * TNM.HRS_DIA) * S.TOP.Fact;
        S.NewVlrLiq = S.NewhrsLiq * S.SalHora;
    }
    debug(S, " Buscar VAC NewhrsLiq$  ", S.NewhrsLiq, " NewVlrLiq$ ", S.NewVlrLiq, " hrsvac$ ",
          S.hrsvac, " FchFnlVac$ ", D{last}, " GLO:F_Inicial ", D{GLO.F_INICIAL}, " GLO:F_Final ",
          D{GLO.F_FINAL}, " locwHRSliq$ ", S.locwHRSliq, " caso# ", S.caso, " ValorLiqudado$ ",
          S.ValorLiqudado, " LCV:TpHslSalario ", S.TBC.TPHSLSALARIO, " HslsSalalrio$ ",
          S.TOP.HslsSalalrio);

    // The corrected value replaces the whole value, presets and reports included.
    if (!(S.LOC.w_HRS_liq > 0)) FUENTE_SALARIO(opt(S.TBC.TPHSLSALARIO.str()) != "E");
    const bool priced = !(S.LOC.w_HRS_liq > 0);
    if (S.caso == 1)
        note(
            priced
                ? words("the vacation runs past the period: its hours beyond it are taken off, "
                        "priced at the hourly salary (the concept has no hours)")
                : words("the vacation runs past the period: its hours beyond it are taken off, the "
                        "value in proportion"));
    else
        note(
            priced
                ? words("the vacation ends inside the period: its hours in it are added, priced at "
                        "the hourly salary (the concept has no hours)")
                : words("the vacation ends inside the period: its hours in it are added, the value "
                        "in proportion"));
    S.LOC.w_HRS_liq = S.NewhrsLiq;
    GLO.W_VLR_LIQ = S.NewVlrLiq;
    debug(S, " Buscar VAC glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ, " loc:w_HRS_liq ", S.LOC.w_HRS_liq);
}

}  // namespace liqcnv::lcv01
