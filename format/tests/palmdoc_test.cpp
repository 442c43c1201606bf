// PalmDoc texts opened whole: record 0 checks, the text records, page starts
// and dates, the sample files of the corpora, and reading their text back by
// blocks as the rest of the reader does.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/palmdoc.h"
#include "read/palmdoc_lz77.h"
#include "read/sections.h"
#include "read/text_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "corpora.h"
#include "lz77_encoder.h"
#include "palmdb.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace page = qr::read::page;

namespace {

// Reads a whole file as bytes; the fixture and corpus tests compare decoded text against these
// directly.
Bytes read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Lays out the 16 bytes of record 0 where read_in_order reads them. Compression is at 0, text
// length at 4, text record count at 8 and maximum record size at 10, with zeros at 2 and 12.
Bytes record0(std::uint16_t compression, std::uint32_t length, std::uint16_t count, std::uint16_t record_size) {
    Bytes r;
    put_u16(r, compression);
    put_u16(r, 0);
    put_u32(r, length);
    put_u16(r, count);
    put_u16(r, record_size);
    put_u32(r, 0);
    return r;
}

// Record 0 is added first, so text record i lands at record index i, as read_in_order and
// RecordOutsideTheFile expect.
PalmDb text_db(Bytes r0, std::vector<Bytes> records) {
    PalmDb db;
    db.type = "TEXt";
    db.creator = "REAd";
    db.add(std::move(r0));
    for (auto& r : records) db.add(std::move(r));
    return db;
}

// The decoded text as a string, or the error's text.
std::string open_text(const Bytes& file) {
    // On success the PalmDoc text is dereferenced without a check, so every file given here must
    // classify as a PalmDoc text or fail.
    auto d = doc::classify_document(file);
    if (!d) return d.error().fmt();
    const auto& t = *(*d)->palmdoc_text;
    return std::string(t.begin(), t.end());
}

// A file whose record 0 claims `times` × its own size plus `extra` bytes of text.
Bytes claiming(std::uint16_t compression, std::uint64_t times, std::uint32_t extra) {
    // The first build only measures the file. The length field has a fixed width, so the second
    // build is the same size. With "abc" the file is 113 bytes, so claiming(2, 5, 0) asks for 565
    // bytes of text.
    const std::size_t size = text_db(record0(compression, 0, 1, 65535), {bytes_of("abc")}).build().size();
    const auto length = static_cast<std::uint32_t>(times * size + extra);
    return text_db(record0(compression, length, 1, 65535), {bytes_of("abc")}).build();
}

TEST(PalmDoc, RecordZeroAndTextRecords) {
    const Bytes lz_bad_first = {0x80, 0x0F};  // a back-reference as the first token
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        std::string want;
    };
    // Each case builds a file and expects its text or an error's text. The length must not exceed
    // record size × count, nor the file size when uncompressed or five times it for LZ77. A
    // 113-byte file fails both bounds with 60000.
    const Case cases[] = {
        {"no record at all",
         [] {
             PalmDb db;
             db.type = "TEXt";
             return db.build();
         },
         "damaged file: no PalmDoc record 0"},
        {"record 0 of 15 bytes", [] { return text_db(Bytes(15, 0), {}).build(); }, "truncated file: PalmDoc record 0"},
        {"compression 3", [] { return text_db(record0(3, 1, 1, 0), {bytes_of("a")}).build(); },
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
        {"compression 0x0102 (no byte of it alone counts)",
         [] { return text_db(record0(0x0102, 1, 1, 0), {bytes_of("a")}).build(); },
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
        {"count equal to the records after record 0",
         [] { return text_db(record0(1, 1, 2, 0), {bytes_of("a")}).build(); }, "truncated file: PalmDoc text records"},
        {"length above record size times count",
         [] { return text_db(record0(1, 7, 2, 3), {bytes_of("abc"), bytes_of("def")}).build(); },
         "damaged file: PalmDoc text length larger than its records"},
        {"record size 0 allows 4096 bytes",
         [] { return text_db(record0(1, 4096, 1, 0), {Bytes(4096, 'q')}).build(); }, std::string(4096, 'q')},
        {"record size 0 and 4097 bytes",
         [] { return text_db(record0(1, 4097, 1, 0), {Bytes(4097, 'q')}).build(); },
         "damaged file: PalmDoc text length larger than its records"},
        {"uncompressed length above the file",
         [] { return text_db(record0(1, 60000, 1, 65535), {bytes_of("abc")}).build(); },
         "damaged file: PalmDoc text length larger than its records"},
        {"compressed length above five times the file",
         [] { return text_db(record0(2, 60000, 1, 65535), {bytes_of("abc")}).build(); },
         "damaged file: PalmDoc text length larger than its records"},
        // At the bounds the length passes its check, and the records then fall short of it.
        {"compressed length of five times the file", [] { return claiming(2, 5, 0); },
         "truncated file: PalmDoc text shorter than record 0 says"},
        {"compressed length one byte past five times the file", [] { return claiming(2, 5, 1); },
         "damaged file: PalmDoc text length larger than its records"},
        {"uncompressed length of the file", [] { return claiming(1, 1, 0); },
         "truncated file: PalmDoc text shorter than record 0 says"},
        {"uncompressed length one byte past the file", [] { return claiming(1, 1, 1); },
         "damaged file: PalmDoc text length larger than its records"},
        {"uncompressed record over the record size",
         [] { return text_db(record0(1, 4, 2, 3), {bytes_of("abcd"), bytes_of("")}).build(); },
         "damaged file: PalmDoc record longer than its maximum size"},
        {"records ending before the length",
         [] { return text_db(record0(1, 7, 2, 4), {bytes_of("abc"), bytes_of("de")}).build(); },
         "truncated file: PalmDoc text shorter than record 0 says"},
        {"c = 0 and length 0", [] { return text_db(record0(2, 0, 0, 0), {}).build(); }, ""},
        {"uncompressed, c = 0 and length 0", [] { return text_db(record0(1, 0, 0, 0), {}).build(); }, ""},
        {"later uncompressed records not read once the length is reached",
         [] { return text_db(record0(1, 3, 2, 3), {bytes_of("abc"), bytes_of("defgh")}).build(); }, "abc"},
        {"c = 0 and length 1", [] { return text_db(record0(2, 1, 0, 0), {}).build(); },
         "damaged file: PalmDoc text length larger than its records"},
        {"space pair token", [] { return text_db(record0(2, 2, 1, 0), {Bytes{0xC1}}).build(); }, " A"},
        {"later records not read once the length is reached",
         [&] { return text_db(record0(2, 3, 2, 0), {bytes_of("abc"), lz_bad_first}).build(); }, "abc"},
        {"back-reference first in a later record",
         [&] { return text_db(record0(2, 4, 2, 0), {bytes_of("abc"), lz_bad_first}).build(); },
         "damaged file: PalmDoc back-reference before its record"},
        {"text cut to the length", [] { return text_db(record0(1, 5, 2, 4), {bytes_of("abcd"), bytes_of("efgh")}).build(); },
         "abcde"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(open_text(k.file()), k.want);
    }
}

TEST(PalmDoc, RecordOutsideTheFile) {
    // The built file is 113 bytes: a 78-byte header, two 8-byte list entries, record 0 at 94 and
    // "abc" at 110.
    const Bytes file = text_db(record0(1, 3, 1, 0), {bytes_of("abc")}).build();
    auto header = doc::read_pdb_header(file);
    ASSERT_TRUE(header);
    // Three offsets bound two records, so record 1 runs from 110 to 200 while the file ends at
    // 113.
    const std::vector<std::uint64_t> offsets = {94, 110, 200};  // record 1 reaches past the file
    auto r = doc::read_palmdoc(file, offsets, *header);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fmt(), "truncated file: PalmDoc text record");
}

// Texts split into records, compressed or not, with record sizes that cut the
// text unevenly, come back byte for byte.
TEST(PalmDoc, RoundTrips) {
    std::mt19937 rng(3);
    for (int t = 0; t < 24; ++t) {
        // Even t compresses. Every third t writes record size 0, which the reader treats as 4096,
        // hence per.
        const bool lz = t % 2 == 0;
        const std::uint16_t record_size = t % 3 == 0 ? 0 : static_cast<std::uint16_t>(1 + rng() % 6000);
        const std::size_t per = record_size == 0 ? 4096 : record_size;
        // Up to 29999 bytes, about three quarters drawn from "abc \n" and the rest random.
        Bytes text(rng() % 30000);
        for (auto& b : text) b = static_cast<std::uint8_t>(rng() % 4 ? "abc \n"[rng() % 5] : rng());
        std::vector<Bytes> records;
        // The text is cut every per bytes, so the last record is shorter unless per divides the
        // size. An empty text gives count 0.
        for (std::size_t at = 0; at < text.size(); at += per) {
            Bytes part(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + per)));
            records.push_back(lz ? lz77::compress(part) : part);
        }
        const auto count = static_cast<std::uint16_t>(records.size());
        PalmDb db = text_db(record0(lz ? 2 : 1, static_cast<std::uint32_t>(text.size()), count, record_size), records);
        db.modified = 86400;
        // This record follows the text records and is not counted in record 0, so the reader has
        // to stop at count.
        db.add(bytes_of("an image record after the text"));
        auto d = doc::classify_document(db.build());
        ASSERT_TRUE(d) << d.error().fmt();
        EXPECT_EQ(Bytes((*d)->palmdoc_text->begin(), (*d)->palmdoc_text->end()), text) << "text " << t;
        // An uncompressed text is read where it lies in the file, not copied.
        if (!lz) {
            EXPECT_EQ((*d)->palmdoc_text->data(), (*d)->image().data() + (*d)->record_offsets[1]) << "text " << t;
        }
        EXPECT_EQ((*d)->text_length, text.size());
        EXPECT_EQ((*d)->mib_enum, 2252);
        // Record 0, the count text records and the trailing record.
        EXPECT_EQ((*d)->record_count, count + 2u);
        // The date comes from the modified field: 86400 seconds is one day past 1904-01-01.
        EXPECT_EQ((*d)->date, (doc::DocDate{1904, 1, 2, 0, 0, 0}));
    }
}

