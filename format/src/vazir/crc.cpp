/*
 * Advances the reflected CRC-32 register that crc.h declares, with up to three stages on one call.
 * On x86-64 CPUs that report pclmul and SSE4.1, inputs of 64 bytes or more first pass through
 * carry-less folding in whole 16-byte blocks. Whole 16-byte blocks then go through sixteen lookup
 * tables, and the last bytes go one at a time through the base table. Each stage hands its
 * register to the next, and all tables are built at compile time.
 */
#include "vazir/crc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vazir {

namespace {

// Each entry is byte i put through eight bit steps of the reflected polynomial 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = make_crc_table();

// Tables for sixteen bytes per step: kCrc16[k][i] is byte i followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 16> kCrc16 = [] {
    std::array<std::array<std::uint32_t, 256>, 16> t{};
    t[0] = kCrcTable;
    // Each table advances the one before it by one more zero byte through the base table.
    for (unsigned k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF];
    return t;
}();

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes a step (the constants are the
// powers of x modulo the polynomial that the folding distances need, then
// the Barrett reduction's). Needs at least 64 bytes, a multiple of 16.
#define QR_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

QR_FOLD_TARGET inline __m128i load16(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x folded by the constants k across 128 bits onto `next`.
QR_FOLD_TARGET inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), low), next);
}

QR_FOLD_TARGET std::uint32_t crc_fold(const std::uint8_t* p, std::size_t n, std::uint32_t reg) {
    alignas(16) static constexpr std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static constexpr std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static constexpr std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static constexpr std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    // reg is XORed into the first four bytes, as the table loops do, so a register carries over
    // from any earlier call.
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    n -= 64;
    // Four independent lanes each fold forward by 64 bytes per step.
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold16(x1, x0, load16(p));
        x2 = fold16(x2, x0, load16(p + 16));
        x3 = fold16(x3, x0, load16(p + 32));
        x4 = fold16(x4, x0, load16(p + 48));
    }
    // The four lanes collapse into one at a 16-byte distance. The 16-byte blocks left after the
    // 64-byte steps then fold in one by one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(x1, x0, x2);
    x1 = fold16(x1, x0, x3);
    x1 = fold16(x1, x0, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = fold16(x1, x0, load16(p));
    // 128 bits to 64, then to 32 by Barrett reduction.
    __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x2b);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask), x0, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2b), 1));
}

#undef QR_FOLD_TARGET

// The CPU is queried once, when the program starts.
const bool kHasFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

std::uint32_t crc_update(std::uint32_t reg, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#if defined(__x86_64__)
    if (kHasFold && n >= 64) {
        // The fold needs a multiple of 16, so n is rounded down. For n = 100, 96 bytes are folded
        // and 4 are left to the byte loop.
        const std::size_t whole = n & ~std::size_t{15};
        reg = crc_fold(p, whole, reg);
        p += whole;
        n -= whole;
    }
#endif
    for (; n >= 16; n -= 16, p += 16) {
        // The first four bytes join the register little-endian. Byte i of the block is then looked
        // up in kCrc16[15 − i], which covers the 15 − i bytes that follow it.
        reg ^= std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        std::uint32_t c = kCrc16[15][reg & 0xFF] ^ kCrc16[14][reg >> 8 & 0xFF] ^ kCrc16[13][reg >> 16 & 0xFF] ^
                          kCrc16[12][reg >> 24];
        for (unsigned i = 4; i < 16; ++i) c ^= kCrc16[15 - i][p[i]];
        reg = c;
    }
    // Handles the last 0..15 bytes, or all bytes when folding was skipped.
    for (; n > 0; --n, ++p) reg = (reg >> 8) ^ kCrcTable[(reg ^ *p) & 0xFFu];
    return reg;
}


}  // namespace vazir
