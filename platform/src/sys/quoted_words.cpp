#include "sys/quoted_words.h"

#include "sys/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sys::words {

namespace {

// The ASCII bytes a quoted word holds as they are.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x7F; ++b) t[b] = b != '"' && b != '\\';
    return t;
}();

// Eight bytes at a time: labels and paths are mostly plain ASCII. Each mask has
// the high bit of every byte asked for set; its lowest set bit is exact (a false
// mark can only follow a true one), so it tells where the first such byte is.
constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;

std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

std::uint64_t zero_bytes(std::uint64_t v) { return (v - ONES) & ~v & HIGHS; }

// Quotes, backslashes and bytes past ASCII.
std::uint64_t read_stops(std::uint64_t x) {
    return (x & HIGHS) | zero_bytes(x ^ (ONES * '"')) | zero_bytes(x ^ (ONES * '\\'));
}

// Every byte that is not PLAIN.
std::uint64_t write_stops(std::uint64_t x) {
    return read_stops(x) | ((x - ONES * 0x20) & ~x & HIGHS) | zero_bytes(x ^ (ONES * 0x7F));
}

// Index of the first byte a non-zero mask marks.
std::size_t first_marked(std::uint64_t mask) { return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8; }

// Moves `pos` by eight bytes when none of them is a stop (false: look again), or
// else to the first stop among them; near the end, where fewer are left, not at all.
template <class Stops>
bool to_stop(std::string_view text, std::size_t& pos, Stops stops) {
    if (pos + 8 > text.size()) return true;
    const std::uint64_t found = stops(load8(text.data() + pos));
    if (found == 0) {
        pos += 8;
        return false;
    }
    pos += first_marked(found);
    return true;
}

// The size of a well-formed two- or three-byte character from U+00A0 on at `pos`
// (leads E0 and ED, whose second byte has narrower bounds, left out); 0 for
// anything else. The usual accented letters and punctuation, told apart quickly.
inline std::size_t common_char_size(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const auto tail = [&](std::size_t i) { return pos + i < text.size() && (at(i) & 0xC0) == 0x80; };
    const unsigned char b = at(0);
    if (b == 0xC2) return pos + 1 < text.size() && at(1) >= 0xA0 && at(1) <= 0xBF ? 2 : 0;  // past the C1 controls
    if (b >= 0xC3 && b <= 0xDF) return tail(1) ? 2 : 0;
    if (b >= 0xE1 && b <= 0xEF && b != 0xED) return tail(1) && tail(2) ? 3 : 0;
    return 0;
}

// The end of the stretch of a quoted word from `from` to the next quote or
// backslash (the text's end when none), and whether it is well-formed.
std::size_t stretch_end(std::string_view text, std::size_t from, bool& valid) {
    valid = true;
    while (from < text.size()) {
        if (!to_stop(text, from, read_stops)) continue;
        const auto b = static_cast<unsigned char>(text[from]);
        if (b < 0x80) {
            if (b == '"' || b == '\\') break;
            ++from;
            continue;
        }
        if (const std::size_t n = common_char_size(text, from)) {
            from += n;
            continue;
        }
        const utf8::Decoded d = utf8::decode_at(text, from);
        valid = valid && d.valid;
        from += d.size;
    }
    return from;
}

// The end of the stretch from `pos` that a quoted word holds as it is: plain
// ASCII and well-formed characters past U+009F.
std::size_t as_is_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (!to_stop(text, pos, write_stops)) continue;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            if (!PLAIN[b]) return pos;
            ++pos;
            continue;
        }
        if (const std::size_t n = common_char_size(text, pos)) {
            pos += n;
            continue;
        }
        const utf8::Decoded d = utf8::decode_at(text, pos);
        if (!d.valid || d.c <= 0x9F) return pos;
        pos += d.size;
    }
    return pos;
}

bool ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// The white space character starting at `pos`, if any, and its length in bytes.
std::size_t space_at(std::string_view line, std::size_t pos) {
    const auto b = static_cast<unsigned char>(line[pos]);
    if (b < 0x80) return ascii_space(b) ? 1 : 0;
    const utf8::Decoded d = utf8::decode_at(line, pos);
    return d.valid && is_space(d.c) ? d.size : 0;
}