// The text records read one after the other, each appended in turn: what read_palmdoc must
// give however it spreads the work. The text or the error's text.
std::string read_in_order(const Bytes& file) {
    auto offsets = doc::read_record_list(file);
    if (!offsets) return offsets.error().fmt();
    const auto r0 = doc::record_in(file, *offsets, 0);
    // The fields read below end at byte 12, inside the 16 bytes required.
    if (!r0 || r0->size() < 16) return "bad record 0";
    qr::read::ByteReader r(*r0);
    const std::uint16_t compression = r.u16(0);
    const std::uint32_t length = r.u32(4);
    const std::uint32_t count = r.u16(8);
    const std::uint32_t record_size = r.u16(10) == 0 ? 4096u : r.u16(10);
    // Uncompressed text may not exceed the file, and LZ77 text may reach five times it. The 64-bit
    // product cannot overflow.
    const std::uint64_t limit = compression == 1 ? file.size() : 5 * std::uint64_t{file.size()};
    // A count that is not below offsets->size() - 1 fails before any text record is read.
    if (count >= offsets->size() - 1) return "truncated file: PalmDoc text records";
    if (std::uint64_t{record_size} * count < length || length > limit) {
        return "damaged file: PalmDoc text length larger than its records";
    }
    Bytes text;
    for (std::uint32_t i = 1; i <= count; ++i) {
        const auto rec = doc::record_in(file, *offsets, i);
        if (!rec) return "truncated file: PalmDoc text record";
        if (compression == 1) {
            if (rec->size() > record_size) return "damaged file: PalmDoc record longer than its maximum size";
            text.insert(text.end(), rec->begin(), rec->end());
        } else if (auto r = qr::read::palmdoc::decode_lz77(*rec, record_size, text); !r) {
            return r.error().fmt();
        }
        // Stopping once the length is covered leaves later records unread, so damage after that
        // point raises no error.
        if (text.size() >= length) break;
    }
    if (text.size() < length) return "truncated file: PalmDoc text shorter than record 0 says";
    // Bytes past the length, from the last record read, are dropped.
    return std::string(text.begin(), text.begin() + length);
}

