/*
 * Compiles link-pattern regular expressions of a small PCRE subset (literal bytes, '.', and greedy
 * '*' and '?') into a list of items, and searches a url with them. search reads the option letters
 * and asks the Cache for the entry keyed by expression and compile options. It then tries only
 * start positions allowed by the first byte every match starts with and the last byte every match
 * must hold. Each start runs a recursive backtracking matcher. One Spent counter is shared across
 * all starts, so the total work of a search is bounded, and going past it makes the answer
 * Refused.
 */
#include "css/pcre.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace css::pcre {

namespace {

// ASCII-only fold; with Caseless, both the stored literals and the url bytes pass through it
// before they are compared.
constexpr std::uint8_t fold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

// A letter that names no option adds no bits and is ignored.
std::uint32_t option_of(char letter) {
    switch (letter) {
    case 'i': return Caseless;
    case 'm': return Multiline;
    case 's': return DotAll;
    case 'x': return Extended;
    case 'A': return Anchored;
    case 'E': return DollarEndOnly;
    case 'X': return Extra;
    case 'U': return Ungreedy;
    case '8': return Utf8;
    case 'B': return NotBol;
    case 'Z': return NotEol;
    case 'N': return NotEmpty;
    default: return 0;
    }
}

Entry failed(Answer answer, std::string_view reason) {
    Entry e;
    e.failure = answer;
    e.reason = reason;
    return e;
}

// What a literal run of `n` bytes adds to the compiled size: its bytes and two
// for each piece of at most 255.
std::size_t literal_size(std::size_t n) { return n + 2 * ((n + 254) / 255); }

// The constructs outside the subset, and the size the expression compiles to.
std::optional<Entry> scan(std::string_view expression) {
    // Estimates the compiled size, starting at 7: each '.', '*' or '?' adds one and closes the
    // current literal run. Example: "abc*d" reaches 7 + (3 + 2) + 1 = 13 at the star, then 13 + (1
    // + 2) = 16 is checked after the d.
    std::size_t size = 7;
    std::size_t run = 0;
    for (const char c : expression) {
        switch (c) {
        case '$':
        case '+':
        case '^': return failed(Answer::Refused, "$, + or ^ (OP_DOLL, OP_PLUS, OP_CIRC)");
        case '(':
        case ')': return failed(Answer::Refused, "brackets ( )");
        case '[': return failed(Answer::Refused, "a class [ ] (OP_CLASS)");
        case '|': return failed(Answer::Refused, "an alternative | (OP_ALT)");
        case '\\': return failed(Answer::Refused, "an escape \\");
        case '{': return failed(Answer::Refused, "a counted repeat { }");
        case '.':
        case '*':
        case '?':
            size += literal_size(run) + 1;
            run = 0;
            break;
        default: ++run; break;
        }
        // The open run is counted after every byte, so the first byte that pushes the total past
        // kMaxCompiledSize fails.
        if (size + literal_size(run) > kMaxCompiledSize) return failed(Answer::CompileFailure, "regular expression too large");
    }
    return std::nullopt;
}

bool is_repeat(const Item& item) { return item.kind == Item::Kind::Star || item.kind == Item::Kind::Query; }

// An any-byte repeat excludes a line feed unless DotAll; a byte repeat compares the folded url
// byte with the stored byte, already folded at compile time.
bool byte_matches(const Compiled& c, const Item& repeat, std::uint8_t b) {
    if (repeat.any) return b != '\n' || (c.options & DotAll);
    return ((c.options & Caseless) ? fold(b) : b) == repeat.byte;
}

Step run(const Compiled& c, std::size_t item, std::string_view url, std::size_t pos, std::size_t start,
         std::uint32_t search_options, Spent& spent, std::uint32_t depth) {
    // Every call, across all start positions of one search, counts against kMaxMatcherCalls; depth
    // grows by one for each repeat attempt, so recursion stays within kMaxNesting.
    if (++spent.calls > kMaxMatcherCalls || depth > kMaxNesting) return Step::Limit;
    const bool caseless = c.options & Caseless;
    for (; item < c.items.size(); ++item) {
        const Item& it = c.items[item];
        switch (it.kind) {
        case Item::Kind::Literal: {
            // pos never exceeds url.size(), so comparing with the remaining length keeps the loop
            // inside the url.
            if (it.length > url.size() - pos) return Step::NoMatch;
            for (std::uint32_t k = 0; k < it.length; ++k) {
                const auto b = static_cast<std::uint8_t>(url[pos + k]);
                if ((caseless ? fold(b) : b) != static_cast<std::uint8_t>(c.literals[it.offset + k])) return Step::NoMatch;
            }
            pos += it.length;
            break;
        }
        case Item::Kind::Any:
            if (pos >= url.size() || (url[pos] == '\n' && !(c.options & DotAll))) return Step::NoMatch;
            ++pos;
            break;
        case Item::Kind::Star:
        case Item::Kind::Query: {
            // A star may take every remaining byte, a query at most one.
            const std::size_t most = it.kind == Item::Kind::Star ? url.size() - pos : std::min<std::size_t>(1, url.size() - pos);
            std::size_t n = 0;
            while (n < most && byte_matches(c, it, static_cast<std::uint8_t>(url[pos + n]))) ++n;
            // Greedy: tries the remaining items after n matched bytes, then n-1, down to 0, and
            // returns a Match or Limit at once. Example: "a*b" on "aaab" takes n = 3, and b then
            // matches at position 3.
            for (std::size_t k = n + 1; k-- > 0;) {
                const Step s = run(c, item + 1, url, pos + k, start, search_options, spent, depth + 1);
                if (s != Step::NoMatch) return s;
            }
            return Step::NoMatch;
        }
        }
    }
    // With NotEmpty, reaching the end without consuming a byte is no match, so an enclosing repeat
    // keeps backing off.
    if ((search_options & NotEmpty) && pos == start) return Step::NoMatch;
    return Step::Match;
}

}  // namespace

