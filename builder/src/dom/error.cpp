/*
 * Formats an HtmlError for the conversion's report: a refusal's label and text, or a status as
 * eight hex digits.
 */
#include "dom/error.h"

#include <cstdio>

namespace dom {

std::string HtmlError::describe() const {
    if (is_refusal()) return std::string(refusal().label) + ": " + std::string(refusal().text);
    char buf[32];
    std::snprintf(buf, sizeof buf, "status 0x%08X", static_cast<unsigned>(status_code()));
    return buf;
}

}  // namespace dom