// Texts of more than 128 records (decoded in parallel when compressed), with records that come
// out short, empty, too long or damaged anywhere, and lengths that end inside, at or past the
// records: the same text or the same error as reading them in order.
TEST(PalmDoc, ManyRecordsAsInOrder) {
    std::mt19937 rng(29);
    const std::uint16_t sizes[] = {16, 17, 64, 255, 4096};
    for (int t = 0; t < 120; ++t) {
        SCOPED_TRACE(t);
        const bool lz = t % 2 == 0;
        const std::uint16_t record_size = sizes[rng() % std::size(sizes)];
        // At least 129 records, past 128, and always below 65536: up to 328 with 4096-byte
        // records, 828 otherwise.
        const std::size_t count = 129 + rng() % (record_size == 4096 ? 200 : 700);
        // Most files have no faulty record; the others one or a few, anywhere.
        const unsigned faults = t % 3 == 0 ? 0 : 1 + rng() % 3;
        std::vector<std::size_t> faulty;
        // A third of the faults fall on the first three records and the rest anywhere; a repeated
        // index only repeats a fault.
        for (unsigned k = 0; k < faults; ++k) faulty.push_back(rng() % 3 == 0 ? rng() % 3 : rng() % count);
        auto make = [&](std::size_t size) {
            Bytes plain(size);
            for (auto& b : plain) b = static_cast<std::uint8_t>(rng() % 8 ? "ab c\n"[rng() % 5] : rng());
            return lz ? lz77::compress(plain) : plain;
        };
        // Full records repeat a few: compressing each would only slow the test.
        std::vector<Bytes> full;
        for (int k = 0; k < 4; ++k) full.push_back(make(record_size));
        std::vector<Bytes> records;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Every record is full except the last, which holds 1 to record_size bytes.
            std::size_t size = i + 1 == count ? 1 + rng() % record_size : record_size;
            const bool fault = std::find(faulty.begin(), faulty.end(), i) != faulty.end();
            // Kind 4 is no fault; 0 is short, 1 is one byte too long, 2 is damaged or empty, 3 is
            // a cut literal run.
            const unsigned kind = fault ? rng() % 4 : 4;
            if (kind == 0) size = rng() % record_size;  // short, maybe empty
            if (kind == 1) size = record_size + 1;      // too long
            // A full-size record reuses one of the four prepared ones.
            Bytes record = size == record_size ? full[rng() % full.size()] : make(size);
            // In LZ77, 'a' and then a distance-3 back-reference reach before the record.
            // Uncompressed, an empty record just comes out short.
            if (kind == 2) record = lz ? Bytes{'a', 0x80, 0x18} : Bytes{};  // reference before the record; empty
            // Only LZ77 records change; an uncompressed kind 3 record stays as made.
            if (kind == 3 && lz && !record.empty()) record.back() = 0x05;  // a literal run cut short
            // total follows the planned sizes, capped at record_size, not what a damaged record
            // would decode to.
            total += std::min<std::size_t>(size, record_size);
            records.push_back(std::move(record));
        }
        // The length: all of it, part of it, to a record's end, or past it.
        std::uint64_t length = total;
        switch (rng() % 4) {
            // Case 0 ends up to three records before the total. Case 1 ends a full record one to
            // three records before the last. Case 2 goes past the records.
            case 0: length = total - rng() % std::min<std::size_t>(total, 3 * record_size); break;
            case 1: length = std::uint64_t{record_size} * (count - 1 - rng() % 3); break;
            case 2: length = total + 1 + rng() % record_size; break;
            default: break;
        }
        // The cap keeps the length within record_size × count, so that bound alone never rejects
        // it.
        length = std::min<std::uint64_t>(length, std::uint64_t{record_size} * count);
        PalmDb db = text_db(record0(lz ? 2 : 1, static_cast<std::uint32_t>(length), static_cast<std::uint16_t>(count),
                                    record_size == 4096 ? 0 : record_size),
                            records);
        db.add(bytes_of("an image record after the text"));
        Bytes file = db.build();
        // Every tenth file loses up to a quarter of its bytes from the end, putting the last
        // records outside it.
        if (t % 10 == 9) file.resize(file.size() - 1 - rng() % (file.size() / 4));  // the last records fall outside
        // Errors compare as text too, so the reader must report the same first failure, in record
        // order, as reading one record at a time.
        EXPECT_EQ(open_text(file), read_in_order(file));
    }
}

