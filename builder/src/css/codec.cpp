// Encoding of the converter's text into the document's character set: 8-bit
// text (one character U+0000 to U+00FF per byte) and 16-bit text (UTF-16 units).
#include "css/builder.h"
#include "css/codec_table.h"

#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace css::builder {

namespace {

constexpr std::uint32_t kUtf8 = 106;
constexpr std::uint32_t kUtf16Be = 1013;
constexpr std::uint32_t kUtf16Le = 1014;
constexpr std::uint32_t kUtf16 = 1015;

bool windows_1252_set(std::uint32_t set) { return set == 3 || set == 4 || set == 2252; }

bool high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The wide encoders work in pieces small enough for their output to stay in
// the cache, each written whole to a buffer on the stack (with slack for
// whole-vector stores) and then appended.
constexpr std::size_t kPieceUnits = 8192;
constexpr std::size_t kSlack = 32;

std::uint8_t* put_utf8(std::uint8_t* p, std::uint32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<std::uint8_t>(0xC0 | c >> 6);
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<std::uint8_t>(0xE0 | c >> 12);
        *p++ = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<std::uint8_t>(0xF0 | c >> 18);
        *p++ = static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    return p;
}

// One character of UTF-16 at in[i], moving i past it: a pair is one
// character, a lone surrogate U+FFFD.
std::uint32_t next_character(const std::uint16_t* in, std::size_t n, std::size_t& i) {
    const std::uint16_t u = in[i++];
    if (high_surrogate(u) && i < n && low_surrogate(in[i])) return 0x10000 + ((u - 0xD800u) << 10) + (in[i++] - 0xDC00u);
    if (high_surrogate(u) || low_surrogate(u)) return 0xFFFD;
    return u;
}

#if defined(__SSE2__)
// The units from 0x800 up, none a surrogate, that start in[0..n), eight at a
// time, written as their three-byte forms; how many units.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) std::size_t three_byte_run(const std::uint16_t* in, std::size_t n,
                                                              std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i low6 = _mm_set1_epi16(0x3F);
    constexpr char Z = static_cast<char>(0x80);
    const __m128i first_leads = _mm_setr_epi8(0, 8, Z, 1, 9, Z, 2, 10, Z, 3, 11, Z, 4, 12, Z, 5);
    const __m128i first_lasts = _mm_setr_epi8(Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z);
    const __m128i rest_leads = _mm_setr_epi8(13, Z, 6, 14, Z, 7, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i rest_lasts = _mm_setr_epi8(Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, Z, Z, Z, Z, Z, Z);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, out += 24) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_and_si128(v, top5);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(high, zero), _mm_cmpeq_epi16(high, surrogate))) != 0) break;
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
        const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low6), _mm_set1_epi16(0x80));
        const __m128i last = _mm_or_si128(_mm_and_si128(v, low6), _mm_set1_epi16(0x80));
        const __m128i lead_middle = _mm_packus_epi16(lead, middle);  // leads 0-7, middles 8-15
        const __m128i lasts = _mm_packus_epi16(last, last);
        const __m128i first =
            _mm_or_si128(_mm_shuffle_epi8(lead_middle, first_leads), _mm_shuffle_epi8(lasts, first_lasts));
        const __m128i rest = _mm_or_si128(_mm_shuffle_epi8(lead_middle, rest_leads), _mm_shuffle_epi8(lasts, rest_lasts));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), rest);
    }
    return i;
}

// The units from `from` up to `from + span` that start in[0..n), sixteen at a
// time, each written as "?"; how many.
__attribute__((target("avx2"))) std::size_t no_byte_run(const std::uint16_t* in, std::size_t n, std::uint8_t* out,
                                                         std::uint16_t from, std::uint16_t span) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i start = _mm256_set1_epi16(static_cast<short>(from));
    const __m256i width = _mm256_set1_epi16(static_cast<short>(span));
    const __m128i questions = _mm_set1_epi8('?');
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i outside = _mm256_subs_epu16(_mm256_sub_epi16(v, start), width);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(outside, zero)) != -1) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), questions);
    }
    return i;
}

// The ASCII units (NUL only with `nul`) that start in[0..n), thirty-two at a
// time, copied to `out` as bytes; how many.
__attribute__((target("avx2"))) std::size_t wide_ascii_run(const std::uint16_t* in, std::size_t n, std::uint8_t* out,
                                                            bool nul) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i not_ascii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16));
        __m256i ok = _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_or_si256(a, b), not_ascii), zero);
        if (!nul) ok = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)), ok);
        if (_mm256_movemask_epi8(ok) != -1) break;
        // The pack works within each 128-bit half: the quarters come back in order 0, 2, 1, 3.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    return i;
}

bool has_shuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool has_wide_vectors() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
std::size_t three_byte_run(const std::uint16_t*, std::size_t, std::uint8_t*) { return 0; }
std::size_t no_byte_run(const std::uint16_t*, std::size_t, std::uint8_t*, std::uint16_t, std::uint16_t) { return 0; }
std::size_t wide_ascii_run(const std::uint16_t*, std::size_t, std::uint8_t*, bool) { return 0; }
bool has_shuffle() { return false; }
bool has_wide_vectors() { return false; }
#endif
#endif

