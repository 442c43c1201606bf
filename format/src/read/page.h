// A decoded page: its paragraphs (runs of text, inline images, line breaks),
// preformatted paragraphs and tables with their cells, nested, plus the links
// that overlap it, the positions links land on and the problems met on the way.
// Built in one call by build_page, immutable afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "read/cells.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/link_names.h"
#include "read/props.h"
#include "read/sections.h"

namespace qr::read::page {

using props::BlockStyle;
using props::BorderSide;
using props::Rgb;
using props::TextStyle;
using names::LinkRef;

// A style of the document's properties, held by address: reads like a copy,
// costs a pointer. The page keeps the document (and so its properties) alive.
template <class T>
class StyleRef {
public:
    StyleRef() : p_(&zero()) {}
    explicit StyleRef(const T& style) : p_(&style) {}

    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_; }
    operator const T&() const { return *p_; }

    // Equal styles compare equal wherever they live.
    friend bool operator==(const StyleRef& a, const StyleRef& b) { return *a.p_ == *b.p_; }

    // The all-zero style that stands in for a missing or invalid entry.
    static const T& zero() {
        static const T z{};
        return z;
    }

private:
    const T* p_;
};

using BlockStyleRef = StyleRef<BlockStyle>;
using TextStyleRef = StyleRef<TextStyle>;

// A nested block (list, quotation, box) whose frame page layout draws around the paragraphs it encloses.
struct BlockRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start + length, saturating
    BlockStyleRef style;
    friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

// A run's text: a view into its page's text (Page::text), which lives as long
// as the page. Made from a temporary string it would dangle at once, so that
// does not compile; everything else reads it as the std::string_view it is.
struct RunText : std::string_view {
    using std::string_view::basic_string_view;
    constexpr RunText() = default;
    constexpr RunText(std::string_view view) : std::string_view(view) {}
    RunText(const std::string& text) : std::string_view(text) {}
    RunText(std::string&&) = delete;
};

