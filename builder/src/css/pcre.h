// The regular expressions of link patterns: the PCRE syntax and option
// letters, of which literal bytes, '.', and the greedy repeats '*' and '?' are
// understood. Every other construct is refused rather than misread; what the
// syntax itself rejects (a repeat of nothing, an expression too large, the
// UTF-8 option) never matches. Compiled forms are cached per conversion.
#pragma once

#include "css/rules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace css::pcre {

// Option bits, with PCRE's values. Those without an effect on the subset
// still tell cache entries apart.
enum Option : std::uint32_t {
    Caseless = 0x0001,       // i: ASCII letters compare equal in either case
    Multiline = 0x0002,      // m
    DotAll = 0x0004,         // s: '.' also matches a line feed
    Extended = 0x0008,       // x: refused
    Anchored = 0x0010,       // A: a match starts at byte 0
    DollarEndOnly = 0x0020,  // E
    Extra = 0x0040,          // X
    NotBol = 0x0080,         // B (search)
    NotEol = 0x0100,         // Z (search)
    Ungreedy = 0x0200,       // U: refused
    NotEmpty = 0x0400,       // N (search): an empty match does not count
    Utf8 = 0x0800,           // 8: not supported, never matches
};
inline constexpr std::uint32_t kSearchOptions = NotBol | NotEol | NotEmpty;

// Flags of a link pattern: the letters between its two colons.
enum PatternFlag : std::uint32_t {
    PatternOptions = 1,  // 'O': option letters after a '/'-delimited expression
    CaseSensitive = 2,   // 'C'
};

// Bounds of one search; past either the search is refused.
inline constexpr std::uint64_t kMaxMatcherCalls = 10'000'000;
inline constexpr std::uint32_t kMaxNesting = 200;
// The largest compiled expression, in PCRE's count of its bytes.
inline constexpr std::size_t kMaxCompiledSize = 65539;

enum class Answer : std::uint8_t {
    Match,
    NoMatch,
    CompileFailure,  // the syntax rejects the expression: it never matches
    Refused,         // outside the subset, or past the search's bounds
};

// One step of a compiled expression.
struct Item {
    enum class Kind : std::uint8_t { Literal, Any, Star, Query };
    Kind kind = Kind::Literal;
    bool any = false;            // Star, Query: repeats the any-byte item, else `byte`
    std::uint8_t byte = 0;       // Star, Query of a literal byte (folded when caseless)
    std::uint32_t offset = 0;    // Literal: its bytes in Compiled::literals
    std::uint32_t length = 0;
};

struct Compiled {
    std::vector<Item> items;
    std::string literals;  // folded to lower case when caseless
    std::uint32_t options = 0;
    int first_byte = -1;     // every match starts with it (folded when caseless)
    int required_byte = -1;  // every match holds it
};

// What a compile left: the expression, or its failure and why.
struct Entry {
    Answer failure = Answer::Match;  // Match: compiled
    std::string reason;
    Compiled compiled;
};

// Compiled expressions by (expression, compile options), for one conversion.
class Cache {
public:
    const Entry& compile(std::string_view expression, std::uint32_t options);
    std::size_t size() const { return entries_.size(); }

private:
    rules::NameIndex index_;
    std::vector<Entry> entries_;
};

// The expression and options a pattern text gives under its PatternFlag bits.
struct Expression {
    std::string_view text;
    std::uint32_t options = 0;
};
Expression read_options(std::string_view text, std::uint32_t pattern_flags);

// Compiles one expression (no cache).
Entry compile(std::string_view expression, std::uint32_t options);

// The matcher calls one search has spent, over all its start positions.
struct Spent {
    std::uint64_t calls = 0;
};

enum class Step : std::uint8_t { Match, NoMatch, Limit };

// Whether `compiled` matches `url` at `position` (with the search options
// NotEmpty, NotBol, NotEol), within the search's bounds: repeats take all they
// can, then give back one byte at a time.
Step match_at(const Compiled& compiled, std::string_view url, std::size_t position, std::uint32_t search_options,
              Spent& spent);

// Searches `url` for the expression a pattern text gives.
Answer search(Cache& cache, std::string_view text, std::uint32_t pattern_flags, std::string_view url);

}  // namespace css::pcre
