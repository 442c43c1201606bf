// Registry store files of any bytes: what the reader accepts must write a text
// that reads back as the same keys and values and writes the same text again.
#include "registry/store.h"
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
    const auto first = reg::store::parse(sys::utf8::as_text(std::span(data, size)));
    if (!first) return 0;
    const std::string text = reg::store::text(*first);
    const auto second = reg::store::parse(text);
    check(second.has_value());
    check(*second == *first);
    check(reg::store::text(*second) == text);
    return 0;
}