struct TextRun {
    RunText text;  // UTF-8: the bytes [start, end) decoded; may hold U+0000

    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t linked = 0;  // 1 inside a link
    std::uint16_t link = 0;    // index into Page::links when linked
    TextStyleRef style;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct ImageRun {
    std::array<BorderSide, 4> borders{};  // of the text style at the image's offset
    std::optional<Rgb> colour;            // that style's text colour
    std::uint16_t image = 0;              // image number in the image table
    std::uint16_t width = 0;              // 0 when the number is past the table
    std::uint16_t height = 0;
    friend bool operator==(const ImageRun&, const ImageRun&) = default;
};

struct LineBreak {
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

using Run = std::variant<TextRun, ImageRun, LineBreak>;

struct ListMarker {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Bullet {
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    struct Number {
        std::uint32_t value = 0;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Text {
        std::string text;  // UTF-8, possibly empty
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<None, Bullet, Number, Text> what;

    bool none() const { return std::holds_alternative<None>(what); }
    friend bool operator==(const ListMarker&, const ListMarker&) = default;
};

struct ByteException {
    std::uint32_t offset = 0;  // text offset of the character, saturating
    std::uint8_t length = 0;   // its byte length in the document
    friend bool operator==(const ByteException&, const ByteException&) = default;
};

enum class ElementKind : std::uint8_t { Paragraph = 0, Container = 1, Preformatted = 2 };

struct Container;

// One element of a page. Paragraph and preformatted elements use the paragraph
// fields; a container uses only `container`. Move-only: a container owns its table.
struct Element {
    ElementKind kind = ElementKind::Paragraph;
    std::vector<BlockRange> blocks;  // open at text_start, outermost first; the 32 innermost at most
    std::vector<Run> runs;
    std::vector<TextStyleRef> break_styles;  // one per newline character, in order
    std::vector<ByteException> byte_exceptions;  // multi-byte character sets only
    ListMarker marker;
    std::uint32_t marker_end_found = 0;
    std::uint32_t marker_end = 0;  // where the item's content begins, when found
    std::optional<BlockRange> block;  // the innermost of `blocks`
    std::uint32_t text_start = 0;
    std::uint32_t text_end = 0;
    BlockStyleRef style;  // of the section-2 row that covers text_start
    std::unique_ptr<Container> container;  // kind Container only

    bool is_container() const { return kind == ElementKind::Container; }
};

struct Container {
    cells::TableLayout table;
    std::vector<Element> caption;             // empty without a caption
    std::vector<std::vector<Element>> cells;  // one list per cell of `table`, in its cell order
    BlockStyle style;                         // of the section-2 row at the table's first offset
};

struct PageLink {
    LinkRef target;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start + length, saturating
};

struct PageAnchor {
    std::optional<std::string> name;  // bytes of the anchor's name; none for an unnamed target
    std::uint32_t offset = 0;
    friend bool operator==(const PageAnchor&, const PageAnchor&) = default;
};

struct SpecialTarget {
    struct Menu {
        std::uint16_t number = 0;
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    struct ClickableImage {
        std::uint16_t number = 0;
        friend bool operator==(const ClickableImage&, const ClickableImage&) = default;
    };
    struct EmbeddedObject {
        std::uint8_t zone = 0;   // 2 or 3
        std::uint32_t byte = 0;  // 24 bits
        friend bool operator==(const EmbeddedObject&, const EmbeddedObject&) = default;
    };
    std::variant<Menu, ClickableImage, EmbeddedObject> what;
    friend bool operator==(const SpecialTarget&, const SpecialTarget&) = default;
};

struct SpecialLink {
    std::uint32_t link = 0;  // index into Page::links
    SpecialTarget target;
    friend bool operator==(const SpecialLink&, const SpecialLink&) = default;
};

struct Page {
    std::vector<Element> elements;  // top level, in text order
    // Set by build_page when in_text_order(elements) holds, so a reader may search the elements by
    // position; false (walk them all) for any page put together otherwise.
    bool in_order = false;
    std::vector<PageAnchor> anchors;  // by offset (stable)
    std::vector<PageLink> links;      // the section-5 links that overlap the page, in table order
    std::vector<SpecialLink> special_links;
    std::vector<FormatError> anomalies;  // each distinct problem once, in the order first met
    std::uint32_t text_start = 0;
    std::uint32_t text_end = 0;
    std::optional<Rgb> background;  // of `style`
    std::uint32_t page_index = 0;
    BlockStyle style;  // of the block range that covers exactly the whole page

    // Keeps the styles the elements refer to alive: they live in the document's properties.
    std::shared_ptr<const doc::Document> document;
    // The text the runs view, in one buffer; it stays in place when the page moves.
    std::shared_ptr<const std::string> text;
};

// The most text a page may hold.
inline constexpr std::uint32_t kPageTextLimit = 0x4000000;
// The most elements, runs, line-break styles, block copies and byte exceptions
// one page may make: a few bytes of compressed newlines could otherwise ask for
// tens of millions of them.
inline constexpr std::size_t kPageObjectLimit = std::size_t{1} << 22;

// Decodes one page of a document, counted from 0. Fails when the page cannot be
// shown; problems that leave it usable are its anomalies. The page shares the document.
Result<Page> build_page(std::shared_ptr<const doc::Document> document, std::uint32_t page);

// The special target a raw unresolved link value stands for, if any.
std::optional<SpecialTarget> special_target(std::uint32_t raw);

// Whether each element lies in [text_start, text_end] with text_start <= text_end <= the next
// element's text_start, and everything inside it (nested paragraphs' starts, text runs' ends) within
// that span too. Damaged input can break this; then positions must not be searched.
bool in_text_order(const std::vector<Element>& elements);

// Trimmed marker text to marker: digits and one "." give a number when it fits in 32 bits.
ListMarker marker_from_text(std::string text);

// Adds an error unless an equal one is already listed.
void add_anomaly(std::vector<FormatError>& anomalies, const FormatError& error);

// [SECTION] Table placement

// One table read for a page: its layout, first offset and block style.
struct PlacedTable {
    cells::TableLayout layout;
    std::uint32_t first = 0;
    BlockStyle style;
    bool taken = false;
};

using TableDepths = std::vector<std::vector<PlacedTable>>;

// The flat paragraph list of a page, with taken marks.
struct FlatElements {
    std::vector<Element> elements;
    std::vector<std::uint32_t> starts;  // text_start of each, ascending
    std::vector<bool> taken;
    std::uint32_t unit = 1;  // bytes per character unit
};

// Lifts the tables of depths[depth..] lying in [c, d) out of the flat list into
// container elements; everything else in the range is emitted as it is. Each
// element and table is taken at most once.
std::vector<Element> place_tables(FlatElements& flat, TableDepths& depths, std::size_t depth, std::uint32_t c,
                                  std::uint32_t d, std::vector<FormatError>& anomalies);

}  // namespace qr::read::page
