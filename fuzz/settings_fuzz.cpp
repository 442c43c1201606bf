// Settings files of any bytes: what the parser accepts must save to a text that
// reads back as the same settings and saves to the same text again.
#include "config/settings_file.h"
#include "sys/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto first = config::parse(sys::utf8::as_text(std::span(data, size)));
    if (!first) return 0;
    const config::SettingsText text = config::settings_text(*first);
    check(text.documents_left_out == 0);
    const auto second = config::parse(text.text);
    check(second.has_value());
    check(*second == *first);
    check(config::settings_text(*second).text == text.text);
    return 0;
}
