/*
 * Advises huge pages over the 2 MiB-aligned inner part of a buffer.
 */
#include "sys/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace sys {

void advise_huge_pages(void* p, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    if (p == nullptr || size < HUGE_PAGE_MIN_BYTES) return;
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // Begin rounds up and end rounds down: p = 0x1FF000 with 8 MiB gives 0x200000 to 0x800000, so
    // 6 MiB is advised.
    const std::uintptr_t begin = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (at + size) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

}  // namespace sys
