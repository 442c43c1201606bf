#include "read/palmdoc.h"

#include <algorithm>
#include <cstring>

#include "read/palmdoc_lz77.h"
#include "sys/huge_pages.h"
#include "sys/worker_pool.h"

namespace qr::read::palmdoc {
namespace {

// Decodes one record to `dst`, which has room for max_size + 16 bytes: one token writes at
// most 10 bytes, the size is checked after each token, and the wide copies below may write up
// to 16 bytes past the output so far. The count written, or the record's error.
Result<std::size_t> decode_to(std::span<const std::uint8_t> record, std::size_t max_size, std::uint8_t* dst) {
    const std::uint8_t* const in = record.data();
    const std::size_t size = record.size();
    std::size_t i = 0;
    std::size_t w = 0;
    while (i < size) {
        const std::uint8_t b = in[i++];
        if (b >= 0x01 && b <= 0x08) {
            if (b > size - i) return FormatError::truncated("PalmDoc literal run");
            if (size - i >= 8) {
                std::memcpy(dst + w, in + i, 8);  // the bytes past the run are overwritten later or cut
            } else {
                std::memcpy(dst + w, in + i, b);
            }
            i += b;
            w += b;
        } else if (b < 0x80) {
            dst[w++] = b;
        } else if (b < 0xC0) {
            if (i == size) return FormatError::truncated("PalmDoc back-reference");
            const std::uint32_t v = (std::uint32_t(b) << 8) | in[i++];
            const std::size_t distance = (v >> 3) & 0x7FF;
            const std::size_t length = (v & 7) + 3;
            if (distance == 0 || distance > w) return FormatError::damaged("PalmDoc back-reference before its record");
            if (distance >= 8) {
                // Two steps of 8 that never overlap their own source; the second may read what
                // the first wrote, as the scheme wants. The excess is overwritten later or cut.
                std::memcpy(dst + w, dst + w - distance, 8);
                std::memcpy(dst + w + 8, dst + w + 8 - distance, 8);
            } else {
                // Byte by byte: a copy may overlap its own output.
                for (std::size_t k = 0; k < length; ++k) dst[w + k] = dst[w + k - distance];
            }
            w += length;
        } else {
            dst[w++] = 0x20;
            dst[w++] = b ^ 0x80;
        }
        if (w > max_size) return FormatError::damaged("PalmDoc record longer than its maximum size");
    }
    return w;
}

}  // namespace

Result<void> decode_lz77(std::span<const std::uint8_t> record, std::size_t max_size, std::vector<std::uint8_t>& out) {
    const std::size_t base = out.size();
    out.resize(base + max_size + 16);
    const Result<std::size_t> written = decode_to(record, max_size, out.data() + base);
    if (!written) {
        out.resize(base);
        return written.error();
    }
    out.resize(base + *written);
    return {};
}

}  // namespace qr::read::palmdoc