// Without the C flag, matching is caseless. With O and a leading '/', the text up to the last '/'
// is the expression and the letters after it are options: "/ab/i" gives "ab" with Caseless. A text
// whose only '/' is its first byte is kept whole.
Expression read_options(std::string_view text, std::uint32_t pattern_flags) {
    Expression e{text, (pattern_flags & CaseSensitive) ? 0u : std::uint32_t{Caseless}};
    if ((pattern_flags & PatternOptions) && !text.empty() && text[0] == '/') {
        const std::size_t close = text.rfind('/');
        if (close > 0) {
            for (const char letter : text.substr(close + 1)) e.options |= option_of(letter);
            e.text = text.substr(1, close - 1);
        }
    }
    // The expression ends at an embedded NUL byte, if there is one.
    if (const std::size_t nul = e.text.find('\0'); nul != std::string_view::npos) e.text = e.text.substr(0, nul);
    return e;
}

// The option checks come before scan, so an expression with the UTF-8 option fails to compile even
// when it is also outside the subset.
Entry compile(std::string_view expression, std::uint32_t options) {
    if (options & Utf8) return failed(Answer::CompileFailure, "this version of PCRE is not compiled with PCRE_UTF8 support");
    if (options & Extended) return failed(Answer::Refused, "option x (PCRE_EXTENDED)");
    if (options & Ungreedy) return failed(Answer::Refused, "option U (PCRE_UNGREEDY)");
    if (auto refused = scan(expression)) return std::move(*refused);

    Entry entry;
    Compiled& c = entry.compiled;
    c.options = options;
    const bool caseless = options & Caseless;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char ch = expression[i];
        if (ch == '.') {
            c.items.push_back({Item::Kind::Any});
            continue;
        }
        if (ch == '*' || ch == '?') {
            // A repeat at the start, or straight after another repeat, has nothing to repeat. This
            // test comes before the lazy test, so "a**" fails to compile while "a*?" is refused.
            if (c.items.empty() || is_repeat(c.items.back())) return failed(Answer::CompileFailure, "nothing to repeat");
            if (i + 1 < expression.size() && expression[i + 1] == '?')
                return failed(Answer::Refused, "a lazy repeat (OP_MINSTAR, OP_MINQUERY)");
            Item repeat{ch == '*' ? Item::Kind::Star : Item::Kind::Query};
            Item& last = c.items.back();
            // A repeat after '.' replaces the Any item with an any-byte repeat.
            if (last.kind == Item::Kind::Any) {
                repeat.any = true;
                last = repeat;
                continue;
            }
            // The repeat takes the last byte of the literal run before it.
            repeat.byte = static_cast<std::uint8_t>(c.literals[last.offset + last.length - 1]);
            // Example: "abc*" leaves a literal "ab" followed by a star of 'c', while "c*" alone
            // turns the one-byte literal into the star. The taken byte stays in literals but lies
            // outside every item.
            if (--last.length == 0) last = repeat;
            else c.items.push_back(repeat);
            continue;
        }
        const auto b = static_cast<std::uint8_t>(ch);
        // A new literal item starts unless the last item is a literal of fewer than 255 bytes
        // whose bytes end exactly at the end of literals, so each item's bytes stay contiguous.
        if (c.items.empty() || c.items.back().kind != Item::Kind::Literal || c.items.back().length == 255 ||
            c.items.back().offset + c.items.back().length != c.literals.size())
            c.items.push_back({Item::Kind::Literal, false, 0, static_cast<std::uint32_t>(c.literals.size()), 0});
        c.literals.push_back(static_cast<char>(caseless ? fold(b) : b));
        ++c.items.back().length;
    }
    // first_byte is known only when the expression opens with a literal, and it is already folded
    // when caseless.
    if (!c.items.empty() && c.items.front().kind == Item::Kind::Literal)
        c.first_byte = static_cast<std::uint8_t>(c.literals[c.items.front().offset]);
    // required_byte is the last byte of the last literal item.
    for (auto it = c.items.rbegin(); it != c.items.rend(); ++it) {
        if (it->kind != Item::Kind::Literal) continue;
        c.required_byte = static_cast<std::uint8_t>(c.literals[it->offset + it->length - 1]);
        break;
    }
    return entry;
}

