// A slow reference cascade written from the rules alone: every rule of every
// sheet on the chain is tried against every element in visiting order, no
// name buckets, no prefilter, no store of records. The oracle of the cascade
// tests and the baseline of the cascade benchmark.
//
// It runs on an engine of its own, built from the same sheets as the one
// under test, so that style attributes append their lists and texts at the
// same stream offsets in both.
#pragma once

#include "css/engine.h"
#include "css/lex.h"
#include "dom/dom.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

using css::values::ComputedStyle;

// The records are indexed by node number, like the nodes vector, so they can be compared entry by
// entry with the engine's own records.
struct Result {
    std::vector<std::optional<ComputedStyle>> records;  // one per node; none for text and unvisited nodes
    std::string failure;                                // "status 0x…" or the refusal text; empty on success
};

// Shares the engine's declared record and weights as scratch space for every element. It also
// mutates the engine through style attributes, which is why it needs an engine of its own.
class Cascade {
public:
    // Keeps references only. The engine and the nodes must outlive the cascade.
    Cascade(css::engine::StyleEngine& e, const std::vector<dom::DomNode>& nodes) : e_(e), nodes_(nodes) {}

    // Visits depth first in preorder from start, so a parent's record is stored before inherit
    // reads it for the children.
    Result run(std::uint32_t start) {
        result_.records.assign(nodes_.size(), std::nullopt);
        visit(start);
        return std::move(result_);
    }

private:
    using Weights = std::array<std::uint32_t, css::values::kSlotCount>;

    // Folds ASCII letters only. Every other byte, including UTF-8 bytes, compares exactly.
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    // Compares after folding, so "DIV" equals "div", but strings of different byte lengths never
    // match.
    static bool same_folded(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }
    // The five HTML blank characters. A vertical tab is not among them.
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
    // Reads four bytes little-endian, the same layout that code() writes. p must point at four
    // readable bytes.
    static std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

    bool failed() const { return !result_.failure.empty(); }
    // Formats a status such as 0x80000005 as "status 0x80000005".
    void fail_status(std::uint32_t s) {
        char b[32];
        std::snprintf(b, sizeof b, "status 0x%08X", s);
        result_.failure = b;
    }

    // Once a failure is set, no further sibling or child is visited. Non-element nodes get no
    // record, but their children are still visited.
    void visit(std::uint32_t n) {
        if (failed()) return;
        if (nodes_[n].element()) compute(n);
        for (std::uint32_t c = nodes_[n].first_child; c != dom::NONE && !failed(); c = nodes_[c].next_sibling) visit(c);
    }

    // The caller must pass an element node, because element() is dereferenced without a check.
    std::string_view name_of(std::uint32_t node) const { return dom::element_name(nodes_[node].element()->kind); }

    // A negative or out-of-range index gives an empty view, which the attribute and id tests treat
    // as "any value".
    std::string_view value_text(std::int32_t v) const {
        return v >= 0 && static_cast<std::uint32_t>(v) < e_.value_strings.size() ? e_.value_strings.name(static_cast<std::uint32_t>(v))
                                                                              : std::string_view{};
    }

    const dom::DomAttribute* first_attribute(std::uint32_t node, std::string_view name) const {
        const auto at = dom::Dom::find_attribute(nodes_, node, name);
        return at ? &nodes_[node].element()->attributes[*at] : nullptr;
    }
    // Scans every attribute and keeps the last one with the id, so a duplicated attribute resolves
    // to its last copy.
    const dom::DomAttribute* last_attribute(std::uint32_t node, dom::AttributeId id) const {
        const dom::DomAttribute* found = nullptr;
        for (const auto& a : nodes_[node].element()->attributes)
            if (a.id == id) found = &a;
        return found;
    }

