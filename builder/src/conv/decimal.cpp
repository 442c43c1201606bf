#include "conv/decimal.h"

#include <charconv>

namespace conv {

std::string decimal_text(std::uint32_t value) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return {digits, end};
}

}  // namespace conv
