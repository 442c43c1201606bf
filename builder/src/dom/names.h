// The element and attribute name tables of the HTML tree and their lookups.
// An id is a name's position in its table plus one; 0 means unknown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dom {

using ElementKind = std::uint32_t;
using AttributeId = std::uint32_t;

// Kept in compare_folded order, which find_folded's binary search needs; names.cpp checks the
// order at compile time. A name's position plus one is its ElementKind, so inserting a name shifts
// every later kind, and the constants in namespace kind must shift with it. "_saved_from_url"
// comes last because '_' sorts after the capital letters.
inline constexpr std::array<std::string_view, 113> ELEMENT_NAMES{
    "a", "abbr", "acronym", "address", "applet", "area", "b", "base", "basefont", "bdo", "bgsound", "big", "blink",
    "blockquote", "body", "br", "button", "caption", "center", "cite", "code", "col", "colgroup", "comment", "dd",
    "del", "dfn", "dir", "div", "dl", "dt", "em", "embed", "fieldset", "font", "form", "frame", "frameset", "h1",
    "h2", "h3", "h4", "h5", "h6", "head", "hr", "html", "i", "iframe", "ilayer", "image", "img", "input", "ins",
    "isindex", "kbd", "keygen", "label", "layer", "legend", "li", "link", "listing", "map", "marquee", "menu",
    "meta", "multicol", "nobr", "noembed", "noframes", "nolayer", "noscript", "object", "ol", "optgroup", "option",
    "p", "param", "plaintext", "pre", "q", "rt", "ruby", "s", "samp", "script", "select", "server", "small",
    "spacer", "span", "strike", "strong", "style", "sub", "sup", "table", "tbody", "td", "textarea", "tfoot", "th",
    "thead", "title", "tr", "tt", "u", "ul", "var", "wbr", "xmp", "_saved_from_url",
};

// Follows the same order rule as ELEMENT_NAMES. A name that is a prefix of another comes first, as
// in "char", "charoff", "charset", and "col", "cols", "colspan".
inline constexpr std::array<std::string_view, 120> ATTRIBUTE_NAMES{
    "abbr", "accept", "accept-charset", "accesskey", "action", "align", "alink", "alt", "archive", "axis",
    "background", "bgcolor", "border", "cellpadding", "cellspacing", "char", "charoff", "charset", "checked",
    "cite", "class", "classid", "clear", "code", "codebase", "codetype", "color", "cols", "colspan", "compact",
    "content", "coords", "data", "datetime", "declare", "defer", "dir", "disabled", "enctype", "face", "for",
    "frame", "frameborder", "headers", "height", "href", "hreflang", "hspace", "http-equiv", "id", "ismap", "label",
    "lang", "language", "link", "longdesc", "marginheight", "marginwidth", "maxlength", "media", "method",
    "multiple", "name", "nohref", "noresize", "noshade", "nowrap", "object", "onblur", "onchange", "onclick",
    "ondblclick", "onfocus", "onkeydown", "onkeypress", "onkeyup", "onload", "onmousedown", "onmousemove",
    "onmouseout", "onmouseover", "onmouseup", "onreset", "onselect", "onsubmit", "onunload", "profile", "prompt",
    "readonly", "rel", "rev", "rows", "rowspan", "rules", "scheme", "scope", "scrolling", "selected", "shape",
    "size", "span", "src", "standby", "start", "style", "summary", "tabindex", "target", "text", "title", "type",
    "usemap", "valign", "value", "valuetype", "version", "vlink", "vspace", "weight", "width",
};

// ElementKind values by name.
namespace kind {
// Each value is the name's position in ELEMENT_NAMES plus one: kind::a is 1 for "a" at position 0,
// and kind::saved_from_url is 113 for the last of the 113 names.
inline constexpr ElementKind
    a = 1, abbr = 2, acronym = 3, address = 4, applet = 5, area = 6, b = 7, base = 8, basefont = 9, bdo = 10,
    bgsound = 11, big = 12, blink = 13, blockquote = 14, body = 15, br = 16, button = 17, caption = 18, center = 19,
    cite = 20, code = 21, col = 22, colgroup = 23, comment = 24, dd = 25, del = 26, dfn = 27, dir = 28, div = 29,
    dl = 30, dt = 31, em = 32, embed = 33, fieldset = 34, font = 35, form = 36, frame = 37, frameset = 38, h1 = 39,
    h2 = 40, h3 = 41, h4 = 42, h5 = 43, h6 = 44, head = 45, hr = 46, html = 47, i = 48, iframe = 49, ilayer = 50,
    image = 51, img = 52, input = 53, ins = 54, isindex = 55, kbd = 56, keygen = 57, label = 58, layer = 59,
    legend = 60, li = 61, link = 62, listing = 63, map = 64, marquee = 65, menu = 66, meta = 67, multicol = 68,
    nobr = 69, noembed = 70, noframes = 71, nolayer = 72, noscript = 73, object = 74, ol = 75, optgroup = 76,
    option = 77, p = 78, param = 79, plaintext = 80, pre = 81, q = 82, rt = 83, ruby = 84, s = 85, samp = 86,
    script = 87, select = 88, server = 89, small = 90, spacer = 91, span = 92, strike = 93, strong = 94, style = 95,
    sub = 96, sup = 97, table = 98, tbody = 99, td = 100, textarea = 101, tfoot = 102, th = 103, thead = 104,
    title = 105, tr = 106, tt = 107, u = 108, ul = 109, var = 110, wbr = 111, xmp = 112, saved_from_url = 113;
}  // namespace kind

