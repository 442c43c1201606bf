// List numbers as text.
#pragma once

#include <cstdint>
#include <string>

namespace conv {

// The value's decimal digits in ASCII, without sign or leading zeros; "0" for 0.
std::string decimal_text(std::uint32_t value);

}  // namespace conv
