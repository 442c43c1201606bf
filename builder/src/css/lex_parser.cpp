// The parser half of css::lex: the grammar of a sheet, reported as events.
#include "css/fold.h"
#include "css/lex.h"

#include <string>

namespace css::lex {

namespace {

// Pairs a name with its id. Lookups return 0 for a name that is not in the table, so no entry uses
// 0 as its id.
struct Named {
    std::string_view name;
    std::uint32_t id;
};

// The media names must stay in folded sorted order. The static_assert on kMedia below rejects an
// out-of-order table at compile time.
constexpr std::array<Named, 10> kMedia = {{
    {"all", 1},
    {"aural", 2},
    {"braille", 3},
    {"embossed", 4},
    {"handheld", 5},
    {"print", 6},
    {"projection", 7},
    {"screen", 8},
    {"tty", 9},
    {"tv", 10},
}};
// The pseudo names follow the same ordering rule, checked by their own static_assert. pseudo_code
// reports these ids, or 0 when no name matches.
constexpr std::array<Named, 11> kPseudo = {{
    {"active", 5},
    {"after", 104},
    {"before", 103},
    {"first-child", 1},
    {"first-letter", 102},
    {"first-line", 101},
    {"focus", 6},
    {"hover", 4},
    {"lang", 7},
    {"link", 2},
    {"visited", 3},
}};
// Gives the key of an entry, its name. Both the sortedness checks and find_folded compare entries
// by this key.
constexpr auto kNameOf = [](const Named& n) { return n.name; };
static_assert(sorted_folded(kMedia, kNameOf));
static_assert(sorted_folded(kPseudo, kNameOf));

// Returns the id of the entry whose name matches `name` under folded comparison. For example, a
// match for "print" yields 6. Returns 0 when no entry matches.
std::uint32_t find_id(std::span<const Named> table, std::string_view name) {
    const auto at = find_folded(table, name, kNameOf);
    return at ? table[*at].id : 0;
}

// Longer names are cut to their first 255 characters with substr, not rejected.
constexpr std::size_t kShortName = 255;  // page, attribute and pseudo-function names

// Stands in for an absent handler: every event is skipped, parsing runs on.
class NullHandler final : public CssHandler {
public:
    // Every callback returns 0, which ok() counts as success, so parsing never stops because a
    // handler is absent.
    std::int32_t report(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t begin(Construct) override { return 0; }
    std::int32_t end(Construct) override { return 0; }
    std::int32_t charset(std::string_view) override { return 0; }
    std::int32_t import(std::string_view) override { return 0; }
    std::int32_t import_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t media_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t page_name(std::string_view, std::string_view) override { return 0; }
    std::int32_t element_name(std::string_view) override { return 0; }
    std::int32_t attribute_condition(std::string_view, Match, bool, std::string_view) override { return 0; }
    std::int32_t id_condition(std::string_view) override { return 0; }
    std::int32_t pseudo_condition(std::uint32_t, std::string_view, std::string_view) override { return 0; }
    std::int32_t combinator(std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t property(std::string_view) override { return 0; }
    std::int32_t number(Sign, NumberType, Unit, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t color(std::uint32_t) override { return 0; }
    std::int32_t string(std::string_view) override { return 0; }
    std::int32_t identifier(std::string_view) override { return 0; }
    std::int32_t uri(std::string_view) override { return 0; }
    std::int32_t unicode_range(std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t function(std::uint32_t, Sign, std::string_view) override { return 0; }
    std::int32_t operator_(std::uint32_t) override { return 0; }
    std::int32_t important() override { return 0; }
};

// Handler results: a negative value fails the construct being parsed, and zero or positive lets
// parsing go on.
bool ok(std::int32_t r) { return r >= 0; }

// The numeric token kinds map to the type passed with number events. nullopt tells value() to try
// the non-numeric cases instead.
std::optional<NumberType> number_type_of(TokenKind k) {
    switch (k) {
    case TokenKind::Number: return NumberType::Number;
    case TokenKind::Dimension: return NumberType::Dimension;
    case TokenKind::Percentage: return NumberType::Percentage;
    case TokenKind::Ems: return NumberType::Em;
    case TokenKind::Exs: return NumberType::Ex;
    case TokenKind::Length: return NumberType::Length;
    case TokenKind::Angle: return NumberType::Angle;
    case TokenKind::Time: return NumberType::Time;
    case TokenKind::Freq: return NumberType::Frequency;
    default: return std::nullopt;
    }
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character already accepted by is_hex. Digits give 0–9, and letters folded to lower
// case give 10–15, e.g. 'C' → 12.
std::uint32_t hex(char c) {
    return static_cast<std::uint32_t>(c <= '9' ? c - '0' : (fold_ascii(static_cast<unsigned char>(c)) - 'a' + 10));
}

// A recursive-descent parser over the lexer's tokens. t_ is the lexer's own current token, read
// and sometimes rewritten in place. Most routines start on the token that opened their construct.
// Handler failures travel back up as false, Flow::Stop or a negative status.
class Parser {
public:
    // Without a handler on the lexer, events go to the member null_ and are dropped.
    explicit Parser(CssLexer& lx) : lx_(lx), t_(lx.token), h_(lx.handler ? *lx.handler : null_) {}

    // The loop bound (one more than the input length) caps the number of statements, so a
    // statement that consumes nothing cannot loop forever. A Stop from any statement ends the
    // whole sheet.
    void sheet() {
        if (!advance()) return;
        for (std::uint32_t n = 0; n <= lx_.length && have_; ++n) {
            if (statement(false) == Flow::Stop) return;
            advance();
        }
    }

    // Each pass advances first, so the current token on entry, e.g. the «{», is not read as a
    // declaration. Stray «;» are empty declarations and are skipped. The result is the handler's
    // end event, or the failing begin result.
    std::int32_t declarations() {
        if (const auto r = h_.begin(Construct::DeclarationBlock); !ok(r)) return r;
        for (std::uint32_t n = 0; n <= lx_.length; ++n) {
            if (!advance() || !skip_blanks()) break;
            Next next;
            if (delim(';')) continue;
            if (delim('}')) return h_.end(Construct::DeclarationBlock);
            // A token that cannot start a property is passed over up to the next «;» or «}»; if
            // the input ends first, 125 is reported.
            if (is(TokenKind::Ident)) next = declaration();
            else next = resync(125);
            // Brace means the «}» that closes this block was reached, so the block ends here.
            // Semicolon just goes on to the next declaration.
            if (next == Next::Brace) return h_.end(Construct::DeclarationBlock);
            if (next == Next::Ended) break;
        }
        // The end of the input ends the list normally.
        return h_.end(Construct::DeclarationBlock);
    }

private:
    enum class Flow { Next, Stop };
    // Where a declaration stopped: on its «;», on the block's «}», or with the input used up.
    enum class Next { Semicolon, Brace, Ended };

    CssLexer& lx_;
    CssToken& t_;
    NullHandler null_;
    CssHandler& h_;
    // After the input ends, is() and delim() are simply false, so checks made past the end never
    // match a token.
    bool have_ = false;  // whether t_ holds a token

    bool advance() { return have_ = next_token(lx_); }
    // Returns false only when the input runs out while blanks are being skipped.
    bool skip_blanks() {
        while (have_ && t_.kind == TokenKind::Space) advance();
        return have_;
    }
    bool is(TokenKind k) const { return have_ && t_.kind == k; }
    bool delim(char c) const { return is(TokenKind::Delim) && t_.delimiter == static_cast<unsigned char>(c); }
    // The position reported is that of the current token, as the lexer recorded it.
    void report(std::uint32_t code) { h_.report(code, lx_.token_line, lx_.token_column); }
    Flow stop(std::uint32_t code) {
        report(code);
        return Flow::Stop;
    }

    // ---- statements ----

    bool starts_ruleset() const {
        return is(TokenKind::Ident) || is(TokenKind::Hash) || delim('*') || delim('.') || delim(':') || delim('[');
    }

    // Dispatches on the current token. Inside an @media block (in_block), @import, @media and
    // @charset are not accepted. There, they and any other non-statement token are reported with
    // 113 and skipped.
    Flow statement(bool in_block) {
        // A failure inside an @media block is also the block's.
        auto failed = [&](std::uint32_t code) {
            // Code 0 means the failing routine already reported its own code.
            if (code) report(code);
            if (in_block) report(104);
            return Flow::Stop;
        };
        switch (t_.kind) {
        case TokenKind::Space:
        case TokenKind::Cdo:
        case TokenKind::Cdc: return Flow::Next;
        case TokenKind::PageSym: return page() ? Flow::Next : failed(106);
        case TokenKind::FontFaceSym: return font_face() ? Flow::Next : failed(105);
        case TokenKind::AtKeyword: return skip_at_rule() ? Flow::Next : failed(0);
        default: break;
        }
        if (starts_ruleset()) return ruleset() ? Flow::Next : failed(0);
        if (in_block) {
            report(113);
            return Flow::Next;
        }
        switch (t_.kind) {
        case TokenKind::ImportSym: return import_rule();
        case TokenKind::MediaSym: return media_rule();
        case TokenKind::CharsetSym: return charset_rule();
        default: break;
        }
        // Reads raw characters after the «-». If «->» follows, it is consumed. Otherwise each read
        // character is pushed back, e.g. for «--x» both «-» and «x» are unread, so the next token
        // starts there.
        if (delim('-')) {
            // What is left of a «-->» split by the tokenizer.
            const std::int32_t c = next_char(lx_);
            if (c == '-') {
                const std::int32_t d = next_char(lx_);
                if (d == '>') return Flow::Next;
                if (d >= 0) unread(lx_, 1);
            }
            if (c >= 0) unread(lx_, 1);
            return Flow::Next;
        }
        if (delim('<')) {
            // Stray markup inside a style element.
            for (std::int32_t c = next_char(lx_); c >= 0 && c != '>'; c = next_char(lx_)) {
            }
            return Flow::Next;
        }
        // Any other token is reported with its own kind as the code and skipped, and the sheet
        // goes on.
        report(static_cast<std::uint32_t>(t_.kind));
        return Flow::Next;
    }

    // Expects a string or URI, then media names separated by blanks or commas, then «;». Every
    // failure stops the whole sheet with 103, and the Import end event is sent only on success.
    Flow import_rule() {
        if (!ok(h_.begin(Construct::Import))) return stop(103);
        if (!advance() || !skip_blanks()) return stop(103);
        if (!is(TokenKind::String) && !is(TokenKind::Uri)) {
            report(109);
            return stop(103);
        }
        if (!ok(h_.import(t_.text()))) return stop(103);
        for (std::uint32_t n = 0; n <= lx_.length; ++n) {
            if (!advance()) return stop(103);
            if (is(TokenKind::Space) || delim(',')) continue;
            if (is(TokenKind::Ident)) {
                // Each medium is reported with its id from kMedia, 0 if unknown, together with its
                // spelling.
                if (!ok(h_.import_medium(media_id(t_.text()), t_.text()))) return stop(103);
                continue;
            }
            if (delim(';')) return ok(h_.end(Construct::Import)) ? Flow::Next : stop(103);
            report(110);
            return stop(103);
        }
        return stop(103);
    }

    // Reads the media list up to «{»; a «;» or any other token there stops the sheet with 110 and
    // 104.
    Flow media_rule() {
        if (!ok(h_.begin(Construct::Media))) return stop(104);
        for (std::uint32_t n = 0;; ++n) {
            if (n > lx_.length || !advance()) {
                report(110);
                return stop(104);
            }
            if (is(TokenKind::Space) || delim(',')) continue;
            if (is(TokenKind::Ident)) {
                if (!ok(h_.media_medium(media_id(t_.text()), t_.text()))) return stop(104);
                continue;
            }
            if (delim('{')) break;
            report(110);
            return stop(104);
        }
        if (!ok(h_.begin(Construct::MediaBlock))) return stop(104);
        // Running out of statements (or input) leaves the block open: no end events.
        for (std::uint32_t n = 0; n <= lx_.length; ++n) {
            if (!advance()) return Flow::Next;
            if (delim('}')) {
                if (!ok(h_.end(Construct::MediaBlock)) || !ok(h_.end(Construct::Media))) return stop(104);
                return Flow::Next;
            }
            // Nested statements run with in_block set, so a Stop inside the block stops the whole
            // sheet.
            if (statement(true) == Flow::Stop) return Flow::Stop;
        }
        return Flow::Next;
    }

    // Sends no begin or end events, only the charset string, which must be followed by «;».
    Flow charset_rule() {
        if (!advance() || !skip_blanks() || !is(TokenKind::String)) {
            report(134);
            return stop(102);
        }
        if (!ok(h_.charset(t_.text()))) return stop(102);
        if (!advance() || !skip_blanks() || !delim(';')) {
            report(135);
            return stop(102);
        }
        return Flow::Next;
    }

    // Unknown at-rule: up to «;», or a «{» and its matching «}».
    bool skip_at_rule() {
        // Counts nested braces so a «;» inside braces does not end the rule. For «@x { a; { b }
        // }», depth goes 1, 2, 1, 0, and the rule ends at the last «}». Input ending first reports
        // 133.
        std::uint32_t depth = 0;
        for (;;) {
            if (!advance()) {
                report(133);
                return false;
            }
            if (depth == 0 && delim(';')) return true;
            if (delim('{')) ++depth;
            if (depth > 0 && delim('}') && --depth == 0) return true;
        }
    }

    // Both parts are optional. page_name is sent only if a name or a pseudo part was given, with
    // an empty string for the part that is absent. Only the name is cut to kShortName.
    bool page() {
        if (!ok(h_.begin(Construct::Page))) return false;
        if (!advance() || !skip_blanks()) return false;
        std::string name, pseudo;
        bool given = false;
        if (is(TokenKind::Ident)) {
            name = t_.text().substr(0, kShortName);
            given = true;
            if (!advance()) return false;
        }
        if (delim(':')) {
            if (!advance()) return false;
            if (!is(TokenKind::Ident)) {
                report(111);
                return false;
            }
            pseudo = t_.text();
            given = true;
            if (!advance()) return false;
        }
        if (given && !ok(h_.page_name(name, pseudo))) return false;
        if (!skip_blanks()) return false;
        if (!delim('{')) {
            report(112);
            return false;
        }
        // declarations() reads through the closing «}», so the Page end event follows the whole
        // block.
        return ok(declarations()) && ok(h_.end(Construct::Page));
    }

    bool font_face() {
        if (!ok(h_.begin(Construct::FontFace))) return false;
        if (!advance() || !skip_blanks()) return false;
        if (!delim('{')) {
            report(114);
            return false;
        }
        return ok(declarations()) && ok(h_.end(Construct::FontFace));
    }

    // ---- rulesets ----

    bool fail_rule() {
        report(108);
        return false;
    }

    // A selector list is made of selectors, each a chain of simple selectors. Each simple selector
    // leaves the current token on what follows it, after blanks are skipped.
    bool ruleset() {
        if (!ok(h_.begin(Construct::Ruleset)) || !ok(h_.begin(Construct::SelectorList))) return fail_rule();
        for (std::uint32_t n = 0;; ++n) {
            if (n > lx_.length || !ok(h_.begin(Construct::Selector))) return fail_rule();
            for (std::uint32_t m = 0;; ++m) {
                if (m > lx_.length || !simple_selector()) return fail_rule();
                if (!skip_blanks()) return fail_rule();
                // Only the child and adjacent combinators send events. Simple selectors separated
                // just by blanks (descendants) follow each other in the same Selector with no
                // combinator event.
                if (delim('>') || delim('+')) {
                    const bool child = delim('>');
                    if (!ok(h_.combinator(child ? kCombinatorChild : kCombinatorAdjacent, child ? '>' : '+')))
                        return fail_rule();
                    if (!advance() || !skip_blanks()) return fail_rule();
                    continue;
                }
                if (delim(',') || delim('{')) break;
                // Blanks and another simple selector: a descendant.
            }
            if (!ok(h_.end(Construct::Selector))) return fail_rule();
            if (delim(',')) {
                if (!advance() || !skip_blanks()) return fail_rule();
                if (!delim('{')) continue;  // a trailing «,» before «{» is accepted
            }
            break;
        }
        if (!ok(h_.end(Construct::SelectorList))) return fail_rule();
        if (!ok(declarations())) return fail_rule();
        if (!ok(h_.end(Construct::Ruleset))) return fail_rule();
        return true;
    }

    bool starts_condition() const { return is(TokenKind::Hash) || delim('.') || delim(':') || delim('['); }
    bool ends_simple_selector() const {
        return is(TokenKind::Space) || delim('+') || delim(',') || delim('>') || delim('{');
    }

    // «p.123»: the tokenizer read «.123» as a number; read the digits again as a class name.
    void class_from_number() {
        if (!is(TokenKind::Number) || t_.text().empty() || t_.text()[0] != '.') return;
        // The offset moves back to just past the «.», which takes 2 units when the lexer is wide.
        // The token becomes an empty «.» delimiter, so condition() reads the digits again with
        // read_name.
        lx_.offset = t_.start + (lx_.wide ? 2 : 1);
        t_.kind = TokenKind::Delim;
        t_.delimiter = '.';
        t_.text_length = t_.full_length = 0;
    }

    // element_name is always sent, with an empty view for «*» or when the selector starts with a
    // condition.
    bool simple_selector() {
        class_from_number();
        const bool named = is(TokenKind::Ident) || delim('*');
        if (!named && !starts_condition()) {
            report(127);
            return false;
        }
        if (!ok(h_.begin(Construct::SimpleSelector))) return false;
        if (!ok(h_.element_name(is(TokenKind::Ident) ? t_.text() : std::string_view()))) return false;
        if (named) {
            if (!advance()) return false;
            if (delim(';') && !advance()) return false;
            class_from_number();
        }
        if (starts_condition()) {
            for (std::uint32_t n = 0;; ++n) {
                // Each condition leaves the current token on its own last token, so advance()
                // steps past it before the next check.
                if (n > lx_.length || !condition() || !advance()) return false;
                class_from_number();
                if (ends_simple_selector()) break;
                if (!starts_condition()) {
                    report(128);
                    return false;
                }
            }
        } else if (!ends_simple_selector()) {
            report(128);
            return false;
        }
        return ok(h_.end(Construct::SimpleSelector));
    }

    bool condition() {
        if (is(TokenKind::Hash)) return ok(h_.id_condition(t_.text()));
        // read_name fills the cleared token with the name after «.»; it is reported as a class
        // attribute with an includes match.
        if (delim('.')) {
            t_.text_length = t_.full_length = 0;
            read_name(lx_);
            return ok(h_.attribute_condition("class", Match::Includes, false, t_.text()));
        }
        if (delim(':')) {
            if (!advance() || !skip_blanks()) return false;
            // A pseudo-function takes exactly one identifier or number argument and must close
            // with «)».
            if (is(TokenKind::Function)) {
                const std::string name(t_.text().substr(0, kShortName));
                if (!advance() || !skip_blanks()) return false;
                if (!is(TokenKind::Ident) && !is(TokenKind::Number)) {
                    report(130);
                    return false;
                }
                if (!ok(h_.pseudo_condition(pseudo_code(name), name, t_.text()))) return false;
                if (!advance() || !skip_blanks()) return false;
                if (!delim(')')) {
                    report(121);
                    return false;
                }
                return true;
            }
            // Unknown pseudo names get code 0 from pseudo_code but are still reported by name.
            if (is(TokenKind::Ident)) return ok(h_.pseudo_condition(pseudo_code(t_.text()), t_.text(), {}));
            report(129);
            return false;
        }
        // «[»
        if (!advance()) return false;
        if (!is(TokenKind::Ident)) {
            report(129);
            return false;
        }
        // The attribute forms are «[name]» (Exists), or «=», «~=» or «|=» followed by an
        // identifier or a string and «]». quoted is true only for string values.
        const std::string name(t_.text().substr(0, kShortName));
        if (!advance() || !skip_blanks()) return false;
        Match kind = Match::Exists;
        bool quoted = false;
        std::string value;
        if (!delim(']')) {
            if (delim('=')) kind = Match::Equals;
            else if (is(TokenKind::Includes)) kind = Match::Includes;
            else if (is(TokenKind::DashMatch)) kind = Match::DashMatch;
            else {
                report(131);
                return false;
            }
            if (!advance() || !skip_blanks()) return false;
            if (!is(TokenKind::Ident) && !is(TokenKind::String)) {
                report(131);
                return false;
            }
            quoted = is(TokenKind::String);
            value = t_.text();
            if (!advance() || !skip_blanks()) return false;
            if (!delim(']')) {
                report(131);
                return false;
            }
        }
        return ok(h_.attribute_condition(name, kind, quoted, value));
    }

    // ---- declarations and values ----

    // Skips to the next «;» or «}», the current token included.
    Next resync(std::uint32_t code) {
        for (;;) {
            if (delim(';')) return Next::Semicolon;
            if (delim('}')) return Next::Brace;
            if (!advance()) {
                report(code);
                return Next::Ended;
            }
        }
    }

    // Only meaningful once the current token is known to be «;» or «}».
    Next at_separator() const { return delim(';') ? Next::Semicolon : Next::Brace; }

    // The current token on entry is the property identifier. Results of the Declaration end event
    // are not checked. After «!important», the end event is sent only if important() succeeded.
    Next declaration() {
        if (!ok(h_.begin(Construct::Declaration)) || !ok(h_.property(t_.text()))) return resync(123);
        if (!advance() || !skip_blanks() || !delim(':')) return resync(115);
        // values() also stops on «)»; here that token is neither «;» nor «}», so the check on the
        // «!important»-free path reports 119.
        if (!values(0)) return resync(123);
        if (is(TokenKind::ImportantSym)) {
            if (!advance() || !skip_blanks() || !(delim(';') || delim('}'))) return resync(119);
            if (ok(h_.important())) h_.end(Construct::Declaration);
            return at_separator();
        }
        if (!delim(';') && !delim('}')) return resync(119);
        h_.end(Construct::Declaration);
        return at_separator();
    }

    // Nesting of function arguments is cut off at depth 16. It returns true with the current token
    // on the terminator. Input ending, the loop cap, a stray delimiter or a bad value all give
    // false.
    bool values(std::uint32_t depth) {
        if (depth >= 16) {
            report(120);
            return false;
        }
        for (std::uint32_t n = 0; n <= lx_.length; ++n) {
            if (!advance() || !skip_blanks()) return false;
            if (delim(')') || delim(';') || delim('}') || is(TokenKind::ImportantSym)) return true;
            if (delim(',') || delim('/')) {
                if (!ok(h_.operator_(delim(',') ? kOperatorComma : kOperatorSlash))) return false;
                continue;
            }
            Sign s = Sign::None;
            // A sign is a separate token; the value after it receives the sign, which only number
            // and function events carry.
            if (delim('+') || delim('-')) {
                s = delim('+') ? Sign::Plus : Sign::Minus;
                if (!advance()) return false;
            } else if (is(TokenKind::Delim)) {
                report(118);
                return false;
            }
            if (!value(depth, s)) return false;
        }
        return false;
    }

    bool value(std::uint32_t depth, Sign s) {
        if (const auto type = number_type_of(t_.kind))
            return ok(h_.number(s, *type, t_.unit, t_.integer, t_.fraction, t_.fraction_digits));
        switch (t_.kind) {
        case TokenKind::String: return ok(h_.string(t_.text()));
        case TokenKind::Ident: return ok(h_.identifier(t_.text()));
        case TokenKind::Uri: return ok(h_.uri(t_.text()));
        case TokenKind::UnicodeRange: return ok(h_.unicode_range(t_.range_start, t_.range_end));
        case TokenKind::Hash: return hash_colour();
        case TokenKind::Function: return function(depth, s);
        default: break;
        }
        report(117);
        return false;
    }

    // The digits are packed with the first colour lowest. For «#f80», the bytes are 15×17=255,
    // 8×17=136, 0, giving 0x0088FF.
    bool hash_colour() {
        const std::string_view d = t_.text();
        bool good = t_.full_length == 3 || t_.full_length == 6;
        for (const char c : d) good = good && is_hex(c);
        if (!good) {
            report(117);
            return false;
        }
        std::uint32_t rgb = 0;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t v = d.size() == 3 ? hex(d[i]) * 17 : hex(d[2 * i]) * 16 + hex(d[2 * i + 1]);
            rgb |= v << (8 * i);
        }
        return ok(h_.color(rgb));
    }

    // Three components, each followed by «,», «,» and «)». Percentages are rounded: 50% gives
    // (50×255+50)/100 = 128, and 100% or more gives 255. Numbers above 255 are capped; only the
    // integer part is used.
    bool rgb() {
        std::uint32_t rgb = 0;
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (!advance() || !skip_blanks()) return false;
            std::uint32_t c;
            if (is(TokenKind::Percentage)) c = t_.integer <= 99 ? (t_.integer * 255 + 50) / 100 : 255;
            else if (is(TokenKind::Number)) c = t_.integer < 255 ? t_.integer : 255;
            else {
                report(124);
                return false;
            }
            rgb |= c << (8 * i);
            if (!advance() || !skip_blanks() || !delim(i < 2 ? ',' : ')')) {
                report(124);
                return false;
            }
        }
        return ok(h_.color(rgb));
    }

    bool function(std::uint32_t depth, Sign s) {
        // rgb() sends a single color event and no function or FunctionValue events.
        if (t_.full_length == 3 && compare_folded(t_.text(), "rgb") == 0) return rgb();
        if (!ok(h_.function(depth, s, t_.text()))) return false;
        const bool args = values(depth + 1);
        if (!args || !delim(')')) {
            // 121 means the arguments ended on something other than «)»; 122 means they failed.
            // Then tokens are skipped up to the next «)» before the end event.
            report(args ? 121 : 122);
            // With the input already over, the function ends here.
            if (!at_end(lx_)) {
                do {
                    if (!advance()) return false;
                } while (!delim(')'));
            }
        }
        return ok(h_.end(Construct::FunctionValue));
    }
};

}  // namespace

// Both return 0 for a name not in their table.
std::uint32_t media_id(std::string_view name) { return find_id(kMedia, name); }
std::uint32_t pseudo_code(std::string_view name) { return find_id(kPseudo, name); }

// Each call builds a fresh Parser over the same lexer. parse_declaration returns the block's end
// event result or a negative failure.
void parse_sheet(CssLexer& lexer) { Parser(lexer).sheet(); }
std::int32_t parse_declaration(CssLexer& lexer) { return Parser(lexer).declarations(); }

}  // namespace css::lex
