// Parses arbitrary bytes as a style attribute: the values land in the
// engine's record with the weight of a style attribute, nothing else is
// recorded, and every value written fits its slot and its streams.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../builder/tests/css/engine_checker.h"
#include "css/engine.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace values = css::values;
    const std::vector<std::uint8_t> input(data, data + size);
    css::engine::StyleEngine e;
    e.declared.style_attribute_mode = true;
    css::lex::CssLexer lexer(input, &e);
    css::lex::parse_declaration(lexer);

    check(e.blocks.empty() && e.style_rules.empty());
    check(css_test::check_engine(e).empty());
    const auto& d = e.declared;
    for (std::uint32_t slot = 0; slot < values::kSlotCount; ++slot) {
        if (!(d.flags[slot] & css::props::kSet)) {
            check(d.weights[slot] == 0);
            continue;
        }
        check(d.weights[slot] == css::props::kStyleAttributeWeight);
        check(css_test::check_value(d, slot, d.record.kinds[slot], d.record.region(slot)).empty());
    }
    return 0;
}