TEST(PalmDoc, PageStarts) {
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> line_feeds;
        std::vector<std::uint32_t> want;
    };
    // Pages hold at most 65536 bytes. A longer text breaks after the last line feed in [32768,
    // 65536) of the page, or at 65536 if that window has none. Line feeds at 33000 and 50000 start
    // the second page at 50001.
    const Case cases[] = {
        {"empty", 0, {}, {0}},
        {"exactly 65536 bytes", 65536, {}, {0}},
        {"65537 bytes without line feed", 65537, {}, {0, 65536}},
        {"line feed at 40000 of 70000", 70000, {40000}, {0, 40001}},
        {"the last line feed of the window counts", 70000, {33000, 50000}, {0, 50001}},
        {"line feed just before the window", 70000, {32767}, {0, 65536}},
        {"line feed first in the window", 70000, {32768}, {0, 32769}},
        {"line feed last in the window", 70000, {65535}, {0, 65536}},
        {"line feed just after the window", 70000, {65536}, {0, 65536}},
        {"three pages", 140000, {40000, 100000}, {0, 40001, 100001}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes text(k.size, 'x');
        for (auto at : k.line_feeds) text[at] = 0x0A;
        EXPECT_EQ(doc::palmdoc_page_starts(text), k.want);
    }
}

