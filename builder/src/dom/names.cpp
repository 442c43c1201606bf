// Compile-time checks of the name tables: the lookups rely on their order.
#include "dom/names.h"

namespace dom {
namespace {

template <std::size_t N>
constexpr bool sorted_and_unique(const std::array<std::string_view, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (compare_folded(table[i - 1], table[i]) >= 0) return false;
    }
    return true;
}

static_assert(sorted_and_unique(ELEMENT_NAMES));
static_assert(sorted_and_unique(ATTRIBUTE_NAMES));
static_assert(element_name(kind::saved_from_url) == "_saved_from_url" && element_kind("TABLE") == kind::table);
static_assert(attribute_name(attr::http_equiv) == "http-equiv" && attribute_id("Content") == attr::content);

}  // namespace
}  // namespace dom