// UTF-8 of n units; room for 3n + kSlack bytes at `out`. The bytes written.
std::size_t encode_utf8(const std::uint16_t* in, std::size_t n, std::uint8_t* out) {
    std::uint8_t* p = out;
    std::size_t i = 0;
#if defined(__SSE2__)
    const bool shuffle = has_shuffle();
    const bool wide = has_wide_vectors();
    const __m128i zero = _mm_setzero_si128();
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (i + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), not_ascii), zero)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            i += 16;
            p += 16;
            if (wide) {  // inside a run of ASCII: the rest of it in wider steps
                const std::size_t k = wide_ascii_run(in + i, n - i, p, true);
                i += k;
                p += k;
            }
            continue;
        }
        if (shuffle) {
            const std::size_t k = three_byte_run(in + i, n - i, p);
            i += k;
            p += 3 * k;
            if (k != 0) continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, not_ascii), zero)) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, a));
            i += 8;
            p += 8;
            continue;
        }
        for (const std::size_t end = i + 8; i < end;) p = put_utf8(p, next_character(in, n, i));
    }
#endif
    while (i < n) p = put_utf8(p, next_character(in, n, i));
    return static_cast<std::size_t>(p - out);
}

// windows-1252 with best fit of n units, the last no high surrogate; room for
// n + kSlack bytes at `out`. A character past U+FFFF (a pair) has no byte.
std::size_t encode_1252(const std::uint16_t* in, std::size_t n, std::uint8_t* out) {
    std::uint8_t* p = out;
    std::size_t i = 0;
    const auto one = [&](std::size_t& at) {
        const std::uint16_t u = in[at++];
        if (high_surrogate(u)) {
            if (low_surrogate(in[at])) ++at;  // in[at] exists: the last unit is no high surrogate
            *p++ = '?';
        } else {
            *p++ = low_surrogate(u) ? std::uint8_t{'?'} : codec::windows_1252(u);
        }
    };
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i no_byte_from = _mm_set1_epi16(static_cast<short>(codec::kNoByteFrom));
    const __m128i no_byte_span = _mm_set1_epi16(static_cast<short>(codec::kNoByteTo - codec::kNoByteFrom - 1));
    const __m128i questions = _mm_set1_epi8('?');
    const bool wide = has_wide_vectors();
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (i + 16 <= n) {
            // Sixteen units of ASCII without NUL (which has no byte) at once.
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
            const __m128i nul = _mm_or_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(w, zero));
            const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(v, w), not_ascii), zero);
            if (_mm_movemask_epi8(_mm_andnot_si128(nul, high)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, w));
                i += 16;
                p += 16;
                if (wide) {  // inside a run of ASCII: the rest of it in wider steps
                    const std::size_t k = wide_ascii_run(in + i, n - i, p, false);
                    i += k;
                    p += k;
                }
                continue;
            }
        }
        const __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(_mm_and_si128(v, not_ascii), zero));
        if (_mm_movemask_epi8(ascii) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, no_byte_from), no_byte_span), zero)) ==
                   0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), questions);
            if (wide) {  // inside a run without bytes: the rest of it in wider steps
                const std::size_t k = no_byte_run(in + i + 8, n - i - 8, p + 8, codec::kNoByteFrom,
                                                  static_cast<std::uint16_t>(codec::kNoByteTo - codec::kNoByteFrom - 1));
                i += k;
                p += k;
            }
        } else {
            for (const std::size_t end = i + 8; i < end;) one(i);
            continue;
        }
        i += 8;
        p += 8;
    }
#endif
    while (i < n) one(i);
    return static_cast<std::size_t>(p - out);
}

// Encodes `text` piece by piece with `encode` (at most three bytes a unit). A
// high surrogate never ends a piece but the text's last: the next piece
// starts with it, so a pair is never cut.
template <class Encode>
void encode_pieces(std::vector<std::uint8_t>& out, std::span<const std::uint16_t> text, Encode encode) {
    std::uint8_t buffer[3 * kPieceUnits + kSlack];
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(kPieceUnits, text.size() - at);
        if (at + n < text.size() && high_surrogate(text[at + n - 1])) --n;
        const std::size_t written = encode(text.data() + at, n, buffer);
        out.insert(out.end(), buffer, buffer + written);
        at += n;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Converter::encode_text(std::uint32_t set, std::string_view text) {
    std::vector<std::uint8_t> out;
    if (text.empty()) return out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (set) {
        case 0: out.push_back(c); break;
        case kUtf8:
            if (c < 0x80) {
                out.push_back(c);
            } else {
                out.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
                out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            }
            break;
        case kUtf16Be:
            out.push_back(0);
            out.push_back(c);
            break;
        case kUtf16Le:
        case kUtf16:
            out.push_back(c);
            out.push_back(0);
            break;
        default:
            if (!windows_1252_set(set)) return std::nullopt;
            out.push_back(codec::windows_1252(c));
            break;
        }
    }
    return out;
}

bool Converter::append_wide_text(std::vector<std::uint8_t>& out, std::uint32_t set,
                                 std::span<const std::uint16_t> text) {
    if (set == kUtf16Be) return false;
    if (text.empty()) return true;
    switch (set) {
    case 0:
        for (const std::uint16_t u : text)
            if (u < 0x100) out.push_back(static_cast<std::uint8_t>(u));
        return true;
    case kUtf8:
        out.reserve(out.size() + text.size() + text.size() / 4);
        encode_pieces(out, text, encode_utf8);
        return true;
    case kUtf16Le:
    case kUtf16: {
        const std::size_t base = out.size();
        out.resize(base + text.size() * 2);
        std::memcpy(out.data() + base, text.data(), text.size() * 2);  // the records' order is the host's
        return true;
    }
    default:
        if (!windows_1252_set(set) || high_surrogate(text.back())) return false;
        out.reserve(out.size() + text.size());
        encode_pieces(out, text, encode_1252);
        return true;
    }
}

std::optional<std::vector<std::uint8_t>> Converter::encode_wide_text(std::uint32_t set,
                                                                     std::span<const std::uint16_t> text) {
    std::vector<std::uint8_t> out;
    if (!append_wide_text(out, set, text)) return std::nullopt;
    return out;
}

}  // namespace css::builder