TEST(PalmDoc, Dates) {
    struct Case {
        std::uint32_t seconds;
        doc::DocDate want;
    };
    // Seconds count from 1904-01-01 00:00:00; a value of 0 alone gives the all-zero date.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {1904, 1, 1, 0, 0, 1}},
        {86400, {1904, 1, 2, 0, 0, 0}},
        {114377902, {1907, 8, 16, 19, 38, 22}},
        {0xFFFFFFFF, {2040, 2, 6, 6, 28, 15}},
    };
    for (const Case& k : cases) EXPECT_EQ(doc::palm_date(k.seconds), k.want) << k.seconds;
    // Against the standard library's calendar over random values.
    using namespace std::chrono;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        // Setting the low bit keeps s nonzero, away from the case that maps to the all-zero date.
        const std::uint32_t s = rng() | 1;
        // The expected date comes from the chrono calendar: the day by floor, and the time of day
        // from the remainder.
        const auto t = sys_days{year{1904} / 1 / 1} + seconds{s};
        const auto day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss hms{t - day};
        const doc::DocDate want{static_cast<std::uint16_t>(int(ymd.year())),  static_cast<std::uint8_t>(unsigned(ymd.month())),
                                static_cast<std::uint8_t>(unsigned(ymd.day())), static_cast<std::uint8_t>(hms.hours().count()),
                                static_cast<std::uint8_t>(hms.minutes().count()), static_cast<std::uint8_t>(hms.seconds().count())};
        ASSERT_EQ(doc::palm_date(s), want) << s;
    }
}

// The blocks of a PalmDoc text are slices of its decoded text.
TEST(PalmDoc, BlocksOfTheText) {
    Bytes text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>('a' + i % 23);
    // 5000 bytes split into a 4096-byte record and a 904-byte one.
    auto d = doc::classify_document(text_db(record0(1, 5000, 2, 4096), {Bytes(text.begin(), text.begin() + 4096),
                                                                        Bytes(text.begin() + 4096, text.end())})
                                        .build());
    ASSERT_TRUE(d);
    struct Case {
        std::uint32_t k, j;
        std::size_t from, to;
    };
    // Block j of group k starts at k × 32768 + j × 4096, so (0, 1) is the second record. A block
    // past the text succeeds and appends nothing.
    const Case cases[] = {{0, 0, 0, 4096}, {0, 1, 4096, 5000}, {0, 2, 0, 0}, {0, 8, 0, 0}, {1, 0, 0, 0}, {0xFFFFFFFF, 7, 0, 0}};
    for (const Case& k : cases) {
        Bytes out;
        ASSERT_TRUE(qr::read::inflate::decode_text_record(**d, k.k, k.j, out));
        EXPECT_EQ(out, Bytes(text.begin() + static_cast<std::ptrdiff_t>(k.from), text.begin() + static_cast<std::ptrdiff_t>(k.to)))
            << k.k << "/" << k.j;
    }
    Bytes out;
    ASSERT_TRUE(page::text_blocks(**d, 4000, 5000, out));
    EXPECT_EQ(out, Bytes(text.begin() + 4000, text.end()));
    // One byte past the 5000 bytes fails rather than returning a shorter range.
    auto past = page::text_blocks(**d, 4000, 5001, out);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().fmt(), "damaged file: text range past the end of the text");
}

