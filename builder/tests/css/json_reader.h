// A small JSON reader for the test corpora (strings come out as UTF-8).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace css_test {

// One parsed value. `type` says which field holds it. Object members stay in text order and keep
// repeated keys.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
};

// A recursive-descent reader over a view it does not own, so the text must outlive the reader.
// `at_` is the offset of the next unread byte.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // Reads one value and refuses anything but blanks after it.
    Json document() {
        Json v = value();
        blanks();
        if (at_ != s_.size()) fail("text after the value");
        return v;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;

    // Throws std::runtime_error naming the offset where reading stopped.
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(at_));
    }
    void blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    // Skips blanks before looking, so callers see the next significant character. It fails at the
    // end of the text.
    char peek() {
        blanks();
        if (at_ >= s_.size()) fail("unexpected end");
        return s_[at_];
    }
    // substr clamps at the end of the text, so a short tail only returns false. The offset moves
    // only on a match.
    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Chooses the kind of value from its first significant character. Keywords are tried before
    // the number scan.
    Json value() {
        Json v;
        const char c = peek();
        if (c == '[') {
            v.type = Json::Type::Array;
            ++at_;
            // An empty array or object is taken whole here, so the element loop always starts on a
            // value.
            if (peek() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                v.items.push_back(value());
                const char d = peek();
                // The separator is consumed before it is checked, so a failure reports the offset
                // just past it.
                ++at_;
                if (d == ']') return v;
                if (d != ',') fail("expected , or ]");
            }
        }
        if (c == '{') {
            v.type = Json::Type::Object;
            ++at_;
            if (peek() == '}') {
                ++at_;
                return v;
            }
            for (;;) {
                if (peek() != '"') fail("expected a key");
                std::string key = string();
                if (peek() != ':') fail("expected :");
                ++at_;
                // Keys are read with string(), so escapes in keys decode as they do in values.
                v.members.emplace_back(std::move(key), value());
                const char d = peek();
                ++at_;
                if (d == '}') return v;
                if (d != ',') fail("expected , or }");
            }
        }
        if (c == '"') {
            v.type = Json::Type::String;
            v.string = string();
            return v;
        }
        if (literal("null")) return v;
        if (literal("true")) {
            v.type = Json::Type::Bool;
            v.boolean = true;
            return v;
        }
        if (literal("false")) {
            v.type = Json::Type::Bool;
            return v;
        }
        // Collects the longest run of sign, digit, dot and exponent characters and passes it to
        // std::stod, which throws its own exception if no number starts the run.
        const std::size_t start = at_;
        while (at_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[at_]) != std::string_view::npos) ++at_;
        if (start == at_) fail("unexpected character");
        v.type = Json::Type::Number;
        v.number = std::stod(std::string(s_.substr(start, at_ - start)));
        return v;
    }

    // Four characters read as base 16 with std::stoul. It fails if fewer than four remain.
    unsigned hex4() {
        if (at_ + 4 > s_.size()) fail("short escape");
        const unsigned v = static_cast<unsigned>(std::stoul(std::string(s_.substr(at_, 4)), nullptr, 16));
        at_ += 4;
        return v;
    }

    // Encodes one code point as 1–4 UTF-8 bytes by range. For example, 0xE9 becomes 0xC3 (0xC0 |
    // 3) followed by 0xA9 (0x80 | 0x29).
    static void put_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | cp >> 12);
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | cp >> 18);
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    // Expects `at_` on the opening quote and returns with `at_` past the closing quote. Raw bytes,
    // including multibyte UTF-8, are copied unchanged.
    std::string string() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) fail("unterminated string");
            const char c = s_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) fail("unterminated escape");
            const char e = s_[at_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'f': out += '\f'; break;
            case 'b': out += '\b'; break;
            case 'u': {
                std::uint32_t cp = hex4();
                if (cp >= 0xd800 && cp < 0xdc00 && s_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (hex4() - 0xdc00);
                }
                put_utf8(out, cp);
                break;
            }
            default: out += e;
            }
        }
    }
};

}  // namespace css_test