    // 0 holds, 1 fails, else a failure status.
    std::uint32_t condition(const css::rules::SelectorCondition& c, std::uint32_t node) const {
        // Case 0 holds only for code 1 and only when no earlier sibling is an element; text
        // siblings do not count.
        switch (static_cast<std::uint32_t>(c.type)) {
        case 0: {
            if (c.code != 1) return 1;
            for (std::uint32_t s = nodes_[node].prev_sibling; s != dom::NONE; s = nodes_[s].prev_sibling)
                if (nodes_[s].element()) return 1;
            return 0;
        }
        case 1: return 1;
        // A missing attribute fails every code. For codes 2 and 3 the wanted and actual values are
        // compared with ASCII folding.
        case 2: {
            const dom::DomAttribute* a = first_attribute(node, e_.attribute_names.name(c.attribute));
            if (!a) return 1;
            const std::string_view want = value_text(c.value);
            const std::string_view have = a->value;
            switch (c.code) {
            case 1: return 0;
            case 2: return want.empty() || same_folded(have, want) ? 0 : 1;
            // Splits on blanks, so " a  B " gives the words a and B, and a wanted "b" then
            // matches. An empty wanted value with no words returns 0x800000FF, which rules_of
            // turns into its own failure text.
            case 3: {
                std::vector<std::string_view> words;
                std::size_t i = 0;
                while (i < have.size()) {
                    while (i < have.size() && blank(have[i])) ++i;
                    std::size_t j = i;
                    while (j < have.size() && !blank(have[j])) ++j;
                    if (j > i) words.push_back(have.substr(i, j - i));
                    i = j;
                }
                if (want.empty()) return words.empty() ? 0x800000FFu : 1;
                for (const auto w : words)
                    if (same_folded(w, want)) return 0;
                return 1;
            }
            // Matches the wanted value plus '-' as a folded prefix: "en" matches "EN-gb" but not
            // "en" alone or "english". For a wanted value over 511 bytes no dash is added.
            case 4: {
                std::string prefix(want);
                if (want.size() <= 511) prefix += '-';
                return have.size() >= prefix.size() && same_folded(have.substr(0, prefix.size()), prefix) ? 0 : 1;
            }
            default: return 0x80000005u;
            }
        }
        // Checks the last id attribute, then the last name attribute. Either holds if it is
        // present and either value is empty or the two are equal byte for byte, without folding.
        case 3: {
            const std::string_view id = value_text(c.value);
            for (const dom::AttributeId which : {dom::attr::id, dom::attr::name}) {
                const dom::DomAttribute* a = last_attribute(node, which);
                if (a && (id.empty() || a->value.empty() || a->value == id)) return 0;
            }
            return 1;
        }
        default: return 0x80000005u;
        }
    }

    // Every condition must hold, and the first nonzero result is returned, so a failure status
    // stops the test.
    std::uint32_t conditions(const css::rules::SimpleSelector& s, std::uint32_t node) const {
        for (std::uint32_t i = 0; i < s.condition_count; ++i)
            if (const auto r = condition(e_.conditions[s.first_condition + i], node); r != 0) return r;
        return 0;
    }

    // False for a selector with no element name. Callers that want unnamed selectors to match any
    // element check kNoElementName first.
    bool names(const css::rules::SimpleSelector& s, std::uint32_t node) const {
        return s.element_name != css::rules::kNoElementName && same_folded(e_.element_names.name(s.element_name), name_of(node));
    }

    // 0 matched, 1 not, else a failure status.
    std::uint32_t matches(const css::rules::StyleRule& rule, std::uint32_t node) const {
        // The rule's simple selectors sit contiguously and end at last, with the subject there.
        // The subject's name is checked by rules_of, so only its conditions are tested here.
        if (rule.count == 0) return 1;
        std::uint32_t at = node;
        std::uint32_t r = conditions(e_.simple_selectors[rule.last], at);
        if (r != 0) return r;
        // Steps right to left count-1 times, pairing selector i-1 with the combinator stored on
        // selector i. With count 3 and last 10, the pairs are (9,10) and then (8,9).
        for (std::uint32_t i = rule.last; i > rule.last + 1 - rule.count; --i) {
            const auto& before = e_.simple_selectors[i - 1];
            const auto how = static_cast<std::uint32_t>(e_.simple_selectors[i].combinator);
            // Takes the nearest ancestor that passes the name and conditions, and goes on from
            // there. An unnamed ancestor selector skips the name test.
            if (how == 2) {
                std::uint32_t found = dom::NONE;
                for (std::uint32_t a = nodes_[at].parent; a != dom::NONE && found == dom::NONE; a = nodes_[a].parent) {
                    if (before.element_name != css::rules::kNoElementName && !names(before, a)) continue;
                    r = conditions(before, a);
                    if (r > 1) return r;
                    if (r == 0) found = a;
                }
                if (found == dom::NONE) return 1;
                at = found;
            } else if (how == 4) {
                std::uint32_t s = nodes_[at].prev_sibling;
                while (s != dom::NONE && !nodes_[s].element()) s = nodes_[s].prev_sibling;
                if (s == dom::NONE || !names(before, s)) return 1;
                r = conditions(before, s);
                if (r != 0) return r;
                at = s;
            } else {
                return 1;
            }
        }
        return 0;
    }

