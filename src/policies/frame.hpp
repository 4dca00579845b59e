// The policy frame: the entry that every liquidation policy (LCV01 ... LCV08) shares.
//
// A policy liquidates the current GLO.TAB_C concept for the current employee. Its entry is the
// same in all eight: the result globals start at zero, "LCV:LiqNeg" gives the write rule, a
// positive preset replaces the zero start, the novelties that report the concept are added,
// the policy's own calculation runs only when no novelty reports it, and the write rule
// decides whether O_GRABAMLC is called. What differs between policies (their trace lines,
// LCV01's period condition and vacation step, the hours LCV01 and LCV03 add when they write,
// LCV04's adjustment) is handed to POLFRAME as local routines of the policy, which share the
// policy's per-call state by reference.
#pragma once

#include <cstdint>
#include <functional>

#include "liqcnv/text.hpp"

namespace liqcnv {

// The particulars of one policy's entry, in the order POLFRAME calls them; each may be empty.
struct POLENTRY_t {
    // After LOC.LIQNEG is read and before O_NOVREP is asked; false ends the call with no row
    // (LCV01: its switches, trace lines E1 to E3 and the period condition).
    std::function<bool()> opening = {};
    // Right after O_NOVREP (w_Rep is set): the policy's own reads and opening trace lines.
    std::function<void()> opened = {};
    // After the preset and the reported novelties are in GLO.W_VLR_LIQ / GLO.W_HRS_LIQ.
    std::function<void()> reported = {};
    // The policy's calculation; run only when no novelty reports the concept (w_Rep is 0).
    std::function<void()> calculation = {};
    // After the calculation step, whether or not the calculation ran (LCV01: BUSCAR_VAC).
    std::function<void()> settled = {};
    // Hours of the policy's own that reach GLO.W_HRS_LIQ only when the row is written
    // (LCV01's loc:w_HRS_liq, LCV03's w_HRSLiq$); read at write time. Null: none.
    const double* hours = nullptr;
    // After the write rule, on every call that was not ended by `opening` (LCV04).
    std::function<void()> closing = {};
};

// Runs the frame for the current concept (GLO.TAB_C.cur) of GLO.CONVENIO.
// LIQNEG and w_Rep are the calling policy's LOC.LIQNEG and w_Rep#: cleared here, then filled
// from "LCV:LiqNeg" and O_NOVREP so the policy's routines can read them.
// Reads: GLO.CONVENIO, GLO.TAB_C.cur, the concept parameter "LCV:LiqNeg", what O_NOVREP reads;
// GLO.W_VLR_P, GLO.W_HRS_P, GLO.W_VLR, GLO.W_HRS as O_NOVREP leaves them.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ (zero, preset, reported, then the calculation's and,
// when a row is written, `hours`); at most one MLC row through O_GRABAMLC(GLO.CONVENIO).
void POLFRAME(Text<4>& LIQNEG, int32_t& w_Rep, const POLENTRY_t& entry);

// The write rule on LIQNEG (clipped, upper-cased): "S" writes any value but 0, blank or "N"
// only a value above 0, any other text nothing. When it writes, `hours` (may be null) is
// added to GLO.W_HRS_LIQ first. Returns true when O_GRABAMLC was called.
bool REGLANEG(const Text<4>& LIQNEG, const double* hours);

}  // namespace liqcnv