namespace qr::read::doc {
namespace {

// Compressed records decoded in parallel go in runs of this many, one run per task. Records
// stored plain are only copied: in parallel that costs a zero fill more and gains nothing.
constexpr std::uint32_t kRunRecords = 128;

// Decodes compressed text records 1..`needed` (the count that reaches the text length when they
// are all full) on the process's workers, each where it starts when every record before it is full.
// Returns the first record still to be read in order, with `text` holding exactly the bytes of
// the records before it: all of them, or those up to the first that failed (read again in order
// for its error) or came out short (those after it were placed too far).
std::uint32_t decode_in_parallel(ByteSpan file, std::span<const std::uint64_t> record_offsets,
                                 std::uint32_t record_size, std::uint32_t text_length, std::uint32_t needed,
                                 std::vector<std::uint8_t>& text) {
    constexpr std::uint32_t kFailed = UINT32_MAX;
    std::vector<std::uint32_t> sizes(needed, kFailed);
    // The slack takes the last record's wide copies.
    text.resize(std::size_t{needed} * record_size + 16);
    std::uint8_t* const base = text.data();
    const std::size_t runs = (needed + kRunRecords - 1) / kRunRecords;
    sys::worker_pool().run(runs, [&](std::size_t k) {
        const auto first = static_cast<std::uint32_t>(k * kRunRecords + 1);
        const std::uint32_t last = std::min(needed, first + kRunRecords - 1);
        std::vector<std::uint8_t> spill;
        for (std::uint32_t i = first; i <= last; ++i) {
            const auto rec = record_in(file, record_offsets, i);
            if (!rec) continue;
            std::uint8_t* const slot = base + std::size_t{i - 1} * record_size;
            if (i < last || i == needed) {
                // The wide copies reach at most 16 bytes past the slot: into the next one,
                // which this run writes next, or into the slack.
                if (const auto w = palmdoc::decode_to(*rec, record_size, slot)) sizes[i - 1] = static_cast<std::uint32_t>(*w);
            } else {
                // A run's last record: its wide copies would reach the next run's first slot.
                spill.clear();
                if (palmdoc::decode_lz77(*rec, record_size, spill)) {
                    if (!spill.empty()) std::memcpy(slot, spill.data(), spill.size());
                    sizes[i - 1] = static_cast<std::uint32_t>(spill.size());
                }
            }
        }
    });
    std::size_t placed = 0;
    for (std::uint32_t i = 1; i <= needed; ++i) {
        const std::uint32_t size = sizes[i - 1];
        if (size == kFailed) {
            text.resize(placed);
            return i;
        }
        placed += size;
        if (placed >= text_length || size < record_size) {
            text.resize(placed);
            return i + 1;
        }
    }
    text.resize(placed);
    return needed + 1;
}

}  // namespace

Result<PalmDocText> read_palmdoc(ByteSpan file, std::span<const std::uint64_t> record_offsets,
                                 const PdbHeader& header) {
    const auto r0 = record_in(file, record_offsets, 0);
    if (!r0) return FormatError::damaged("no PalmDoc record 0");
    if (r0->size() < 16) return FormatError::truncated("PalmDoc record 0");
    ByteReader r(*r0);
    const std::uint16_t compression = r.u16(0);
    const std::uint32_t text_length = r.u32(4);
    const std::uint32_t count = r.u16(8);
    const std::uint32_t record_size = r.u16(10) == 0 ? 4096u : r.u16(10);
    if (compression != 1 && compression != 2) {
        return FormatError::unsupported("PalmDoc compression other than 1 (none) and 2 (LZ77)");
    }
    const std::uint64_t records = record_offsets.size() - 1;
    if (count >= records) return FormatError::truncated("PalmDoc text records");
    // In 64 bits: 65535 x 65535 passes the range of an int.
    const std::uint64_t file_limit = compression == 1 ? file.size() : 5 * std::uint64_t{file.size()};
    if (std::uint64_t{record_size} * count < text_length || text_length > file_limit) {
        return FormatError::damaged("PalmDoc text length larger than its records");
    }

    PalmDocText out;
    ByteSpan whole;
    if (compression == 1) {
        // Records follow one another in the file, so their bytes are the text where they lie.
        std::uint64_t have = 0;
        for (std::uint32_t i = 1; i <= count; ++i) {
            if (i > 1 && have >= text_length) break;
            const auto rec = record_in(file, record_offsets, i);
            if (!rec) return FormatError::truncated("PalmDoc text record");
            if (rec->size() > record_size) return FormatError::damaged("PalmDoc record longer than its maximum size");
            have += rec->size();
        }
        if (have < text_length) return FormatError::truncated("PalmDoc text shorter than record 0 says");
        const TextInFile in_file{static_cast<std::size_t>(record_offsets[1]), text_length};
        out.text = in_file;
        whole = file.subspan(in_file.start, in_file.length);
    } else {
        auto& text = out.text.emplace<std::vector<std::uint8_t>>();
        // Bounded by the file's size above; the slack is one record's decoding room.
        text.reserve(std::size_t{text_length} + record_size + 16);
        sys::advise_huge_pages(text.data(), text.capacity());
        const auto needed = static_cast<std::uint32_t>((std::uint64_t{text_length} + record_size - 1) / record_size);
        std::uint32_t next = 1;
        if (record_size >= 16 && needed > kRunRecords) {
            next = decode_in_parallel(file, record_offsets, record_size, text_length, needed, text);
        }
        for (std::uint32_t i = next; i <= count; ++i) {
            if (i > 1 && text.size() >= text_length) break;
            const auto rec = record_in(file, record_offsets, i);
            if (!rec) return FormatError::truncated("PalmDoc text record");
            auto decoded = palmdoc::decode_lz77(*rec, record_size, text);
            if (!decoded) return decoded.error();
        }
        if (text.size() < text_length) return FormatError::truncated("PalmDoc text shorter than record 0 says");
        // The slack stays: giving it back would copy the whole text once more.
        text.resize(text_length);
        whole = text;
    }

    out.page_starts = palmdoc_page_starts(whole);
    DocFields& f = out.fields;
    f.name = header.name;
    f.type_creator = header.type_creator;
    f.date = palm_date(header.modified != 0 ? header.modified : header.created);
    f.created = header.created;
    f.modified = header.modified;
    f.record_count = static_cast<std::uint32_t>(records);
    f.text_length = text_length;
    f.attributes = header.attributes;
    f.mib_enum = 2252;  // windows-1252
    return out;
}

std::vector<std::uint32_t> palmdoc_page_starts(std::span<const std::uint8_t> text) {
    std::vector<std::uint32_t> starts{0};
    std::size_t s = 0;
    while (text.size() - s > 65536) {
        const auto first = text.begin() + static_cast<std::ptrdiff_t>(s + 32768);
        const auto last = text.begin() + static_cast<std::ptrdiff_t>(s + 65536);
        const auto lf = std::find(std::make_reverse_iterator(last), std::make_reverse_iterator(first), std::uint8_t{0x0A});
        s = lf == std::make_reverse_iterator(first) ? s + 65536 : static_cast<std::size_t>(lf.base() - text.begin());
        starts.push_back(static_cast<std::uint32_t>(s));
    }
    return starts;
}

DocDate palm_date(std::uint32_t seconds) {
    if (seconds == 0) return {};
    constexpr std::int64_t kDays1904To1970 = 24107;
    const docdate::CivilDay c = docdate::civil_from_days(std::int64_t{seconds / 86400} - kDays1904To1970);
    const std::uint32_t rest = seconds % 86400;
    DocDate d;
    d.year = static_cast<std::uint16_t>(c.year);
    d.month = c.month;
    d.day = c.day;
    d.hour = static_cast<std::uint8_t>(rest / 3600);
    d.minute = static_cast<std::uint8_t>(rest / 60 % 60);
    d.second = static_cast<std::uint8_t>(rest % 60);
    return d;
}

}  // namespace qr::read::doc