void expect_whole_text(const doc::Document& d, const Bytes& want) {
    ASSERT_EQ(Bytes(d.palmdoc_text->begin(), d.palmdoc_text->end()), want);
    Bytes by_blocks, by_range;
    // Each group of eight 4096-byte blocks covers 32768 bytes. The loop asks for every block up to
    // the group holding the last byte, and blocks past the end add nothing.
    for (std::uint32_t k = 0; k * 32768u < want.size(); ++k) {
        for (std::uint32_t j = 0; j < 8; ++j) ASSERT_TRUE(qr::read::inflate::decode_text_record(d, k, j, by_blocks));
    }
    EXPECT_EQ(by_blocks, want);
    // The same text again, through text_blocks over the whole length.
    ASSERT_TRUE(page::text_blocks(d, 0, d.text_length, by_range));
    EXPECT_EQ(by_range, want);
}

TEST(PalmDoc, KeptFixture) {
    const std::filesystem::path dir = std::filesystem::path(QR_TESTDATA_DIR) / "palmdoc";
    auto d = doc::classify_document(read_all(dir / "txt2pdbdoc-big5-lz77.pdb"));
    ASSERT_TRUE(d) << d.error().fmt();
    expect_whole_text(**d, read_all(dir / "big5-sample.txt"));
    // The fixture's text fits one page, starting at 0.
    EXPECT_EQ(page::page_starts(**d).value(), std::vector<std::uint32_t>{0});
}

TEST(PalmDoc, CorpusSamples) {
    QR_CORPUS_OR_SKIP(dir, "palmdoc");
    struct Case {
        const char* file;
        const char* text;   // the expected text file, or null
        std::string error;  // the expected error otherwise
    };
    const Case cases[] = {
        {"libmobi-sample-textread.pdb", "libmobi-sample-textread.expected.txt", ""},
        {"txt2pdbdoc-libmobi-lz77.pdb", "libmobi-sample-textread.expected.txt", ""},
        {"txt2pdbdoc-libmobi-raw.pdb", "libmobi-sample-textread.expected.txt", ""},
        {"txt2pdbdoc-big5-lz77.pdb", "big5-sample.txt", ""},
        {"libmobi-sample-drm-v1.pdb", nullptr, "damaged file: PalmDoc back-reference before its record"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        auto d = doc::classify_document(read_all(dir / k.file));
        // A null text marks a file expected to fail with the given error.
        if (!k.text) {
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error().fmt(), k.error);
            continue;
        }
        ASSERT_TRUE(d) << d.error().fmt();
        const Bytes want = read_all(dir / k.text);
        expect_whole_text(**d, want);
        // Page starts read from the document must match those computed on the expected text.
        EXPECT_EQ(page::page_starts(**d).value(), doc::palmdoc_page_starts(want));
    }
    auto sample = doc::classify_document(read_all(dir / "libmobi-sample-textread.pdb"));
    ASSERT_TRUE(sample);
    // The sample's date is a case of the Dates table, 114377902 seconds.
    EXPECT_EQ((*sample)->date, (doc::DocDate{1907, 8, 16, 19, 38, 22}));
    EXPECT_EQ(page::page_starts(**sample).value().size(), 2u) << "95604 bytes make two pages";
}

}  // namespace