// The key is the expression's bytes followed by the four raw bytes of options; the fixed-length
// suffix keeps different pairs apart. Failed compiles are cached too.
const Entry& Cache::compile(std::string_view expression, std::uint32_t options) {
    std::string key(expression);
    char word[4];
    std::memcpy(word, &options, sizeof word);
    key.append(word, sizeof word);
    if (const auto found = index_.find(key)) return entries_[*found];
    entries_.push_back(pcre::compile(expression, options));
    index_.insert(key, static_cast<std::uint32_t>(entries_.size() - 1));
    return entries_.back();
}

Step match_at(const Compiled& compiled, std::string_view url, std::size_t position, std::uint32_t search_options,
              Spent& spent) {
    return run(compiled, 0, url, position, position, search_options, spent, 1);
}

Answer search(Cache& cache, std::string_view text, std::uint32_t pattern_flags, std::string_view url) {
    const Expression e = read_options(text, pattern_flags);
    // Search options are left out of the compile options, so searches that differ only in them
    // share one cache entry.
    const Entry& entry = cache.compile(e.text, e.options & ~kSearchOptions);
    if (entry.failure != Answer::Match) return entry.failure;
    const Compiled& c = entry.compiled;
    const std::uint32_t search_options = e.options & kSearchOptions;
    const bool caseless = c.options & Caseless;
    const auto byte_at = [&](std::size_t i) {
        const auto b = static_cast<std::uint8_t>(url[i]);
        return caseless ? fold(b) : b;
    };
    // Where the last byte every match must hold lies: no start past it can match.
    std::size_t last_start = url.size();
    // Example: "ab" on "xaby": the backward scan stops at the 'b' at index 2, so only starts 0 to
    // 2 are tried. If the byte is absent, the answer is NoMatch without any matching.
    if (c.required_byte >= 0) {
        std::size_t i = url.size();
        while (i > 0 && byte_at(i - 1) != c.required_byte) --i;
        if (i == 0) return Answer::NoMatch;
        last_start = i - 1;
    }
    // Anchored leaves only start 0, and only after the required byte has been found.
    if (c.options & Anchored) last_start = 0;
    Spent spent;
    // With no required byte, last_start is url.size(), so an empty match at the very end is still
    // tried.
    for (std::size_t pos = 0; pos <= last_start; ++pos) {
        if (c.first_byte >= 0 && (pos >= url.size() || byte_at(pos) != c.first_byte)) continue;
        switch (match_at(c, url, pos, search_options, spent)) {
        case Step::Match: return Answer::Match;
        // Running past the bounds refuses the whole search rather than reporting no match.
        case Step::Limit: return Answer::Refused;
        case Step::NoMatch: break;
        }
    }
    return Answer::NoMatch;
}

}  // namespace css::pcre
