/*
 * Appends kind, message and each field, in span order, into one growing string; an empty field
 * list leaves a single line.
 */
#include "conv/out/diagnostic.h"

namespace conv::out {

std::string format_diagnostic(std::string_view kind, std::string_view message, std::span<const Field> fields) {
    std::string text;
    text.append(kind).append(": ").append(message);
    for (const Field& f : fields) text.append("\n  ").append(f.name).append(": ").append(f.value);
    return text;
}

}  // namespace conv::out