    // Packs the id count into bits 20 and up, attribute tests and code-1 pseudo-class tests into
    // bits 10 to 19, and named selectors into the low bits, each capped at 1023. So "div p#x"
    // gives (1<<20)|2.
    std::uint32_t weight(const css::rules::StyleRule& rule) const {
        std::uint32_t ids = 0, tests = 0, named = 0;
        for (std::uint32_t i = rule.last + 1 - rule.count; i <= rule.last; ++i) {
            const auto& s = e_.simple_selectors[i];
            named += s.element_name != css::rules::kNoElementName;
            for (std::uint32_t k = 0; k < s.condition_count; ++k) {
                const auto& c = e_.conditions[s.first_condition + k];
                using Type = css::rules::ConditionType;
                ids += c.type == Type::Id;
                tests += c.type == Type::Attribute || (c.type == Type::PseudoClass && c.code == 1);
            }
        }
        // A one-selector rule counts as named even when it is not, so its low field is always 1.
        if (rule.count == 1) named = 1;
        return std::min(ids, 1023u) << 20 | std::min(tests, 1023u) << 10 | std::min(named, 1023u);
    }

    // Writes the kind and payload into the shared declared record at the slot's offset. Weights
    // are left to the caller.
    void set(std::uint32_t slot, std::uint32_t kind, std::span<const std::uint8_t> payload) {
        auto& r = e_.declared.record;
        r.kinds[slot] = kind;
        r.write(css::values::SLOTS[slot].offset, payload);
    }

    // Presentational values carry weight 1. They replace weights 0 and 1, so a later attribute
    // beats an earlier one, and they yield to any rule weighted above 1.
    template <std::size_t N>
    void attribute_value(std::uint32_t slot, std::uint32_t kind, const std::array<std::uint8_t, N>& payload) {
        if (e_.declared.weights[slot] > 1) return;
        set(slot, kind, payload);
        e_.declared.weights[slot] = 1;
    }

    // Walks the sheet chain from chain_head through link until -1, skipping unparsed sheets.
    // Within each pass the highest rule index comes first.
    void rules_of(std::uint32_t node) {
        auto& w = e_.declared.weights;
        for (std::int32_t s = e_.chain_head; s != -1 && !failed(); s = e_.sheets[static_cast<std::uint32_t>(s)].link) {
            const auto& sheet = e_.sheets[static_cast<std::uint32_t>(s)];
            if (!(sheet.flags & css::engine::sheet_flag::Parsed)) continue;
            // Rules naming the element, newest first, then rules naming none.
            for (const bool named_pass : {true, false}) {
                for (std::uint32_t k = sheet.range.rule_count; k-- > 0 && !failed();) {
                    const auto& rule = e_.style_rules[sheet.range.first_rule + k];
                    const auto& subject = e_.simple_selectors[rule.last];
                    const bool named = subject.element_name != css::rules::kNoElementName;
                    if (named != named_pass || (named && !names(subject, node))) continue;
                    const std::uint32_t r = matches(rule, node);
                    // A match status above 1 ends the cascade. Code 1 just means no match.
                    if (r == 0x800000FFu) result_.failure = "css cascade: the includes test met an empty value it does not handle";
                    else if (r > 1) fail_status(r);
                    if (r != 0) continue;
                    const std::uint32_t j = weight(rule);
                    for (const auto& d : e_.block(rule.block)) {
                        // Slots from 80 up are skipped; the inherit loop likewise covers only
                        // slots below 80.
                        if (d.slot >= 80) continue;
                        const bool important = d.flags & 0x10;
                        // A normal declaration needs a strictly greater weight to replace, so at
                        // equal weight the first applied wins: an earlier sheet on the chain, the
                        // newer rule, the named pass. An important one always replaces, and
                        // because normal weights peak at 0x3FFFFFFF, its 0x40000000 bit keeps
                        // every normal one out afterwards.
                        if (w[d.slot] == 0 || w[d.slot] < j || important) {
                            set(d.slot, d.kind, e_.payload(d));
                            w[d.slot] = j | (important ? 0x40000000u : 0);
                        }
                    }
                }
            }
        }
    }

    // Reads slot 21's four-byte value at payload offset 316 when its kind is 14, and gives 0 for
    // any other kind.
    static std::uint32_t display(const ComputedStyle& r) { return r.kinds[21] == 14 ? u32(&r.payload[316]) : 0; }

