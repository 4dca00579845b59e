// Formatting a translated message, with the English text as its safety net.
#include "platform/messages.hpp"

namespace liqcnv::detail {

std::string format_translated(fmt::string_view english, const char* translated,
                              fmt::format_args args) {
    if (translated != english.data()) {
        try {
            return fmt::vformat(translated, args);
        } catch (const fmt::format_error&) {
            // The catalog's text names an argument the message does not have.
        }
    }
    return fmt::vformat(english, args);
}

}  // namespace liqcnv::detail
