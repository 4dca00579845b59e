// What the server's secrets need: random values from the kernel, comparisons that do not tell
// how much of a guess was right, and memory cleared once a secret has been used.
#pragma once

#include <string>
#include <string_view>

namespace liqcnv::cli::serve {

// `bytes` random bytes from the kernel (getrandom), as hex.
std::string random_hex(std::size_t bytes);
// Whether two secrets are equal, in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);
// Clears the text's bytes (in a way the compiler keeps), then empties it.
void wipe(std::string& s);

}  // namespace liqcnv::cli::serve