// AttributeId values by name ('-' written '_'; a trailing '_' where the name is a C++ word).
namespace attr {
// Each value is the name's position in ATTRIBUTE_NAMES plus one, from abbr = 1 to width = 120;
// attr::content is 31 because "content" sits at position 30.
inline constexpr AttributeId
    abbr = 1, accept = 2, accept_charset = 3, accesskey = 4, action = 5, align = 6, alink = 7, alt = 8, archive = 9,
    axis = 10, background = 11, bgcolor = 12, border = 13, cellpadding = 14, cellspacing = 15, char_ = 16,
    charoff = 17, charset = 18, checked = 19, cite = 20, class_ = 21, classid = 22, clear = 23, code = 24,
    codebase = 25, codetype = 26, color = 27, cols = 28, colspan = 29, compact = 30, content = 31, coords = 32,
    data = 33, datetime = 34, declare = 35, defer = 36, dir = 37, disabled = 38, enctype = 39, face = 40, for_ = 41,
    frame = 42, frameborder = 43, headers = 44, height = 45, href = 46, hreflang = 47, hspace = 48, http_equiv = 49,
    id = 50, ismap = 51, label = 52, lang = 53, language = 54, link = 55, longdesc = 56, marginheight = 57,
    marginwidth = 58, maxlength = 59, media = 60, method = 61, multiple = 62, name = 63, nohref = 64, noresize = 65,
    noshade = 66, nowrap = 67, object = 68, onblur = 69, onchange = 70, onclick = 71, ondblclick = 72, onfocus = 73,
    onkeydown = 74, onkeypress = 75, onkeyup = 76, onload = 77, onmousedown = 78, onmousemove = 79, onmouseout = 80,
    onmouseover = 81, onmouseup = 82, onreset = 83, onselect = 84, onsubmit = 85, onunload = 86, profile = 87,
    prompt = 88, readonly = 89, rel = 90, rev = 91, rows = 92, rowspan = 93, rules = 94, scheme = 95, scope = 96,
    scrolling = 97, selected = 98, shape = 99, size = 100, span = 101, src = 102, standby = 103, start = 104,
    style = 105, summary = 106, tabindex = 107, target = 108, text = 109, title = 110, type = 111, usemap = 112,
    valign = 113, value = 114, valuetype = 115, version = 116, vlink = 117, vspace = 118, weight = 119, width = 120;
}  // namespace attr

// Names compare with ASCII letters folded to one case and every other byte as it is;
// a name that is a prefix of a longer one sorts first. Letters fold to capitals for
// the order: that is the order the tables are kept in ('_' sorts after the letters).
constexpr int compare_folded(std::string_view a, std::string_view b) {
    // Only the shared length is compared byte by byte; the lengths settle the rest.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Only 'a' to 'z' change, moving down by 32 to their capitals. The direction matters for
        // '_' (0x5F): it lies above 'Z' (0x5A) but below 'a' (0x61), so folding to small letters
        // instead would sort "_saved_from_url" first and break the table order.
        auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
        const unsigned char x = up(a[i]), y = up(b[i]);
        // Bytes compare as unsigned, so bytes above 0x7F sort after all ASCII.
        if (x != y) return x < y ? -1 : 1;
    }
    // When all shared bytes are equal, the shorter name sorts first, e.g. "col" before "colgroup".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Binary search of a table kept in compare_folded order: the position plus one, or 0.
template <std::size_t N>
constexpr std::uint32_t find_folded(const std::array<std::string_view, N>& table, std::string_view name) {
    // The answer lies in [lower, upper), which starts as the whole table.
    std::size_t lower = 0, upper = N;
    while (lower < upper) {
        const std::size_t middle = (lower + upper) / 2;
        const int c = compare_folded(name, table[middle]);
        // Found at `middle`; the id is one more, so position 0 gives 1 and 0 stays free for "not
        // found".
        if (c == 0) return static_cast<std::uint32_t>(middle + 1);
        // If the name sorts before table[middle], the upper part including middle is dropped;
        // otherwise the lower part including it is dropped.
        if (c < 0) upper = middle; else lower = middle + 1;
    }
    // The range emptied without a match, so the name is unknown.
    return 0;
}

// Case-insensitive: "TABLE" and "Table" both give kind::table (98), and a name not in the table
// gives 0.
constexpr ElementKind element_kind(std::string_view name) { return find_folded(ELEMENT_NAMES, name); }
constexpr AttributeId attribute_id(std::string_view name) { return find_folded(ATTRIBUTE_NAMES, name); }

// The name of a known kind or id; empty for 0 and past the table.
constexpr std::string_view element_name(ElementKind k) { return k >= 1 && k <= ELEMENT_NAMES.size() ? ELEMENT_NAMES[k - 1] : std::string_view{}; }
// For an id from attribute_id, this gives the table's spelling: attribute_id("Content") is 31, and
// attribute_name(31) is "content".
constexpr std::string_view attribute_name(AttributeId a) { return a >= 1 && a <= ATTRIBUTE_NAMES.size() ? ATTRIBUTE_NAMES[a - 1] : std::string_view{}; }

}  // namespace dom
