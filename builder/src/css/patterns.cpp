// Link patterns: which link targets and images a conversion leaves out.
// A pattern is "WC:flags:text" (wildcards) or "RE:flags:text" (a regular
// expression of the subset in pcre.h); the kind in any letter case.
#include "css/builder.h"

namespace css::builder {

namespace {

// Lower-cases ASCII letters only; every other byte is unchanged.
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Reads the first two bytes, so callers make sure the pattern has at least two.
std::string folded_kind(std::string_view two) { return {fold(two[0]), fold(two[1])}; }

// Where `segment` ('?' any byte) first lies in `url` at or after `from`.
std::size_t find_segment(std::string_view url, std::size_t from, std::string_view segment, bool exact) {
    if (segment.size() > url.size()) return std::string_view::npos;
    for (std::size_t at = from; at + segment.size() <= url.size(); ++at) {
        std::size_t k = 0;
        for (; k < segment.size(); ++k) {
            const char p = segment[k], u = url[at + k];
            // With exact, bytes must be equal; otherwise they compare after ASCII folding. A '?'
            // in the segment accepts any byte.
            if (p != '?' && (exact ? p != u : fold(p) != fold(u))) break;
        }
        if (k == segment.size()) return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Example: text "img*.gif" against "/img/a.gif": "img" is found at 1, so the search resumes at 4,
// and ".gif" is found at 6, giving true. Text without '*' is one unanchored substring test, and
// text made only of stars matches any url.
bool wildcard_match(std::string_view text, std::uint32_t flags, std::string_view url) {
    const bool exact = flags & pcre::CaseSensitive;
    // Unanchored segments placed leftmost, each after the one before, find a
    // match whenever one exists.
    std::size_t pos = 0;
    while (!text.empty()) {
        const std::size_t star = text.find('*');
        const std::string_view segment = text.substr(0, star);
        text = star == std::string_view::npos ? std::string_view() : text.substr(star + 1);
        // Leading, trailing or doubled stars give empty segments, which constrain nothing.
        if (segment.empty()) continue;
        const std::size_t at = find_segment(url, pos, segment, exact);
        if (at == std::string_view::npos) return false;
        pos = at + segment.size();
    }
    return true;
}

// Example: "WC:c:*.png" gives kind wc, flags CaseSensitive and text "*.png". Errors come from the
// pattern's form; kPatternMatch and kPatternNoMatch are the answers.
vazir::Result<std::uint32_t, PatternError> match_link_pattern(std::string_view pattern, std::string_view url,
                                                              pcre::Cache& cache) {
    if (pattern.empty()) return kPatternNoMatch;
    // An empty url is an error even for a pattern that would match anything.
    if (url.empty()) return PatternError::Generic;
    // A bare two-letter kind with no colon is a generic error rather than a kind error.
    if (pattern.size() == 2 && (folded_kind(pattern) == "wc" || folded_kind(pattern) == "re"))
        return PatternError::Generic;
    // The colon must sit at index 2, which also guarantees the three bytes read below.
    if (pattern.find(':') != 2) return STATUS_PATTERN_KIND;
    const std::string kind = folded_kind(pattern);
    if (kind != "wc" && kind != "re") return STATUS_PATTERN_KIND;
    const std::string_view rest = pattern.substr(3);
    if (rest.empty()) return STATUS_PATTERN_FORM;
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return STATUS_PATTERN_FORM;
    std::uint32_t flags = 0;
    // Only C and O, in either case, set flags; other letters between the colons are ignored.
    for (const char c : rest.substr(0, colon)) {
        if (c == 'C' || c == 'c') flags |= pcre::CaseSensitive;
        if (c == 'O' || c == 'o') flags |= pcre::PatternOptions;
    }
    const std::string_view text = rest.substr(colon + 1);
    // An empty expression never matches.
    if (text.empty()) return kPatternNoMatch;
    if (kind == "wc") return wildcard_match(text, flags, url) ? kPatternMatch : kPatternNoMatch;
    switch (pcre::search(cache, text, flags, url)) {
    case pcre::Answer::Match: return kPatternMatch;
    case pcre::Answer::NoMatch: return kPatternNoMatch;
    case pcre::Answer::CompileFailure: return STATUS_PATTERN_COMPILE;
    // Refused falls through, so an expression outside the subset, or a search past its bounds,
    // becomes OutsideSubset.
    case pcre::Answer::Refused: break;
    }
    return PatternError::OutsideSubset;
}

// Stops at the first error or the first match, in list order.
vazir::Result<bool, PatternError> Converter::first_match(const std::vector<std::string>& patterns,
                                                         std::string_view url) {
    for (const std::string& p : patterns) {
        const auto r = match_link_pattern(p, url, pattern_cache);
        if (!r) return r.error();
        if (*r == kPatternMatch) return true;
    }
    return false;
}

// A url is excluded when some exclude pattern matches and no exception pattern does; an error from
// either list is returned as it is.
vazir::Result<bool, PatternError> Converter::link_excluded(std::string_view url) {
    // With no exclude patterns the exception list is never consulted.
    if (exclude_patterns.empty()) return false;
    const auto excluded = first_match(exclude_patterns, url);
    if (!excluded || !*excluded) return excluded;
    const auto excepted = first_match(exception_patterns, url);
    if (!excepted) return excepted.error();
    return !*excepted;
}

std::int32_t Converter::list_message(std::uint32_t message, std::string_view pattern) {
    const auto add = [&](std::vector<std::string>& list) {
        budget_.reserve(list, 1);
        take_entry(pattern.size());
        list.emplace_back(pattern);
    };
    // Message values outside the four known ones fall out of the switch and get a generic status.
    switch (static_cast<ListMessage>(message)) {
    case ListMessage::AppendExclude: add(exclude_patterns); return 0;
    case ListMessage::AppendException: add(exception_patterns); return 0;
    case ListMessage::ClearExclude: exclude_patterns.clear(); return 0;
    case ListMessage::ClearExceptions: exception_patterns.clear(); return 0;
    }
    return as_status(STATUS_GENERIC);
}

}  // namespace css::builder
