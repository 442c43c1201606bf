/*
 * Writes a text node's characters into the page text, for byte and 16-bit input alike. Outside
 * pre, white space collapses to single spaces; inside pre, tabs become spaces to the next stop and
 * line feeds are held back. Both paths fill a Runs buffer that hands pieces of at most kByteRun or
 * kWideRun units to put_bytes or put_wide, which apply text-transform, encode to the converter's
 * charset and append. The walk state carries previous_char, last_char, column and
 * pending_line_feeds between calls, so consecutive text nodes go on collapsing and keep their tab
 * stops.
 */
#include "conv/text.h"

#include <string>
#include <type_traits>
#include <vector>

namespace conv::text {

namespace cb = css::builder;

namespace {

// Tab, line feed, form feed, carriage return and space.
bool white(std::uint32_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }

template <class Char>
std::uint32_t code(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c);
}

template <class Char>
void transform(std::uint32_t mode, Char* chars, std::size_t n, std::uint8_t& word_start) {
    if (n == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = code(chars[i]);
        const bool starts = i == 0 ? word_start != 0 : white(code(chars[i - 1]));
        if ((mode == 2 || (mode == 1 && starts)) && c >= 'a' && c <= 'z') chars[i] = static_cast<Char>(c - 32);
        if (mode == 3 && c >= 'A' && c <= 'Z') chars[i] = static_cast<Char>(c + 32);
    }
    word_start = white(code(chars[n - 1])) ? 1 : 0;
}

// Collects written characters and hands them on in runs of at most `limit`;
// a surrogate pair and a tab's spaces always stay in one run.
template <class Char, class Put>
class Runs {
public:
    Runs(dom::WalkState& state, std::size_t limit, Put put) : state_(state), limit_(limit), put_(put) {}

    Result<void> add(Char c) {
        // A high surrogate that would fill the run flushes it first: with limit 4 and 3 units
        // held, the pair starts the next run.
        if (run_.size() + 1 == limit_ && high_surrogate(code(c)) && sizeof(Char) == 2)
            if (auto r = flush(); !r) return r;
        run_.push_back(c);
        return run_.size() >= limit_ ? flush() : Result<void>{};
    }
    Result<void> spaces(std::uint32_t n) {
        // Spaces that would overflow a non-empty run flush it first; on an empty run a tab wider
        // than the limit still goes in whole.
        if (!run_.empty() && run_.size() + n > limit_)
            if (auto r = flush(); !r) return r;
        run_.append(n, static_cast<Char>(' '));
        return run_.size() >= limit_ ? flush() : Result<void>{};
    }
    bool empty() const { return run_.empty(); }
    Result<void> flush() {
        // The flags are set even when the run is empty.
        state_.flags |= dom::walk_flag::Text | dom::walk_flag::CellText;
        auto r = put_(run_);
        wrote_ = !run_.empty();
        run_.clear();
        return r;
    }
    // Whether the last run handed on held anything.
    bool wrote_last() const { return wrote_; }

private:
    dom::WalkState& state_;
    std::size_t limit_;
    Put put_;
    std::basic_string<Char> run_;
    bool wrote_ = false;
};

template <class Char, class Put>
Result<void> collapse(dom::WalkState& state, std::span<const Char> text, std::size_t limit, Put put) {
    // last_char takes the last raw character before any collapsing.
    if (!text.empty()) state.last_char = code(text.back());
    // Each run starts a word as the state before its first character says.
    std::uint8_t word_start = state.previous_char;
    auto hand = [&](std::basic_string<Char>& run) {
        // put gets a copy, so its update to the word start does not carry into the next run;
        // word_start is refreshed from previous_char when a new run starts.
        std::uint8_t w = word_start;
        return put(run, w);
    };
    Runs<Char, decltype(hand)> runs(state, limit, hand);
    for (const Char ch : text) {
        if (runs.empty()) word_start = state.previous_char;
        if (white(code(ch))) {
            // A non-zero previous_char drops white space, so "a  \n b" becomes "a b"; a space sets
            // it and any other character clears it.
            if (state.previous_char != 0) continue;
            state.previous_char = 0x20;
            if (auto r = runs.add(static_cast<Char>(' ')); !r) return r;
        } else {
            state.previous_char = 0;
            if (auto r = runs.add(ch); !r) return r;
        }
    }
    // Nothing is handed on when all the text was dropped white space.
    if (runs.empty()) return {};
    return runs.flush();
}

template <class Char, class Put>
Result<void> preformatted(dom::WalkState& state, std::span<const Char> text, std::size_t limit,
                          std::uint8_t& word_start, Put put) {
    state.last_char = 0;
    auto hand = [&](std::basic_string<Char>& run) { return put(run, word_start); };
    Runs<Char, decltype(hand)> runs(state, limit, hand);
    for (const Char ch : text) {
        // One held line feed is written only when another character follows, possibly in a later
        // call. Example: "a\nb" gives "a\nb", "a\n\nb" gives "a\n\nb", and a final "\n" stays
        // pending.
        if (state.pending_line_feeds == 1)
            if (auto r = runs.add(static_cast<Char>('\n')); !r) return r;
        const std::uint32_t c = code(ch);
        if (c == '\n') {
            state.column = 0;
            const bool held = state.pending_line_feeds > 0;
            ++state.pending_line_feeds;
            if (held)
                if (auto r = runs.add(ch); !r) return r;
        } else if (c == '\t') {
            // A tab width of 0 counts as 1. Example: column 5 with width 8 gives 3 spaces and
            // column 8.
            const std::uint32_t width = state.tab_width == 0 ? 1 : state.tab_width;
            const std::uint32_t n = width - state.column % width;
            state.column += n;
            state.pending_line_feeds = 0;
            if (auto r = runs.spaces(n); !r) return r;
        } else {
            ++state.column;
            state.pending_line_feeds = 0;
            if (auto r = runs.add(ch); !r) return r;
        }
    }
    // Handed on even when empty: a lone line feed still marks the text.
    if (auto r = runs.flush(); !r) return r;
    // Only a run that wrote something updates previous_char: 0x0A after a final line feed, 0
    // otherwise.
    if (runs.wrote_last() && !text.empty()) state.previous_char = code(text.back()) == '\n' ? 0x0A : 0;
    return {};
}

}  // namespace