    // Runs after rules_of, so a nonzero weight means the slot was declared and is left alone.
    // Nothing is inherited when the parent is absent or has no stored record.
    void inherit(std::uint32_t node) {
        const std::uint32_t parent = nodes_[node].parent;
        if (parent == dom::NONE || !result_.records[parent]) return;
        const ComputedStyle& from = *result_.records[parent];
        auto& to = e_.declared.record;
        // inherit leaves weights at 0, so the presentational attributes applied afterwards still
        // replace inherited values.
        for (std::uint32_t slot = 1; slot < 80; ++slot) {
            const auto& s = css::values::SLOTS[slot];
            if (s.inherited == css::values::Inheritance::No || e_.declared.weights[slot] != 0) continue;
            const auto copy = [&] { set(slot, from.kinds[slot], from.region(slot)); };
            // Slot 62 is not copied when the parent holds kind 26 with 3 or 4, or kind 18 with 18
            // or 19. The child then gets a type 3, unit 2 number of 100.
            if (slot == 62) {
                const std::uint32_t v = u32(&from.payload[s.offset]);
                if ((from.kinds[slot] == 26 && (v == 3 || v == 4)) || (from.kinds[slot] == 18 && (v == 18 || v == 19)))
                    set(slot, 26, css::values::number_bytes({3, 2, 0, 100, 0, 0}));
                else
                    copy();
            } else if (slot == 52) {
                // Both display values here come from the records as they stand: the child's after
                // its rules, the parent's final record.
                if (display(to) == 1 && display(from) == 1) copy();
            } else if (slot == 65) {
                if (display(to) < 9 || display(to) > 16) copy();
            } else {
                copy();
            }
        }
    }

