// Interpretation of concept parameters: one set of rules for every routine that reads them.
//
// Texts are cut to the field's width, numbers are read in decimal and scaled before they become
// doubles, whole parts go into LONG and BYTE fields, and options are clipped and upper-cased.
#include "liqcnv/params.hpp"

#include <cmath>

#include "foundations/recorder.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/payroll.hpp"

namespace liqcnv::param {

std::string raw(std::string_view name, uint8_t flag) {
    std::string v = VARCPTVGEN(GLO.CONVENIO.str(), GLO.TAB_C.cur.CONCEPTO.str(), name, flag);
    if (auto* x = explain::on())
        x->parameter(name, v, explain::text(clip(v)),
                     parameter_value_set(GLO.CONVENIO.str(), GLO.TAB_C.cur.CONCEPTO.str(), name));
    return v;
}

void noted(std::string_view name, const TextField& field) {
    if (auto* x = explain::on()) x->used(name, explain::text(field.str()));
}

double as_number(std::string_view text, int pow10) {
    double v = decimal_value(text, pow10);
    return std::isfinite(v) ? v : 0.0;
}

int32_t as_whole(std::string_view text) {
    double v = std::trunc(as_number(text));
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

uint8_t as_byte(std::string_view text) {
    // A switch set to any number but 0 must stay on, so out of range is 255, not 0 or a wrap.
    double v = std::trunc(as_number(text));
    if (v == 0) return 0;
    if (v < 0 || v > 255) return 255;
    return static_cast<uint8_t>(v);
}

// Each reading notes the parameter with the value it makes of the text.
double number(std::string_view name, int pow10, uint8_t flag) {
    const double n = as_number(raw(name, flag), pow10);
    if (auto* x = explain::on()) x->used(name, explain::number(n));
    return n;
}
int32_t whole(std::string_view name, uint8_t flag) {
    const int32_t n = as_whole(raw(name, flag));
    if (auto* x = explain::on()) x->used(name, explain::number(n));
    return n;
}
uint8_t byte(std::string_view name, uint8_t flag) {
    const uint8_t n = as_byte(raw(name, flag));
    if (auto* x = explain::on()) x->used(name, explain::number(n));
    return n;
}

std::string option(std::string_view name, std::size_t width, uint8_t flag) {
    const std::string v = raw(name, flag);
    std::string o = opt(width ? cut(v, width) : std::string_view(v));
    if (auto* x = explain::on()) x->used(name, explain::text(o));
    return o;
}

std::string option_or(std::string_view name, std::string_view blank, std::size_t width,
                      uint8_t flag) {
    std::string v = option(name, width, flag);
    if (!v.empty()) return v;
    v = opt(blank);
    if (auto* x = explain::on()) x->used(name, explain::text(v));
    return v;
}

}  // namespace liqcnv::param
