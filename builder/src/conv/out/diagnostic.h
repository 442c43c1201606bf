// The text of every error and warning of a conversion: "kind: message", then
// one line per field, "  name: value". No final line feed; nothing escaped.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace conv::out {

struct Field {
    std::string_view name;
    std::string_view value;
};

std::string format_diagnostic(std::string_view kind, std::string_view message, std::span<const Field> fields = {});
inline std::string format_diagnostic(std::string_view kind, std::string_view message,
                                     std::initializer_list<Field> fields) {
    return format_diagnostic(kind, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace conv::out
