// Reading and interpreting concept parameters and run variables.
//
// A concept parameter belongs to GLO.CONVENIO and the current concept (the code of the current
// GLO.TAB_C entry). The rules of interpretation live here so every routine applies them alike:
// texts are cut to the field's width; numbers are read in decimal (empty or not a number is 0)
// and scaled in decimal before they become doubles; options are clipped and upper-cased unless
// the caller keeps them as stored; a blank option is off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "liqcnv/text.hpp"

namespace liqcnv::explain {
class Recorder;
extern constinit thread_local Recorder* REC;
}  // namespace liqcnv::explain

namespace liqcnv::param {

// The parameter's text for the current concept of GLO.CONVENIO ("" when not set). Every
// reading below goes through it, so an explanation being made notes every parameter read,
// with its stored text; the readings then note the value they make of it.
std::string raw(std::string_view name, uint8_t flag = 0);
// For an explanation: the value a reading made of the parameter (the field's text).
void noted(std::string_view name, const TextField& field);

// Text into a text field: cut to the field's width.
template <std::size_t N>
void text(Text<N>& field, std::string_view name, uint8_t flag = 0) {
    field = raw(name, flag);
    if (explain::REC) noted(name, field);
}

// Option whose field holds it upper-cased, cut to the field's width: the field, the statements
// composed from it and the trace all carry the folded value ("sa" is read as "SA").
template <std::size_t N>
void folded(Text<N>& field, std::string_view name, uint8_t flag = 0) {
    field = liqcnv::upper(raw(name, flag));
    if (explain::REC) noted(name, field);
}

// Text taken as a number, divided by 10^pow10 in decimal (LCV:factor: 4, LCV:VlrHora: 2 ...).
double number(std::string_view name, int pow10 = 0, uint8_t flag = 0);
// Whole part of the number, for LONG fields.
int32_t whole(std::string_view name, uint8_t flag = 0);
// Whole part for BYTE fields (switches such as "LCV:Debug"); a whole part outside 0..255 gives
// 255, so any number whose whole part is not 0 stays on.
uint8_t byte(std::string_view name, uint8_t flag = 0);
// Option compared upper-cased: clipped and upper-cased, cut to width (0 = no cut). A blank
// option is "" and so matches no letter: the feature is off.
std::string option(std::string_view name, std::size_t width = 0, uint8_t flag = 0);
// The same option with a meaning for blank: `blank` when the parameter is blank.
std::string option_or(std::string_view name, std::string_view blank, std::size_t width = 0,
                      uint8_t flag = 0);

// The same interpretations on a text already read (run variables, other concepts). A number
// beyond the range of a double reads as 0, like any other text that is not a usable number.
double as_number(std::string_view text, int pow10 = 0);
int32_t as_whole(std::string_view text);
uint8_t as_byte(std::string_view text);

}  // namespace liqcnv::param
