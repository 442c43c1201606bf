// Large buffers backed by 2 MiB pages where the system allows it: faulting in 4 KiB pages
// one at a time costs far more than the bytes written to them.
#pragma once

#include <cstddef>

namespace sys {

// Buffers below this gain nothing worth a system call.
inline constexpr std::size_t HUGE_PAGE_MIN_BYTES = std::size_t{8} << 20;

// Asks for large pages over the 2 MiB-aligned part of [p, p + size), before it is first
// written. Only advice: does nothing for smaller buffers, and a refusal changes nothing.
void advise_huge_pages(void* p, std::size_t size);

}  // namespace sys