    // Gives the first blank-delimited word, capped at 256 bytes, so "  12px 3" gives "12px".
    static std::string_view word(std::string_view v) {
        std::size_t i = 0;
        while (i < v.size() && blank(v[i])) ++i;
        std::size_t j = i;
        while (j < v.size() && !blank(v[j])) ++j;
        return v.substr(i, std::min<std::size_t>(j - i, 256));
    }
    // Writes the little-endian layout that u32 reads. rgb keeps only the low three bytes.
    static std::array<std::uint8_t, 4> code(std::uint32_t c) { return {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(c >> 24)}; }
    static std::array<std::uint8_t, 3> rgb(std::uint32_t c) { return {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)}; }
    static std::array<std::uint8_t, 24> num(std::uint32_t type, std::uint32_t unit, std::uint32_t n) {
        return css::values::number_bytes({type, unit, 0, n, 0, 0});
    }

    // Each attribute is read through w, its first word, and lw, that word lowercased. Any failure
    // stops the loop at once.
    void attributes(std::uint32_t node) {
        namespace k = dom::kind;
        const dom::Element& el = *nodes_[node].element();
        const auto is = [&](std::initializer_list<dom::ElementKind> kinds) {
            for (const auto x : kinds)
                if (x == el.kind) return true;
            return false;
        };
        std::optional<std::uint32_t> table_border;
        std::string frame;
        bool style_done = false;
        for (const auto& a : el.attributes) {
            const std::string_view v = a.value;
            const std::string w(word(v));
            std::string lw;
            for (const char c : w) lw += lower(c);
            switch (a.id) {
            case dom::attr::align:
                if (is({k::col, k::colgroup, k::div, k::hr, k::img, k::p, k::table, k::tbody, k::td, k::tfoot, k::th,
                        k::thead, k::tr, k::h1, k::h2, k::h3, k::h4, k::h5, k::h6})) {
                    // Words other than these four are ignored, and justify is ignored on hr.
                    const std::uint32_t c = lw == "left" ? 1 : lw == "right" ? 2 : lw == "center" ? 3
                                            : lw == "justify" && el.kind != k::hr ? 4 : 0;
                    if (c) attribute_value(65, 36, code(c));
                }
                break;
            // A value that parse_html_color rejects is skipped without failing.
            case dom::attr::bgcolor:
                if (is({k::body, k::table, k::td, k::th, k::tr}))
                    if (auto c = css::lex::parse_html_color(v)) attribute_value(52, 34, rgb(*c));
                break;
            case dom::attr::color:
                if (is({k::font, k::basefont}))
                    if (auto c = css::lex::parse_html_color(v)) attribute_value(51, 34, rgb(*c));
                break;
            case dom::attr::text:
                if (el.kind == k::body)
                    if (auto c = css::lex::parse_html_color(v)) {
                        attribute_value(51, 34, rgb(*c));
                        // Kept in the object, so compute applies it to any parentless node visited
                        // later, including in a later run.
                        body_text_ = *c;
                    }
                break;
            case dom::attr::border:
                // The table value is only remembered here and applied after the loop. A
                // non-integer value, such as an empty one, counts as 1.
                if (el.kind == k::table) table_border = css::lex::parse_integer(v).value_or(1);
                if (el.kind == k::img)
                    if (auto n = css::lex::parse_integer(v))
                        for (std::uint32_t side = 0; side < 4; ++side) {
                            attribute_value(9 + side, 26, num(6, 5, *n));
                            attribute_value(17 + side, 4, code(4));
                        }
                break;
            case dom::attr::frame:
                // The last recognised frame word wins. Unknown words leave the earlier one in
                // place.
                if (lw == "above" || lw == "below" || lw == "border" || lw == "box" || lw == "hsides" || lw == "lhs" ||
                    lw == "rhs" || lw == "void" || lw == "vsides")
                    frame = lw;
                break;
            case dom::attr::face:
                // Any non-empty face on font or basefont fails the whole cascade.
                if (is({k::font, k::basefont}) && !w.empty()) result_.failure = "css cascade: a face attribute is not handled";
                break;
            case dom::attr::size:
                // Takes an optional sign and then digits only; anything else is ignored. "+2"
                // gives up[2], 144; "-9" is capped to down[6], 33; unsigned 3 gives kind 18 code
                // 13; 1 gives 11 and 9 gives 17.
                if (is({k::font, k::basefont})) {
                    std::string_view digits = w;
                    const char sign = !digits.empty() && (digits[0] == '+' || digits[0] == '-') ? digits[0] : 0;
                    if (sign) digits.remove_prefix(1);
                    const bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
                    if (!ok) break;
                    const std::uint32_t n = css::lex::parse_integer(digits).value_or(0);
                    static constexpr std::uint32_t up[] = {100, 120, 144, 173, 207, 249, 299};
                    static constexpr std::uint32_t down[] = {100, 83, 69, 58, 48, 40, 33};
                    const std::uint32_t step = std::min(n, 6u);
                    if (sign == '+') attribute_value(62, 26, num(3, 2, up[step]));
                    else if (sign == '-') attribute_value(62, 26, num(3, 2, down[step]));
                    else attribute_value(62, 18, code(n < 2 ? 11 : n > 6 ? 17 : 10 + n));
                } else if (el.kind == k::hr) {
                    if (auto n = css::lex::parse_integer(v)) attribute_value(35, 26, num(6, 5, *n));
                }
                break;
            case dom::attr::hspace:
            case dom::attr::vspace:
                if (el.kind == k::img)
                    if (auto n = css::lex::parse_integer(v)) {
                        // hspace writes slots 4 and 2, vspace slots 1 and 3, with the same pixel
                        // number in both.
                        const bool h = a.id == dom::attr::hspace;
                        attribute_value(h ? 4 : 1, 26, num(6, 5, *n));
                        attribute_value(h ? 2 : 3, 26, num(6, 5, *n));
                    }
                break;
            case dom::attr::width:
            case dom::attr::height: {
                const bool cols = is({k::col, k::colgroup});
                // height applies only to td and th; width also applies to col, colgroup, hr and
                // table.
                if (a.id == dom::attr::height ? !is({k::td, k::th}) : !is({k::col, k::colgroup, k::hr, k::table, k::td, k::th}))
                    break;
                if (w.empty()) break;
                std::string_view d = w;
                std::uint32_t type = 6, unit = 5;
                // A trailing % gives type 3 unit 2; * does the same for type 1 unit 0, but only on
                // col and colgroup. A bare "%" leaves no digits and writes 0.
                if (d.back() == '%') type = 3, unit = 2, d.remove_suffix(1);
                else if (cols && d.back() == '*') type = 1, unit = 0, d.remove_suffix(1);
                // Anything left besides digits, as in "10px", fails the whole cascade.
                if (d.find_first_not_of("0123456789") != std::string_view::npos) {
                    result_.failure = "html length: a length with a unit is not handled";
                    break;
                }
                attribute_value(a.id == dom::attr::height ? 35 : 32, 26, num(type, unit, d.empty() ? 0 : css::lex::parse_integer(d).value_or(0)));
                break;
            }
            case dom::attr::valign:
                if (is({k::col, k::colgroup, k::tbody, k::td, k::tfoot, k::th, k::thead, k::tr})) {
                    const std::uint32_t c = lw == "baseline" ? 1 : lw == "top" ? 4 : lw == "middle" ? 6 : lw == "bottom" ? 7 : 0;
                    if (c) attribute_value(39, 43, code(c));
                }
                break;
            case dom::attr::type:
                if (is({k::li, k::ol, k::ul})) {
                    std::uint32_t c = 0;
                    // Digits and letters compare case-sensitively, so "A" and "a" give different
                    // codes, while the three shape words are folded.
                    if (w == "1") c = 4;
                    else if (w == "A") c = 11;
                    else if (w == "I") c = 7;
                    else if (w == "a") c = 9;
                    else if (w == "i") c = 6;
                    else if (lw == "disc") c = 1;
                    else if (lw == "circle") c = 2;
                    else if (lw == "square") c = 3;
                    // Unlike the other attributes, an unknown word fails the whole cascade, and so
                    // does an empty value.
                    if (c == 0) {
                        result_.failure = css::lex::squeeze_token(w)
                                              ? "css cascade: a list type word other than circle, disc or square is not handled"
                                              : "css cascade: an unknown list type word is not handled";
                        break;
                    }
                    // Writes at 0x3FFFFFFF, the highest weight a normal rule can reach. Only an
                    // important declaration keeps the slot, and a later type attribute replaces
                    // this one.
                    if (e_.declared.weights[48] <= 0x3FFFFFFF) {
                        set(48, 22, code(c));
                        e_.declared.weights[48] = 0x3FFFFFFF;
                    }
                }
                break;
            case dom::attr::style:
                // Only the first style attribute is parsed. The engine is switched into
                // style-attribute mode for that parse alone, and its media_ignored is cleared
                // first.
                if (!style_done) {
                    style_done = true;
                    e_.media_ignored = false;
                    e_.declared.style_attribute_mode = true;
                    // The lexer takes a byte vector, so the value is copied.
                    const std::vector<std::uint8_t> bytes(v.begin(), v.end());
                    css::lex::CssLexer lexer(bytes, &e_);
                    css::lex::parse_declaration(lexer);
                    e_.declared.style_attribute_mode = false;
                }
                break;
            default: break;
            }
            if (failed()) return;
        }
        // Runs after every attribute is read, so the order of border and frame does not matter. A
        // border of 0 or frame void adds nothing, and no frame means all four sides.
        if (el.kind == k::table && table_border && *table_border != 0 && frame != "void") {
            const bool top = frame.empty() || frame == "border" || frame == "box" || frame == "above" || frame == "hsides";
            const bool bottom = frame.empty() || frame == "border" || frame == "box" || frame == "below" || frame == "hsides";
            const bool left = frame.empty() || frame == "border" || frame == "box" || frame == "lhs" || frame == "vsides";
            const bool right = frame.empty() || frame == "border" || frame == "box" || frame == "rhs" || frame == "vsides";
            // Ordered top, right, bottom, left to match slots 9+side and 17+side. frame="hsides"
            // gives only the top and bottom.
            const bool sides[] = {top, right, bottom, left};
            for (std::uint32_t side = 0; side < 4; ++side) {
                if (!sides[side]) continue;
                attribute_value(9 + side, 26, num(6, 5, *table_border));
                attribute_value(17 + side, 4, code(4));
            }
        }
    }

    // Resets the shared record to the initial values and clears the weights for each element, then
    // applies the body text, rules, inheritance and attributes in that order.
    void compute(std::uint32_t node) {
        e_.declared.record = e_.initial;
        e_.declared.weights.fill(0);
        if (nodes_[node].parent == dom::NONE && body_text_) {
            set(51, 34, rgb(*body_text_));
            // Weight 1 lets any rule, or a body text attribute, replace the remembered color.
            e_.declared.weights[51] = 1;
        }
        rules_of(node);
        if (failed()) return;
        inherit(node);
        attributes(node);
        if (failed()) return;
        // Stores a copy of the record. On failure the node keeps no record.
        result_.records[node] = e_.declared.record;
    }

    // Mutated by set, rules_of and style attribute parsing. The nodes are only read.
    css::engine::StyleEngine& e_;
    const std::vector<dom::DomNode>& nodes_;
    Result result_;
    std::optional<std::uint32_t> body_text_;
};

}  // namespace reference
