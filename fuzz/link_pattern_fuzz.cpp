// A link pattern and a URL: any pattern ends in an answer of its table within
// the matcher's bounds; a wildcard pattern agrees with a dynamic-programming
// matcher and a regular expression inside the subset with std::regex (on
// short inputs, where std::regex's own backtracking stays small).
//
// Input: one byte of pattern length, the pattern, the URL.
#include "css/builder.h"
#include "css/pcre.h"

#include "../builder/tests/css/pattern_references.h"

#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t length = std::min<std::size_t>(data[0], input.size());
    const std::string_view pattern = input.substr(0, length);
    const std::string_view url = input.substr(length);

    css::pcre::Cache cache;
    const auto r = css::builder::match_link_pattern(pattern, url, cache);
    if (!r) {
        const auto e = r.error();
        check(e == css::builder::PatternError::Generic || e == css::builder::PatternError::OutsideSubset);
        return 0;
    }
    const std::uint32_t answer = *r;
    check(answer == css::builder::kPatternMatch || answer == css::builder::kPatternNoMatch ||
          (answer >= css::builder::STATUS_PATTERN_COMPILE && answer <= css::builder::STATUS_PATTERN_FORM));
    // The same cache answers the same again.
    const auto again = css::builder::match_link_pattern(pattern, url, cache);
    check(again && *again == answer);
    if (answer > css::builder::kPatternNoMatch || pattern.size() < 4) return 0;

    const std::size_t colon = pattern.find(':', 3);
    if (colon == std::string_view::npos) return 0;
    std::uint32_t flags = 0;
    for (const char c : pattern.substr(3, colon - 3)) {
        if (fold(c) == 'c') flags |= css::pcre::CaseSensitive;
        if (fold(c) == 'o') flags |= css::pcre::PatternOptions;
    }
    const std::string_view text = pattern.substr(colon + 1);
    if (text.empty()) return 0;
    const bool matched = answer == css::builder::kPatternMatch;
    if (fold(pattern[0]) == 'w') {
        if (text.size() <= 64 && url.size() <= 256)
            check(matched == pattern_reference::wildcard(text, flags & css::pcre::CaseSensitive, url));
        return 0;
    }
    const css::pcre::Expression e = css::pcre::read_options(text, flags);
    if (e.text.size() <= 12 && url.size() <= 24)
        check(matched == pattern_reference::regex(e.text, e.options, url));
    return 0;
}
