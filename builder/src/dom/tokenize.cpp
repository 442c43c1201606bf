// The HTML tokenizer: text runs, tags and their attributes, comments and
// declarations, raw text and title text, read from bytes or 16-bit units and
// handed to the tree building. Lenient: malformed markup is text or dropped.
#include "dom/charset.h"
#include "dom/html_reader.h"
#include "dom/parse.h"

#include <array>
#include <string_view>

namespace dom {
namespace {

constexpr std::uint32_t END = HtmlReader::END;

// Refusals of the tokenizer.
constexpr std::string_view kLabelComment = "html comment";
constexpr std::string_view kTextSavedFromUrl = "a comment holding \"saved from url=\"";
constexpr std::string_view kLabelRawText = "html raw text";
constexpr std::string_view kTextRawTextEnd = "a '<' at the end of raw text";
constexpr std::string_view kLabelTitleText = "html title text";
constexpr std::string_view kTextTitleEnd = "a '<' at the end of title or textarea text";
constexpr std::string_view kLabelAttribute = "html attribute value";
constexpr std::string_view kTextHugeChar = "an attribute value character of 0x200000 or more";

constexpr std::size_t kNameKept = 128;
constexpr std::size_t kProbeBytes = 512;
constexpr std::string_view kProbe = "saved from url=";

bool is_space(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_letter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes that stop a plain copy of text: the rest is copied as it stands.
constexpr std::array<bool, 256> special_bytes(bool amp) {
    std::array<bool, 256> s{};
    s['<'] = s['\r'] = s[0] = true;
    s['&'] = amp;
    return s;
}
constexpr auto kStopText = special_bytes(true);
constexpr auto kStopRaw = special_bytes(false);

bool is_raw_kind(ElementKind k) {
    return k == kind::listing || k == kind::plaintext || k == kind::script || k == kind::server ||
           k == kind::style || k == kind::xmp;
}

// Text collected in two fixed buffers, one for characters below 256 and one for
// the others, each flushed to the Dom as one piece when full, when a character of
// the other width arrives, and at the end.
class TextBuffer {
public:
    explicit TextBuffer(Dom& dom) : dom_(dom) {}

    Result<void> add(std::uint32_t c) {
        if (c < 256) {
            if (nw_ != 0) {
                if (auto e = flush_wide(); !e) return e;
            }
            bytes_[n8_++] = static_cast<char>(c);
            if (n8_ == bytes_.size()) return flush_bytes();
        } else {
            if (n8_ != 0) {
                if (auto e = flush_bytes(); !e) return e;
            }
            wide_[nw_++] = c;
            if (nw_ == wide_.size()) return flush_wide();
        }
        return {};
    }

    // Copies plain characters below 256 straight from the input while they last.
    Result<void> copy_plain(HtmlReader& r, const std::array<bool, 256>& stop) {
        if (nw_ != 0 || r.pos >= r.limit) return {};
        const std::uint8_t* d = r.data;
        std::size_t pos = r.pos;
        if (!r.wide) {
            while (pos < r.limit && !stop[d[pos]]) {
                bytes_[n8_++] = static_cast<char>(d[pos++]);
                if (n8_ == bytes_.size()) {
                    if (auto e = flush_bytes(); !e) return e;
                }
            }
        } else {
            while (pos < r.limit && d[pos + 1] == 0 && !stop[d[pos]]) {
                bytes_[n8_++] = static_cast<char>(d[pos]);
                pos += 2;
                if (n8_ == bytes_.size()) {
                    if (auto e = flush_bytes(); !e) return e;
                }
            }
        }
        if (pos != r.pos) r.last = r.wide ? 2 : 1;
        r.pos = pos;
        return {};
    }

    Result<void> flush() {
        if (n8_ != 0) return flush_bytes();
        if (nw_ != 0) return flush_wide();
        return {};
    }

    // Drops a line break that ends the byte buffer (before an end tag).
    void drop_final_line_break() {
        if (n8_ != 0 && bytes_[n8_ - 1] == '\n') --n8_;
    }

private:
    Result<void> flush_bytes() {
        auto e = dom_.add_text8(std::string_view(bytes_.data(), n8_));
        n8_ = 0;
        return e;
    }
    Result<void> flush_wide() {
        auto e = dom_.add_text_wide(std::span<const std::uint32_t>(wide_.data(), nw_));
        nw_ = 0;
        return e;
    }

    Dom& dom_;
    std::array<char, 2048> bytes_;
    std::array<std::uint32_t, 512> wide_;
    std::size_t n8_ = 0;
    std::size_t nw_ = 0;
};

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {  // lone surrogate units too
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // below 0x200000; past 0x10FFFF kept in the same four-byte form
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

enum class TagMode { Start, End, EndInText };  // EndInText: an end tag inside raw or title text, placing nothing

struct Tag {
    ElementKind kind = 0;
    bool self_closed = false;
};

class Tokenizer {
public:
    Tokenizer(std::span<const std::uint8_t> input, bool wide, Dom& dom) : r_(input, wide), dom_(dom) {}

    Result<void> run() {
        // At most one iteration per byte, whatever a construct consumes.
        for (std::size_t budget = r_.limit; budget != 0; --budget) {
            const std::uint32_t c = r_.next_char();
            if (c == END) break;
            if (c != '<') {
                if (auto e = text_run(c, false); !e) return e;
                continue;
            }
            const std::uint32_t d = r_.next_char();
            if (is_letter(d) || d == '?') {  // "<?" reads like a tag no element is named after
                Tag t;
                if (auto e = read_tag(d, TagMode::Start, t); !e) return e;
                if (t.self_closed) continue;
                if (is_raw_kind(t.kind)) {
                    if (auto e = raw_text(t.kind); !e) return e;
                } else if (t.kind == kind::title || t.kind == kind::textarea) {
                    if (auto e = title_text(t.kind); !e) return e;
                }
            } else if (d == '/') {
                Tag t;
                if (auto e = read_tag(0, TagMode::End, t); !e) return e;
            } else if (d == '!') {
                if (auto e = comment_or_declaration(); !e) return e;
            } else {
                r_.put_back();
                if (auto e = text_run('<', true); !e) return e;
            }
        }
        return {};
    }

private:
    void end_text() { dom_.open_text = NONE; }

    Result<void> text_run(std::uint32_t c, bool literal_lt) {
        TextBuffer buf(dom_);
        for (;; c = r_.next_char()) {
            if (c == END) break;
            if (c == '<' && !literal_lt) {
                // The run ends before the '<', which the main loop reads again.
                const std::size_t lt = r_.pos - r_.last;
                if (r_.next_char() == '/') buf.drop_final_line_break();
                r_.seek(lt);
                break;
            }
            literal_lt = false;
            if (c == '&') c = read_char_ref(r_);
            if (c != 0) {
                if (auto e = buf.add(c); !e) return e;
            }
            if (auto e = buf.copy_plain(r_, kStopText); !e) return e;
        }
        auto e = buf.flush();
        end_text();
        return e;
    }

    // The tag after "<" (start: its first character given) or "</".
    Result<void> read_tag(std::uint32_t first, TagMode mode, Tag& t) {
        std::array<char, kNameKept> name;
        std::size_t len = 0;
        std::uint32_t c = mode == TagMode::Start ? first : r_.next_char();
        for (; c != END && !is_space(c) && c != '/' && c != '>'; c = r_.next_char()) {
            if (len < kNameKept) name[len++] = static_cast<char>(c);  // a 16-bit unit keeps its low byte
        }
        r_.put_back();
        t.kind = element_kind(std::string_view(name.data(), len));
        r_.tag_kind = t.kind;
        if (mode == TagMode::Start) {
            if (auto e = dom_.start_tag(t.kind); !e) return e;
        }
        // Values are kept only for a start tag that made an element.
        const bool store = mode == TagMode::Start && dom_.last_kind != 0;
        bool ended_by_gt = false;

        for (;;) {
            c = r_.next_char();
            while (is_space(c)) c = r_.next_char();
            if (c == END) break;
            if (c == '>') {
                ended_by_gt = true;
                break;
            }
            if (c == '/') {
                t.self_closed = true;
                do c = r_.next_char();
                while (c != '>' && c != END);
                ended_by_gt = c == '>';
                break;
            }
            std::array<char, kNameKept> aname;
            std::size_t alen = 0;
            for (; c != END && !is_space(c) && c != '/' && c != '=' && c != '>'; c = r_.next_char()) {
                if (alen < kNameKept) aname[alen++] = static_cast<char>(c);
            }
            r_.put_back();
            const std::string_view attr_name(aname.data(), alen);
            const AttributeId id = attribute_id(attr_name);
            if (mode != TagMode::EndInText && id == attr::id) dom_.flags |= DOM_FLAG_HAS_ID;
            std::string* value = nullptr;
            if (store) {
                auto& attrs = std::get<Element>(dom_.nodes[dom_.last_node].payload).attributes;
                attrs.push_back(DomAttribute{id == 0 ? std::string(attr_name) : std::string(), {}, id});
                dom_.current_attr_id = id;
                dom_.current_attr_index = static_cast<std::uint32_t>(attrs.size() - 1);
                value = &attrs.back().value;
            }
            r_.current_attr = id;

            c = r_.next_char();
            while (is_space(c)) c = r_.next_char();
            Result<void> read;
            bool tag_over = false;
            if (c != '=') {
                r_.put_back();  // a bare name: the next attribute starts here
            } else {
                c = r_.next_char();
                while (is_space(c)) c = r_.next_char();
                if (c == '"' || c == '\'') {
                    const std::uint32_t quote = c;
                    bool first_char = true;
                    for (c = r_.next_char(); c != quote && c != END && read; c = r_.next_char()) {
                        read = value_char(c, first_char, value);
                    }
                } else if (c == '>') {
                    ended_by_gt = tag_over = true;
                } else if (c != END) {
                    bool first_char = true;
                    for (; c != END && !is_space(c) && c != '>' && read; c = r_.next_char()) {
                        read = value_char(c, first_char, value);
                    }
                    if (c == '>') r_.put_back();
                }
            }
            dom_.current_attr_id = 0;
            dom_.current_attr_index = NONE;
            r_.current_attr = 0;
            if (!read) return read;
            if (tag_over) break;
        }

        if (mode == TagMode::Start && ended_by_gt && r_.pre_depth == 0) {
            if (r_.next_char() != '\n') r_.put_back();  // the line break right after a start tag
        }
        if (t.kind == kind::pre && !t.self_closed) r_.pre_depth += mode == TagMode::Start ? 1 : -1;
        if (mode == TagMode::Start) {
            if (dom_.last_kind == kind::meta && (dom_.flags & DOM_FLAG_DETECT_CHARSET)) {
                charset::detect_declared_charset(dom_, dom_.last_node);
            }
            if (dom_.last_kind == kind::hr) {
                if (auto e = dom_.close_to(dom_.ctx.current, NONE, kind::hr); !e) return e;  // an hr never holds content
            }
            dom_.last_kind = 0;
            dom_.last_node = NONE;
        }
        if ((mode == TagMode::Start && t.self_closed) || mode == TagMode::End) {
            r_.tag_kind = 0;
            return dom_.end_tag(t.kind);
        }
        return {};
    }

    // One character of an attribute value; appended when the value is kept.
    Result<void> value_char(std::uint32_t c, bool& first_char, std::string* value) {
        if (c == '&') c = read_char_ref(r_);
        const bool first = first_char;
        first_char = false;
        if (c == 0 || (c == '\n' && !first)) return {};
        if (!value) return {};
        if (c >= 0x200000) return HtmlError::refusal(kLabelAttribute, kTextHugeChar);
        append_utf8(*value, c);
        return {};
    }

    // After "</" in raw or title text: the element's own end tag ends it; any other
    // is text, read again from just after the '<'.
    Result<void> own_end_tag(ElementKind k, std::size_t after_lt, bool& ended) {
        Tag t;
        if (auto e = read_tag(0, TagMode::EndInText, t); !e) return e;
        ended = t.kind == k;
        if (!ended) {
            r_.seek(after_lt);
            return {};
        }
        end_text();
        return dom_.end_tag(k);
    }

    // Content of listing, plaintext, script, server, style and xmp: text without
    // references up to the element's own end tag.
    Result<void> raw_text(ElementKind k) {
        bool comment_opener = k == kind::script || k == kind::server || k == kind::style;
        TextBuffer buf(dom_);
        for (;;) {
            if (auto e = buf.copy_plain(r_, kStopRaw); !e) return e;
            const std::uint32_t c = r_.next_char();
            if (c == END) break;
            if (c != '<') {
                if (c != 0) {
                    if (auto e = buf.add(c); !e) return e;
                }
                continue;
            }
            if (auto e = buf.flush(); !e) return e;
            const std::size_t after_lt = r_.pos;
            const std::uint32_t d = r_.next_char();
            if (d == END) return HtmlError::refusal(kLabelRawText, kTextRawTextEnd);
            if (comment_opener && d == '!') {
                // A script's or style's first "<!--" is dropped (old pages hide content from old browsers).
                comment_opener = false;
                if (r_.next_char() == '-' && r_.next_char() == '-') continue;
                r_.seek(after_lt);
            } else if (d == '/') {
                bool ended = false;
                if (auto e = own_end_tag(k, after_lt, ended); !e || ended) return e;
            } else {
                r_.put_back();
            }
            if (auto e = buf.add('<'); !e) return e;
        }
        auto e = buf.flush();
        end_text();
        return e;
    }

    // Content of title and textarea: text with references up to the own end tag.
    Result<void> title_text(ElementKind k) {
        TextBuffer buf(dom_);
        for (;;) {
            if (auto e = buf.copy_plain(r_, kStopText); !e) return e;
            std::uint32_t c = r_.next_char();
            if (c == END) break;
            if (c == '<') {
                if (auto e = buf.flush(); !e) return e;
                const std::size_t after_lt = r_.pos;
                const std::uint32_t d = r_.next_char();
                if (d == END) return HtmlError::refusal(kLabelTitleText, kTextTitleEnd);
                if (d == '/') {
                    bool ended = false;
                    if (auto e = own_end_tag(k, after_lt, ended); !e || ended) return e;
                } else {
                    r_.put_back();
                }
            } else if (c == '&') {
                c = read_char_ref(r_);
            }
            if (c != 0) {
                if (auto e = buf.add(c); !e) return e;
            }
        }
        auto e = buf.flush();
        end_text();
        return e;
    }

    // After "<!": a comment ("<!--") or a declaration; neither makes a node.
    Result<void> comment_or_declaration() {
        const std::size_t after_bang = r_.pos;
        if (r_.next_char() == '-' && r_.next_char() == '-') {
            const std::size_t content = r_.pos;
            std::size_t first_gt_end = 0;  // just after the first '>' inside, 0 when none
            std::size_t content_end = r_.limit;
            int dashes = 0;
            for (;;) {
                const std::uint32_t c = r_.next_char();
                if (c == END) {
                    if (first_gt_end != 0) {
                        r_.seek(first_gt_end);  // an unclosed comment ends at its first '>'
                        content_end = first_gt_end - (r_.wide ? 2 : 1);
                    }
                    break;
                }
                if (c == '>') {
                    if (first_gt_end == 0) first_gt_end = r_.pos;
                    if (dashes >= 2) {
                        content_end = first_gt_end >= content + 3 ? first_gt_end - 3 : content;
                        break;
                    }
                }
                dashes = c == '-' ? dashes + 1 : 0;
            }
            return probe_comment(content, content_end);
        }
        r_.seek(after_bang);
        for (std::uint32_t c = r_.next_char(); c != '>' && c != END; c = r_.next_char()) {
        }
        return {};
    }

    // Saved web pages carry the address they came from in a comment; such a page
    // is refused. The probe reads bytes, so 16-bit input never matches.
    Result<void> probe_comment(std::size_t begin, std::size_t end) const {
        if (r_.wide) return {};
        if (end > begin + kProbeBytes) end = begin + kProbeBytes;
        for (std::size_t at = begin; at + kProbe.size() <= end; ++at) {
            std::size_t k = 0;
            while (k < kProbe.size()) {
                std::uint8_t b = r_.data[at + k];
                if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 32);
                if (b != static_cast<std::uint8_t>(kProbe[k])) break;
                ++k;
            }
            if (k == kProbe.size()) return HtmlError::refusal(kLabelComment, kTextSavedFromUrl);
        }
        return {};
    }

    HtmlReader r_;
    Dom& dom_;
};

}  // namespace

Result<void> tokenize(std::span<const std::uint8_t> input, std::uint32_t unit_width, Dom& dom) {
    dom.set_node_budget(input.size());
    return Tokenizer(input, unit_width != 0, dom).run();
}

}  // namespace dom
