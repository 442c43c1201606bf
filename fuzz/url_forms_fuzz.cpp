// The converter's URL vocabulary over arbitrary bytes: every component the
// parse gives lies inside the text, every form stays within its bound, a
// native path survives the trip to a file URL and back, and the kind of any
// URL is one of the four.
#include "conv/kind.h"
#include "conv/link.h"
#include "conv/out/urls.h"
#include "sys/utf8.h"
#include "winpath/windows_form.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Prints only the message and the input's length, not its bytes, then aborts so that libFuzzer
// keeps the input as a crash.
void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s (%zu bytes)\n", what, text.size());
    std::abort();
}

// Any text below 65536 bytes must parse to a ParsedUrl. When it parses, each of the eight start
// and length pairs must end inside the text, and the first component must start at 0.
void check_parse(std::string_view text) {
    const auto parsed = conv::link::parse_url(text);
    const auto* parts = std::get_if<conv::link::ParsedUrl>(&parsed);
    if (!parts) {
        if (text.size() < 0x10000) fail("a text below 65536 bytes did not parse", text);
        return;
    }
    // The end of component i is start plus length, summed in std::size_t, then compared with the
    // text size; a component ending exactly at the text's end passes.
    for (std::size_t i = 0; i < 8; ++i)
        if (std::size_t{parts->start[i]} + parts->length[i] > text.size()) fail("a component past the text", text);
    if (parts->start[0] != 0) fail("the scheme does not start at 0", text);
    // Writes each run of components from `first` up to 7; for example, first = 3 writes components
    // 3 to 7. No run may come out more than eight bytes longer than the text it is cut from.
    for (std::size_t first = 0; first < 8; ++first) {
        std::string out;
        conv::link::write_components(out, text, *parts, first, 7);
        // Delimiters and "//" are all that is added.
        if (out.size() > text.size() + 8) fail("written components grew past their delimiters", text);
    }
}

// Runs the single-string helpers over the raw text and checks the bound each one keeps. The scheme
// number is 0 or within 5..19, a cleaned href never grows, a file path is at most 259 bytes, a key
// is at most 2048 bytes with no capital or backslash, and kind and family agree.
void check_forms(std::string_view text) {
    const std::uint32_t scheme = conv::link::scheme_id(text);
    if (scheme != 0 && (scheme < 5 || scheme > 19)) fail("a scheme number outside the table", text);

    std::string href(text);
    // clean_href edits the string in place and returns its new length, which must equal the
    // string's size.
    const std::size_t n = conv::link::clean_href(href);
    if (n != href.size() || n > text.size()) fail("a cleaned href grew", text);
    if (href.find_first_of("\t\r\n") != std::string::npos) fail("a cleaned href kept a tab or line break", text);
    if (!href.empty() && (href[0] == ' ')) fail("a cleaned href starts with a space", text);

    const auto path = conv::link::file_url_to_path(text);
    if (const auto* p = std::get_if<std::string>(&path); p && p->size() > 259) fail("a path over 259 bytes", text);

    const auto key = conv::link::canonical_file_url(text);
    if (const auto* k = std::get_if<std::string>(&key)) {
        if (k->size() > 2048) fail("a key over 2048 bytes", text);
        if (k->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\") != std::string::npos) fail("a key kept a capital", text);
    }

    const auto kind = conv::kind::kind_of(text);
    if (kind.value > conv::kind::ContentKind::Other) fail("a kind outside the four", text);
    // The kind is Unconverted exactly when a family is set; either one without the other fails.
    if ((kind.value == conv::kind::ContentKind::Unconverted) != (kind.family != conv::kind::Family::None))
        fail("a family without refusal, or a refusal without family", text);

    // The names are the text, a fixed URL and the text's first 40 bytes. Each of the indices 0 to
    // 3 is tried, and only the call itself is exercised; its result is dropped.
    const std::vector<std::string> names = {std::string(text), "http://host/", std::string(text.substr(0, 40))};
    for (std::uint32_t i = 0; i < 4; ++i) (void)conv::out::source_url_matches(names, names.size(), i, text);
}

// Any absolute UTF-8 path without '\', NUL or a leading "//" comes back as it was.
void check_round_trip(std::string_view text) {
    // The text is put into its Windows form and then into a file URL; when no URL comes back,
    // nothing more is checked.
    const auto url = conv::out::path_to_file_url(winpath::to_windows_form(text));
    if (!url) return;
    if (url->size() > 2048 || !url->starts_with("file://")) fail("a file URL out of its form", text);
    // Only a text that starts with a single '/', fits in 259 bytes and holds no backslash or NUL
    // must come back unchanged through page_path.
    const bool plain = text.size() >= 1 && text.size() <= 259 && text[0] == '/' && (text.size() < 2 || text[1] != '/') &&
                       text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos;
    if (!plain) return;
    const auto back = conv::out::page_path(*url);
    if (!back || *back != text) fail("a native path did not come back from its URL", text);
}

}  // namespace

// Each input goes through the three checks in order; returning 0 tells libFuzzer to go on to the
// next input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_parse(text);
    check_forms(text);
    check_round_trip(text);
    return 0;
}