void append_code_escape(std::string& out, char32_t c) {
    static constexpr char HEX[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = HEX[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    while (n > 0) out += digits[--n];
    out += '}';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escape after a backslash at `pos` (which points past the backslash), appended
// to `word`; false for one that is not allowed.
bool read_escape(std::string_view line, std::size_t& pos, std::string& word) {
    if (pos >= line.size()) return false;
    const char e = line[pos++];
    switch (e) {
        case '\\': word += '\\'; return true;
        case '"': word += '"'; return true;
        case 'n': word += '\n'; return true;
        case 'r': word += '\r'; return true;
        case 't': word += '\t'; return true;
        case 'u': break;
        default: return false;
    }
    if (pos >= line.size() || line[pos] != '{') return false;
    ++pos;
    char32_t code = 0;
    int digits = 0;
    while (pos < line.size() && line[pos] != '}') {
        const int v = hex_value(line[pos]);
        if (v < 0 || ++digits > 6) return false;
        code = (code << 4) | static_cast<char32_t>(v);
        ++pos;
    }
    if (pos >= line.size() || digits == 0) return false;
    ++pos;  // the closing brace
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    utf8::append(word, code);
    return true;
}

}  // namespace

std::string_view next_line(std::string_view text, std::size_t& pos) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool is_space(char32_t c) {
    if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = as_is_end(text, pos);
        out.append(text.substr(pos, end - pos));
        pos = end;
        if (pos == text.size()) break;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x80) {
            const utf8::Decoded d = utf8::decode_at(text, pos);
            if (d.valid)
                append_code_escape(out, d.c);
            else
                utf8::append(out, utf8::REPLACEMENT);
            pos += d.size;
            continue;
        }
        switch (b) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: append_code_escape(out, b);
        }
        ++pos;
    }
    out += '"';
}

bool quotes_as_is(std::string_view text) { return as_is_end(text, 0) == text.size(); }

bool reads_as_is(std::string_view inside) {
    bool valid = true;
    return stretch_end(inside, 0, valid) == inside.size() && valid;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string& Splitter::owned_word() {
    if (owned_count_ == owned_.size()) owned_.emplace_back();
    owned_at_.emplace_back(words_.size(), owned_count_);
    words_.emplace_back();  // set once the line is done: owned_ may still move
    std::string& w = owned_[owned_count_++];
    w.clear();
    return w;
}

bool Splitter::split(std::string_view line) {
    words_.clear();
    owned_at_.clear();
    owned_count_ = 0;
    std::size_t pos = 0;
    // Ill-formed parts never span an ASCII byte, so mending each stretch between
    // quotes, escapes and white space mends the line as a whole would.
    const auto append_stretch = [](std::string& word, std::string_view stretch, bool valid) {
        if (valid)
            word.append(stretch);
        else
            utf8::append_valid(word, stretch);
    };
    while (true) {
        while (pos < line.size()) {
            const auto b = static_cast<unsigned char>(line[pos]);
            const std::size_t n = b < 0x80 ? (ascii_space(b) ? 1 : 0) : space_at(line, pos);
            if (n == 0) break;
            pos += n;
        }
        if (pos >= line.size()) break;
        if (line[pos] == '"') {
            ++pos;
            bool valid = true;
            std::size_t stop = stretch_end(line, pos, valid);
            if (stop == line.size()) return false;  // no closing quote
            if (line[stop] == '"' && valid) {
                // Nothing to undo: the word is the line's own bytes.
                words_.push_back(line.substr(pos, stop - pos));
                pos = stop + 1;
            } else {
                std::string& word = owned_word();
                for (;;) {
                    append_stretch(word, line.substr(pos, stop - pos), valid);
                    pos = stop + 1;
                    if (line[stop] == '"') break;
                    if (!read_escape(line, pos, word)) return false;
                    stop = stretch_end(line, pos, valid);
                    if (stop == line.size()) return false;
                }
            }
            if (pos < line.size() && space_at(line, pos) == 0) return false;
        } else {
            const std::size_t start = pos;
            bool valid = true;
            while (pos < line.size()) {
                const auto b = static_cast<unsigned char>(line[pos]);
                if (b < 0x80) {
                    if (ascii_space(b)) break;
                    if (b == '"') return false;
                    ++pos;
                    continue;
                }
                const utf8::Decoded d = utf8::decode_at(line, pos);
                if (d.valid && is_space(d.c)) break;
                valid = valid && d.valid;
                pos += d.size;
            }
            if (valid)
                words_.push_back(line.substr(start, pos - start));
            else
                utf8::append_valid(owned_word(), line.substr(start, pos - start));
        }
    }
    for (const auto& [word, owned] : owned_at_) words_[word] = owned_[owned];
    return true;
}

std::vector<std::string_view> split_plain(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t n = space_at(line, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size() && space_at(line, pos) == 0) {
            const auto b = static_cast<unsigned char>(line[pos]);
            pos += b < 0x80 ? 1 : utf8::decode_at(line, pos).size;
        }
        out.push_back(line.substr(start, pos - start));
    }
    return out;
}

}  // namespace sys::words
