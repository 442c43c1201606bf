// Second answers for link patterns, written apart from the converter's own:
// wildcards by dynamic programming, the regular-expression subset through
// std::regex. Header-only; the tests and the fuzz target share them.
#pragma once

#include "css/pcre.h"

#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace pattern_reference {

// Whether the URL holds the stars' segments in order ('?' any byte).
inline bool wildcard(std::string_view text, bool exact, std::string_view url) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Unanchored: a leading and a trailing star change nothing.
    // Built by appends: GCC 12 at -O3 warns falsely about "*" + std::string.
    std::string p(1, '*');
    p.append(text);
    p.push_back('*');
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(url.size() + 1, 0));
    m[0][0] = 1;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        for (std::size_t j = 0; j <= url.size(); ++j) {
            if (p[i - 1] == '*') {
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            } else if (j > 0) {
                const bool same =
                    p[i - 1] == '?' || (exact ? p[i - 1] == url[j - 1] : fold(p[i - 1]) == fold(url[j - 1]));
                m[i][j] = same && m[i - 1][j - 1];
            }
        }
    }
    return m[p.size()][url.size()];
}

// The subset in std::regex: '.' as [^\n] (any byte with s), '*' and '?' as
// they are, every other byte escaped; A anchors, N rejects empty matches,
// caseless folds letters.
inline bool regex(std::string_view expression, std::uint32_t options, std::string_view url) {
    std::string re;
    for (const char c : expression) {
        if (c == '.') {
            re += (options & css::pcre::DotAll) ? "[\\s\\S]" : "[^\\n]";
        } else if (c == '*' || c == '?') {
            re += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            re += hex;
        }
    }
    auto flags = std::regex::ECMAScript;
    if (options & css::pcre::Caseless) flags |= std::regex::icase;
    auto match = std::regex_constants::match_default;
    if (options & css::pcre::Anchored) match |= std::regex_constants::match_continuous;
    if (options & css::pcre::NotEmpty) match |= std::regex_constants::match_not_null;
    const std::string subject(url);
    return std::regex_search(subject, std::regex(re, flags), match);
}

}  // namespace pattern_reference
