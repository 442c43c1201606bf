// Lines of words, as the program's own text files write them (the settings file,
// the registry store): words part at white space, and a word that holds white
// space, quotes or control characters is written in double quotes with escapes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys::words {

// The line of `text` that starts at `pos`, without its LF and the one CR before
// it (a last line may end without LF); `pos` moves to the next line.
std::string_view next_line(std::string_view text, std::size_t& pos);

// The separators: the characters with the Unicode White_Space property (tab to CR,
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool is_space(char32_t c);

// `text` as one quoted word: tab, LF, CR, '"' and '\' as \t \n \r \" \\; every
// other character below U+0020 or from U+007F to U+009F as \u{hex} (lower case,
// no leading zeros); the rest as it is. Ill-formed UTF-8 becomes U+FFFD, so the
// word always reads back as valid UTF-8.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// Whether quoting leaves `text` as it is, only adding the quotes.
bool quotes_as_is(std::string_view text);

// Whether `inside`, put between two quotes, reads back as itself: it holds no
// quote or backslash and is valid UTF-8.
bool reads_as_is(std::string_view inside);

// Cuts lines into words. A word starting with '"' is quoted: it runs to the next
// unescaped '"', which white space or the end of the line must follow; inside it
// \\ \" \n \r \t and \u{1 to 6 hex digits} naming a Unicode scalar value are the
// only escapes. Any other word runs to the next white space and holds no '"'.
// Words are valid UTF-8: ill-formed parts of the line read as U+FFFD. One splitter
// serves many lines: its words keep their storage from line to line.
class Splitter {
public:
    // False for a line that breaks one of the rules above (the caller skips such a
    // line whole); the words are then unspecified.
    bool split(std::string_view line);

    // The words of the last line split, valid until the next split and while the
    // line lives: most are views into the line, only words that escapes or mending
    // changed are held here.
    std::span<const std::string_view> words() const { return words_; }

private:
    std::string& owned_word();
    std::vector<std::string_view> words_;
    std::vector<std::string> owned_;  // storage reused from line to line
    std::size_t owned_count_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> owned_at_;  // (word, owned) pairs
};

// Cuts `line` at white space only: quotes and backslashes are ordinary characters.
std::vector<std::string_view> split_plain(std::string_view line);

}  // namespace sys::words
