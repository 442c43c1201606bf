// The allocator set up at the start of main, as the build chose it (cmake/QrAllocator.cmake):
// only a target that links qr_allocator may include this.
#pragma once

#include <string>

#if !defined(QR_ALLOCATOR_GLIBC) && !defined(QR_ALLOCATOR_GLIBC_TUNED) && !defined(QR_ALLOCATOR_MIMALLOC) && \
    !defined(QR_ALLOCATOR_JEMALLOC)
#error "link qr_allocator to include sys/allocator.h"
#endif

#if defined(QR_ALLOCATOR_GLIBC) || defined(QR_ALLOCATOR_GLIBC_TUNED)
#include <gnu/libc-version.h>
#include <malloc.h>
#elif defined(QR_ALLOCATOR_MIMALLOC)
#include <mimalloc.h>
#elif defined(QR_ALLOCATOR_JEMALLOC)
#include <cstddef>
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen);
#endif

namespace sys {

// Called first thing in main, before anything allocates.
inline void tune_allocator() {
#if defined(QR_ALLOCATOR_GLIBC_TUNED)
    // Fixed thresholds: freed memory stays with the process instead of being handed back and
    // faulted in again on the next page or frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

// Which allocator runs, with its version, for the benchmarks' reports.
inline std::string allocator_name() {
#if defined(QR_ALLOCATOR_GLIBC)
    return std::string("glibc ") + gnu_get_libc_version();
#elif defined(QR_ALLOCATOR_GLIBC_TUNED)
    return std::string("glibc ") + gnu_get_libc_version() + " (fixed trim and mmap thresholds)";
#elif defined(QR_ALLOCATOR_MIMALLOC)
    const int v = mi_version();
    return "mimalloc " + std::to_string(v / 100) + "." + std::to_string(v / 10 % 10) + "." + std::to_string(v % 10);
#elif defined(QR_ALLOCATOR_JEMALLOC)
    const char* version = nullptr;
    std::size_t size = sizeof version;
    if (mallctl("version", &version, &size, nullptr, 0) != 0 || version == nullptr) return "jemalloc";
    return std::string("jemalloc ") + version;
#endif
}

}  // namespace sys
