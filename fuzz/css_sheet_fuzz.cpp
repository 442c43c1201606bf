// Parses arbitrary bytes as a style element's sheet into an engine that holds
// the default sheet, on two pages (the second relinks what the first
// registered), and checks the engine's tables after each.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../builder/tests/css/engine_checker.h"
#include "conv/html40.h"
#include "css/engine.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view sheet = conv::html40_css();
    const std::vector<std::uint8_t> defaults(sheet.begin(), sheet.end());

    css::engine::StyleEngine e;
    css::lex::parse_sheet(e, css::engine::add_sheet(e, "html40.css", false), defaults);
    check(css_test::check_engine(e).empty());
    for (int page = 0; page < 2; ++page) {
        e.unlink_sheets();
        css::engine::add_sheet(e, "html40.css", false);
        const auto sheet = css::engine::add_sheet(e, text, true);
        check(css::lex::parse_sheet(e, sheet, input) == 0);
        check(css_test::check_engine(e).empty());
        // What the sheet imported is read later like a linked sheet: here, its own bytes.
        for (std::uint32_t s = 0; s < e.sheets.size(); ++s)
            if (!(e.sheets[s].flags & css::engine::sheet_flag::Parsed)) css::lex::parse_sheet(e, s, input);
        check(css_test::check_engine(e).empty());
    }
    return 0;
}