Result<void> put_bytes(dom::WalkState& state, cb::Converter& converter, std::string_view run, std::uint8_t& word_start) {
    std::string chars(run);
    // BlockOpened is cleared even when encoding fails, which reports a generic builder failure.
    transform(state.text_transform, chars.data(), chars.size(), word_start);
    const auto encoded = cb::Converter::encode_text(converter.charset, chars);
    state.flags &= ~dom::walk_flag::BlockOpened;
    if (!encoded) return from_builder_status(-1);
    converter.append_text(*encoded);
    return {};
}

Result<void> put_wide(dom::WalkState& state, cb::Converter& converter, std::span<const std::uint16_t> run,
                      std::uint8_t& word_start) {
    std::vector<std::uint16_t> units(run.begin(), run.end());
    transform(state.text_transform, units.data(), units.size(), word_start);
    state.flags &= ~dom::walk_flag::BlockOpened;
    // An empty run returns before encoding; a failed encoding refuses the page.
    if (units.empty()) return {};
    const auto encoded = cb::Converter::encode_wide_text(converter.charset, units);
    if (!encoded) return refuse(kLabelWideText, kTextWideEncoding);
    converter.append_text(*encoded);
    return {};
}

Result<void> byte_piece(dom::WalkState& state, cb::Converter& converter, std::string_view text,
                        std::uint8_t& word_start) {
    const auto put = [&](std::string& run, std::uint8_t& w) { return put_bytes(state, converter, run, w); };
    const std::span<const char> chars(text.data(), text.size());
    // Outside pre, collapse takes its word start from previous_char, so the caller's word_start is
    // used only for preformatted text.
    if (state.pre_depth == 0) return collapse(state, chars, kByteRun, put);
    return preformatted(state, chars, kByteRun, word_start, put);
}

Result<void> wide_piece(dom::WalkState& state, cb::Converter& converter, std::span<const std::uint16_t> text,
                        std::uint8_t& word_start) {
    const auto put = [&](std::u16string& run, std::uint8_t& w) {
        return put_wide(state, converter,
                        std::span<const std::uint16_t>(reinterpret_cast<const std::uint16_t*>(run.data()), run.size()),
                        w);
    };
    const std::span<const char16_t> units(reinterpret_cast<const char16_t*>(text.data()), text.size());
    if (state.pre_depth == 0) return collapse(state, units, kWideRun, put);
    return preformatted(state, units, kWideRun, word_start, put);
}

Result<void> byte_text(dom::WalkState& state, cb::Converter& converter, std::string_view text) {
    // A non-zero previous_char makes the first letter start a word.
    std::uint8_t word_start = state.previous_char;
    return byte_piece(state, converter, text, word_start);
}

Result<void> wide_text(dom::WalkState& state, cb::Converter& converter, std::span<const std::uint16_t> text) {
    std::uint8_t word_start = state.previous_char;
    return wide_piece(state, converter, text, word_start);
}

}  // namespace conv::text
