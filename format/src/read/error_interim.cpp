// Stand-in until the shared error type lands; removed at the merge.
#include "read/error.h"

namespace qr::read {

// Tries each labelled alternative in turn and returns the first label found.
std::string_view FormatError::label() const {
    if (auto* t = get_if<Truncated>()) return t->label;
    if (auto* d = get_if<Damaged>()) return d->label;
    if (auto* u = get_if<Unsupported>()) return u->label;
    return {};
}

// Only the three labelled kinds get text here; NotVazir and PageTooLarge format as an empty
// string.
std::string FormatError::fmt() const {
    switch (kind()) {
        case Kind::Truncated: return "truncated file: " + std::string(label());
        case Kind::Damaged: return "damaged file: " + std::string(label());
        case Kind::Unsupported: return "unsupported document format: " + std::string(label());
        default: return {};
    }
}

// Compares kind and label only, so two NotVazir errors with different bytes compare equal, and so
// do any two PageTooLarge errors.
bool operator==(const FormatError& a, const FormatError& b) {
    return a.kind() == b.kind() && a.label() == b.label();
}

}  // namespace qr::read
