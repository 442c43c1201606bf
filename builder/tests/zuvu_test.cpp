// Document assembly: text records byte by byte (with zlib as a second
// decoder), the store checks, record 0 field by field, and the record list.
#include "zuvu/zuvu.h"

#include "deflate/deflate.h"
#include "palmdb.h"
#include "read/inflate.h"
#include "texts.h"
#include "zlib_oracle.h"

#include "zuvu/writer_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using zuvu::Bytes;
using store::TraceOp;

// Reads two bytes at `at` as a big-endian number: bytes 0x01 0x02 give 0x0102. The record fields
// checked below are all stored most significant byte first.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
// Joins two big-endian halves, so bytes 00 01 86 A0 give 0x000186A0, which is 100000.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{be16(b, at)} << 16 | be16(b, at + 2);
}

// Cuts the text into 4096-byte blocks, and only the last may be shorter. For example, 9000 bytes
// give blocks of 4096, 4096 and 808. An empty text gives no blocks at all.
std::vector<std::span<const std::uint8_t>> blocks_of(std::span<const std::uint8_t> text) {
    std::vector<std::span<const std::uint8_t>> out;
    for (std::size_t at = 0; at < text.size(); at += 4096) out.push_back(text.subspan(at, std::min<std::size_t>(4096, text.size() - at)));
    return out;
}

// The model and code of a record's text, made again from the pieces.
struct Pieces {
    std::vector<deflate::Tokens> tokens;
    deflate::Codes codes;
    deflate::Model model;
};
// Matches are found in each block on its own. Symbol counts are summed over all blocks of the
// record, so one code model serves every block. That is the model the record must carry.
Pieces pieces_of(std::span<const std::uint8_t> text) {
    Pieces p;
    for (auto b : blocks_of(text)) p.tokens.push_back(deflate::find_matches(b));
    p.codes = deflate::count_symbols(p.tokens);
    p.model = deflate::build_codes(p.codes);
    return p;
}

// The eight bytes expected in each of the two records that close the record list.
const Bytes kClosing{0, 8, 0, 0, 0, 0, 0, 0};

using writertest::failure_of;

// ---- text records ----------------------------------------------------------------

struct TextCase {
    std::string name;
    Bytes text;
};

// The sizes cover one byte, exactly one block, several blocks, and a short last block (2*4096+77
// leaves a 77-byte third block). They also cover 0x8000 bytes, which fill all eight block slots.
// Random bytes may not shrink under coding, which gives the stored branch a case to take.
std::vector<TextCase> text_cases() {
    return {
        {"one byte", {'Q'}},
        {"one block", testsupport::prose(4096)},
        {"three blocks", testsupport::html(3 * 4096)},
        {"partial last block", testsupport::cjk_utf8(2 * 4096 + 77)},
        {"eight blocks", testsupport::prose(0x8000, 9)},
        {"random", testsupport::random_bytes(0x8000)},
        {"random then prose", [] {
             // The text is 4101 random bytes followed by 9000 of prose, 13101 bytes in all. The
             // second block therefore starts with five random bytes, and there are four blocks.
             Bytes b = testsupport::random_bytes(4096 + 5);
             const Bytes p = testsupport::prose(9000);
             b.insert(b.end(), p.begin(), p.end());
             return b;
         }()},
        {"zeros", Bytes(5000, 0)},
    };
}

// The 36-byte head holds the model's end (in words) at 8, eight segment ends at 10..25, the model
// padding at 26 and eight block flags at 27..34. Each of these is checked against pieces rebuilt
// outside the writer.
TEST(TextRecord, HeadAndPiecesByteByByte) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        // `false` asks for the bytes alone; the trace variant is tested on its own below.
        const Bytes rec = zuvu::text_record(c.text, false).bytes;
        const auto blocks = blocks_of(c.text);
        const Pieces p = pieces_of(c.text);

        ASSERT_GE(rec.size(), 36u);
        EXPECT_EQ(rec[0], 0x04);
        EXPECT_EQ(rec[1], 0x00);
        // The check covers everything from offset 4 on, the same rule `writertest::framed`
        // applies.
        EXPECT_EQ(be16(rec, 2), deflate::record_check(std::span(rec).subspan(4)));
        EXPECT_EQ(rec[4], 0x02);
        EXPECT_EQ(rec[5], 0x00);
        EXPECT_EQ(be16(rec, 6), 9);
        EXPECT_EQ(rec[35], 0);

        // The model: padded for offset 36, stored as big-endian words.
        const std::size_t model_pad = rec[26];
        // The padding keeps the model ending on a word boundary. For example, a 50-byte model ends
        // at 86, takes 2 pad bytes, ends at 88, and field 8 holds 22.
        ASSERT_LE(model_pad, 3u);
        const std::size_t model_end = 36 + p.model.bytes.size() + model_pad;
        EXPECT_EQ(model_end % 4, 0u);
        EXPECT_EQ(std::size_t{be16(rec, 8)} * 4, model_end);
        // Word order is undone before comparing. Only the model's own bytes are compared, so the
        // pad bytes are not checked.
        const Bytes model = testsupport::unreverse_words(std::span(rec).subspan(36, model_end - 36));
        EXPECT_TRUE(std::equal(p.model.bytes.begin(), p.model.bytes.end(), model.begin()));

        // Segments follow the model back to back, each starting where the previous one ended.
        std::size_t at = model_end;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::size_t end = std::size_t{be16(rec, 10 + 2 * j)} * 4;
            const std::uint8_t flags = rec[27 + j];
            // A text with fewer than eight blocks still has eight slots. Each unused slot repeats
            // the previous end, which makes it empty, and its flags stay zero.
            if (j >= blocks.size()) {
                EXPECT_EQ(end, at) << "absent block " << j << " repeats the end";
                EXPECT_EQ(flags, 0) << j;
                continue;
            }
            ASSERT_GE(end, at);
            const auto seg = std::span(rec).subspan(at, end - at);
            // The low two flag bits give the padding. The bits above them say whether the block is
            // coded (0) or stored (0x04).
            const std::size_t pad = flags & 3u;
            const Bytes coded = deflate::encode_block(p.tokens[j], p.codes);
            // A block is expected coded only when its code is strictly shorter than the raw block.
            // On a tie, the raw bytes are stored as they are, with no word reversal.
            if (coded.size() < blocks[j].size()) {
                EXPECT_EQ(flags & 0xFCu, 0) << j;
                EXPECT_EQ(seg.size(), coded.size() + pad) << j;
                const Bytes words = testsupport::unreverse_words(seg);
                EXPECT_TRUE(std::equal(coded.begin(), coded.end(), words.begin())) << j;
            } else {
                EXPECT_EQ(flags & 0xFCu, 0x04) << j;
                ASSERT_EQ(seg.size(), blocks[j].size() + pad) << j;
                EXPECT_TRUE(std::equal(blocks[j].begin(), blocks[j].end(), seg.begin())) << "stored unreversed " << j;
            }
            EXPECT_EQ(end % 4, 0u);
            at = end;
        }
        // The last segment must end exactly at the record's end, leaving no trailing bytes.
        EXPECT_EQ(at, rec.size());

        // zlib acts as an independent decoder, given the model's bit count.
        const auto back = testsupport::zlib_decode_text_record(rec, p.model.bit_count);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.text);

        // And through the document reader's decoder.
        namespace inf = qr::read::inflate;
        // The reader always reports eight segments, even for one byte of text. Each segment
        // decodes in order into the one buffer, and together they must rebuild the whole input.
        const auto header = inf::parse_text_record(rec);
        ASSERT_TRUE(header.ok()) << header.error().fmt();
        EXPECT_EQ(header->segment_count, 8u);
        const auto decoder = inf::read_model(header->model);
        ASSERT_TRUE(decoder.ok()) << decoder.error().fmt();
        Bytes text;
        for (std::size_t i = 0; i < 8; ++i) {
            const auto done = inf::decode_segment(&decoder.value(), header.value(), i, text);
            ASSERT_TRUE(done.ok()) << i << ": " << done.error().fmt();
        }
        EXPECT_EQ(text, c.text);
    }
}

// Whole records of the compressor as it first landed, pinned by length and
// CRC-32 (zlib's): a faster search or coder must give every byte again. Decoders
// accept any parse and any complete code, so only this catches a change.
TEST(TextRecord, WholeRecordsStayTheSame) {
    // Makes 0x8000 bytes drawn from the first `letters` lowercase letters. Fewer letters give more
    // repetition for the coder to find.
    auto alphabet = [](std::uint32_t letters, std::uint64_t seed) {
        testsupport::Rng r(seed);
        Bytes b(0x8000);
        for (auto& x : b) x = static_cast<std::uint8_t>('a' + r.below(letters));
        return b;
    };
    // Makes 25000 bytes, which fit one record of seven blocks. The first blocks are all zeros.
    Bytes zeros_then_prose(5000, 0);
    const Bytes p = testsupport::prose(20000, 38);
    zeros_then_prose.insert(zeros_then_prose.end(), p.begin(), p.end());
    struct Case {
        std::string name;
        Bytes text;
        std::size_t size;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"prose", testsupport::prose(0x8000, 31), 12456, 0xdba3f175},
        {"html", testsupport::html(0x8000, 32), 12352, 0x6c5b64eb},
        {"cjk", testsupport::cjk_utf8(0x8000, 33), 20304, 0x7252d596},
        {"utf16", testsupport::utf16(0x8000, true, 34), 13248, 0xfcd76bfd},
        {"alphabet4", alphabet(4, 35), 10640, 0x1a7cb448},
        {"alphabet2", alphabet(2, 36), 5688, 0x9d6bdabb},
        {"random", testsupport::random_bytes(0x8000, 37), 32840, 0xea5adb34},
        {"zeros then prose", zeros_then_prose, 7788, 0xeaac53c3},
    };
    // `~crc_update(0xFFFFFFFF, ...)` is the usual CRC-32, with its starting value and final
    // inversion. Both the length and the CRC must match the pinned values.
    for (const Case& c : cases) {
        const Bytes rec = zuvu::text_record(c.text, false).bytes;
        EXPECT_EQ(rec.size(), c.size) << c.name;
        EXPECT_EQ(~vazir::crc_update(0xFFFFFFFFu, rec), c.crc) << c.name;
    }
}

// Flags 0x07 mean stored (0x04) with three pad bytes. The segment is 'Q' followed by three pad
// bytes, which are pinned exactly and are not zeros.
TEST(TextRecord, OneByteIsStoredWithFixedPadding) {
    const Bytes rec = zuvu::text_record(Bytes{'Q'}, false).bytes;
    EXPECT_EQ(rec[27], 0x07);
    // The single segment starts where the model ends.
    const std::size_t at = std::size_t{be16(rec, 8)} * 4;
    EXPECT_EQ(Bytes(rec.begin() + static_cast<std::ptrdiff_t>(at), rec.end()), (Bytes{'Q', 0x83, 0x54, 0xCD}));
}

// With a trace requested, the first operation opens a record of size 0x4000. Checking it replays
// the trace into a store, compares the result, and then forgets the record, so reading it
// afterwards throws.
TEST(TextRecord, TraceReplaysToTheSameRecord) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        const zuvu::TextRecord r = zuvu::text_record(c.text, true);
        ASSERT_FALSE(r.trace.empty());
        EXPECT_EQ(r.trace.front().kind, TraceOp::Kind::CreateOpen);
        EXPECT_EQ(r.trace.front().size, 0x4000u);
        store::Store s;
        // A 212-byte record 0 goes in first, so the text record's create gets number 1, the
        // `first` passed to the check.
        ASSERT_TRUE(s.replay({TraceOp::create(212)}).ok());
        const auto checked = zuvu::check_store_trace(s, "text records", r.trace, std::span(&r.bytes, 1), 1);
        EXPECT_TRUE(checked.ok());
        EXPECT_TRUE(s.record(1).forgotten);
        EXPECT_THROW((void)s.read_record(1), store::ProgramError);
    }
}

// ---- store checks ------------------------------------------------------------------

TEST(CheckStoreTrace, Outcomes) {
    // This must match the check's refusal text exactly, since errors are compared whole.
    const std::string disagree =
        "the store trace of this writer does not create the records it emits, under their numbers and with their bytes";
    const Bytes a = deflate::frame_record(2, Bytes{1, 2, 3});
    const Bytes b = deflate::frame_record(2, Bytes{4, 5});
    // The trace opens a record and writes the payload at offset 4, after the head. It then seals
    // at the full record length with the kind byte and closes. No operation writes the head bytes,
    // yet the agreeing case expects the replay to give the framed record in full.
    auto record_trace = [](const Bytes& rec, std::uint8_t slot) {
        store::StoreTrace t{TraceOp::create_open(4, slot),
                            TraceOp::write(4, Bytes(rec.begin() + 4, rec.end()), slot),
                            TraceOp::seal(static_cast<std::uint32_t>(rec.size()), rec[1], slot), TraceOp::close(slot)};
        return t;
    };
    // The traces for `a` (slot 0) and `b` (slot 1) run one after the other. Over five existing
    // records, they create numbers 5 and 6.
    store::StoreTrace both = record_trace(a, 0);
    for (auto& op : record_trace(b, 1)) both.push_back(op);

    struct Case {
        std::string name;
        store::StoreTrace trace;
        std::vector<Bytes> emitted;
        std::uint16_t first;
        std::optional<store::WriterError> expected;
    };
    // Each wrong case differs from the agreeing one in a single way: the first number, one payload
    // byte, or one record too few or too many. The last case replays badly, and its status comes
    // back unchanged rather than turned into a refusal.
    const Case cases[] = {
        {"agrees", both, {a, b}, 5, std::nullopt},
        {"created 5 and 6, emitted for 6 and 7", both, {a, b}, 6, store::WriterError::refusal("step", disagree)},
        {"one byte differs", both, {a, deflate::frame_record(2, Bytes{4, 6})}, 5,
         store::WriterError::refusal("step", disagree)},
        {"one record too few", both, {a}, 5, store::WriterError::refusal("step", disagree)},
        {"one record too many", record_trace(a, 0), {a, b}, 5, store::WriterError::refusal("step", disagree)},
        {"replay fails", {TraceOp::create_open(0, 0), TraceOp::write(1, {1}, 0)}, {a}, 5,
         store::WriterError::status(0x8007000b)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store::Store s;
        // Five records exist before the replay, so created records are numbered from 5.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.create(0).ok());
        const auto got = zuvu::check_store_trace(s, "step", c.trace, c.emitted, c.first);
        EXPECT_EQ(failure_of(got), c.expected);
        // Checked records are forgotten; a refused check keeps them readable.
        for (std::uint16_t n = 5; n < s.record_count(); ++n) {
            EXPECT_EQ(s.record(n).forgotten, !c.expected.has_value()) << n;
            if (c.expected && c.expected->is_refusal()) {
                EXPECT_NO_THROW((void)s.read_record(n));
            }
        }
    }
}

// Once the store holds `kMaxRecords`, the trace's create cannot get a number. The store's status
// is returned, and the record count shows nothing was added.
TEST(CheckStoreTrace, FullStoreGivesItsStatus) {
    store::Store s;
    for (std::uint32_t i = 0; i < store::kMaxRecords; ++i) ASSERT_TRUE(s.create(0).ok());
    const zuvu::TextRecord r = zuvu::text_record(testsupport::prose(100), true);
    EXPECT_EQ(failure_of(zuvu::check_store_trace(s, "text records", r.trace, std::span(&r.bytes, 1), 0xffff)),
              store::WriterError::status(0x86010008));
    EXPECT_EQ(s.record_count(), store::kMaxRecords);
}

// ---- record 0 ------------------------------------------------------------------------

TEST(RecordZero, EveryFieldAtItsOffset) {
    // Every field gets a distinct value, so a field written at the wrong offset shows up in the
    // comparison.
    zuvu::RecordZero f;
    f.date = docdate::pack({2026, 12, 14, 9, 5, 59});
    f.text_length = 0x01020304;
    f.page_entries = 3;
    f.first_closing = 0x0105;
    f.second_closing = 0x0106;
    f.property_directory = 0x0A0B;
    f.first_group = 0x0C0D;
    f.second_group = 0x0E0F;
    f.message = 0x1011;
    f.name_chunks = 0x0002;
    f.name_tables = 0x0003;
    f.selector = 2;
    // The list starts with record 0, so sections take the numbers after it: section 0 gets 1..4,
    // section 16 gets 5..9 and section 17 gets 10. The empty append moves nothing.
    std::vector<Bytes> list(1);
    f.sections.append(list, 0, std::vector<Bytes>(4));
    f.sections.append(list, 16, std::vector<Bytes>(5));
    f.sections.append(list, 0, {});  // an empty append changes nothing
    f.sections.append(list, 17, std::vector<Bytes>(1));

    using namespace testsupport;
    // The expected record is laid out by offset. The date is at 12..19, the text length at 20,
    // page entries at 30, the closing records at 32 and 34, and flags at 36. The charset is at 58,
    // and the chunk and table counts are at 60 and 64. The property directory, groups and message
    // sit at 130..136, and 18 is at 138. After that come 18 first numbers from 140 and 18 counts
    // from 176.
    Bytes want;
    put_bytes(want, Bytes{0x00, 0x80, 0x03, 0x00, 0x03, 0x00});
    put_bytes(want, "zeVave");
    put_u16(want, 2026);
    put_bytes(want, Bytes{12, 14, 9, 5, 59, 0});
    put_u32(want, 0x01020304);
    put_u16(want, 8);
    put_u16(want, 4096);
    put_u16(want, 0);
    put_u16(want, 3);
    put_u16(want, 0x0105);
    put_u16(want, 0x0106);
    put_u16(want, 0x0008);  // 36: UTF-8 text
    put_bytes(want, Bytes(8, 0));
    put_bytes(want, Bytes{0x06, 0x15, 0xF0, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 1});  // 46..57, home page 1
    put_u16(want, 106);
    put_u16(want, 2);
    put_u16(want, 0);
    put_u16(want, 3);
    put_bytes(want, Bytes(62, 0));
    for (std::uint16_t v : {4, 0x0A0B, 0x0C0D, 0x0E0F, 0x1011, 18}) put_u16(want, v);
    // These give each section's first record number: 1, 5 and 10, the numbers `append` gave out
    // above.
    for (std::size_t i = 0; i < 18; ++i) put_u16(want, i == 0 ? 1 : i == 16 ? 5 : i == 17 ? 10 : 0);
    // These give each section's record count, 4, 5 and 1, matching the appends.
    for (std::size_t i = 0; i < 18; ++i) put_u16(want, i == 0 ? 4 : i == 16 ? 5 : i == 17 ? 1 : 0);
    ASSERT_EQ(want.size(), 212u);
    EXPECT_EQ(zuvu::record_zero(f), want);
}

// Selector 0 gives flags 0 and charset 0, and selector 1 gives charset 2252. Selector 2 and
// anything larger, up to 255, give flags 8 and charset 106. Page counts above 0xFFFF are stored as
// 0xFFFF, so 70000 gives 0xFFFF.
TEST(RecordZero, SelectorAndPageCountClamp) {
    struct Case {
        std::uint8_t selector;
        std::uint16_t flags, charset;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 2252}, Case{2, 8, 106}, Case{3, 8, 106}, Case{255, 8, 106}}) {
        zuvu::RecordZero f;
        f.selector = c.selector;
        const Bytes r = zuvu::record_zero(f);
        EXPECT_EQ(be16(r, 36), c.flags) << int{c.selector};
        EXPECT_EQ(be16(r, 58), c.charset) << int{c.selector};
    }
    for (auto [pages, field] : {std::pair<std::size_t, std::uint16_t>{0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF}, {70000, 0xFFFF}}) {
        zuvu::RecordZero f;
        f.page_entries = pages;
        EXPECT_EQ(be16(zuvu::record_zero(f), 30), field) << pages;
    }
}

// `pack` puts the year in bits 0..15, then month, day, hour, minute and second one byte each, up
// to bit 55. For example, 2026-12-14 09:05:59 gives 0x07EA, 0x0C, 0x0E, 0x09, 0x05 and 0x3B, which
// is 0x003B05090E0C07EA.
TEST(DocDate, PackAndUnpack) {
    struct Case {
        docdate::DocDate date;
        std::uint64_t packed;
    };
    const Case cases[] = {
        {{2026, 12, 14, 9, 5, 59}, 0x003B05090E0C07EAull},
        {{0, 0, 0, 0, 0, 0}, 0},
        {{0xFFFF, 255, 255, 255, 255, 255}, 0x00FFFFFFFFFFFFFFull},
        {{1970, 1, 1, 0, 0, 0}, 0x00000000010107B2ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(docdate::pack(c.date), c.packed);
        EXPECT_EQ(docdate::unpack(c.packed), c.date);
    }
    EXPECT_EQ(docdate::unpack(0xFF00000000000000ull), docdate::DocDate{});  // bits 56-63 are not the date
}

// ---- assembly ------------------------------------------------------------------------

zuvu::WriterInput input_of(Bytes text) {
    zuvu::WriterInput in;
    in.text = std::move(text);
    in.pages.push_back({0, 1});
    return in;
}

// Uses a fixed date and requires success with no warnings and no link entries. On failure it
// returns an empty list, so the caller's size checks fail as well.
std::vector<Bytes> assemble_ok(const zuvu::WriterInput& in, const zuvu::AssemblyOptions& opt,
                               std::vector<Bytes> tables = {}, std::vector<Bytes> chunks = {}) {
    auto r = zuvu::assemble(in, opt, docdate::pack({2026, 1, 2, 3, 4, 5}), std::move(tables), std::move(chunks));
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return {};
    EXPECT_TRUE(r.value().warnings.empty());
    EXPECT_EQ(r.value().link_entries, 0u);
    return std::move(r.value().records);
}

// `text_records` rounds up per 0x8000 bytes, giving 0, 1, 1, 1, 2 and 4 for these lengths. At
// 100000 bytes there are 11 records: 0, text 1..4, classes 5..6, page start 7, property directory
// 8, and closings 9 and 10.
TEST(Assemble, RecordListAndSectionsForTextLengths) {
    for (std::size_t len : {0u, 1u, 4096u, 0x8000u, 0x8001u, 100000u}) {
        SCOPED_TRACE(len);
        const zuvu::WriterInput in = input_of(testsupport::prose(len, len));
        const std::size_t text_records = (len + 0x7FFF) / 0x8000;
        const std::vector<Bytes> recs = assemble_ok(in, {});
        // The text, the page-state classes, the page start, an empty property directory.
        ASSERT_EQ(recs.size(), 1 + text_records + 2 + 1 + 1 + 2);
        const Bytes& r0 = recs[0];
        EXPECT_EQ(be16(r0, 130), 4 + text_records);
        EXPECT_EQ(recs[4 + text_records], zuvu::property_directory({}));
        ASSERT_EQ(r0.size(), 212u);
        EXPECT_EQ(be32(r0, 20), len);
        EXPECT_EQ(be16(r0, 30), 1);
        EXPECT_EQ(be16(r0, 32), recs.size() - 2);
        EXPECT_EQ(be16(r0, 34), recs.size() - 1);
        EXPECT_EQ(recs[recs.size() - 2], kClosing);
        EXPECT_EQ(recs.back(), kClosing);
        // With no text, section 0's first number is 0 rather than 1.
        EXPECT_EQ(be16(r0, 140), text_records ? 1 : 0);
        EXPECT_EQ(be16(r0, 176), text_records);
        EXPECT_EQ(be16(r0, 140 + 2 * 13), 1 + text_records);
        EXPECT_EQ(be16(r0, 176 + 2 * 13), 2);
        EXPECT_EQ(be16(r0, 140 + 2 * 1), 3 + text_records);
        EXPECT_EQ(be16(r0, 176 + 2 * 1), 1);
        for (std::size_t i = 2; i < 18; ++i) {
            if (i == 13) continue;
            EXPECT_EQ(be16(r0, 140 + 2 * i), 0) << "section " << i;
            EXPECT_EQ(be16(r0, 176 + 2 * i), 0) << "section " << i;
        }
        for (std::size_t k = 0; k < text_records; ++k) {
            const Bytes& rec = recs[1 + k];
            // Each text record covers its own 0x8000-byte slice and must equal a record made from
            // that slice alone, so no record depends on the text before it.
            const auto part = std::span(in.text).subspan(k * 0x8000, std::min<std::size_t>(0x8000, len - k * 0x8000));
            EXPECT_EQ(rec, zuvu::text_record(part, false).bytes);
            const auto back = testsupport::zlib_decode_text_record(rec, pieces_of(part).model.bit_count);
            ASSERT_TRUE(back.has_value()) << k;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), back->begin(), back->end())) << k;
        }
        // The last text record of 0x8001 bytes holds one block of one byte.
        if (len == 0x8001) {
            // The second record holds the single byte past 0x8000. It is stored with three pad
            // bytes, as in the one-byte test.
            EXPECT_EQ(recs[2][27], 0x07);
        }
    }
}

// Store mode is reached through `force_store`, or through an image entry even when that entry made
// no records. Either way, the records must match the plain run byte for byte.
TEST(Assemble, StoreModeGivesTheSameRecords) {
    const Bytes text = testsupport::html(3 * 0x8000 + 1234);
    zuvu::WriterInput plain = input_of(text);
    // An image encoder that made no records still puts the assembly in store mode.
    zuvu::WriterInput with_images = input_of(text);
    with_images.images.emplace();
    with_images.images->first = 5;
    zuvu::AssemblyOptions forced;
    forced.force_store = true;

    const auto base = assemble_ok(plain, {});
    EXPECT_EQ(assemble_ok(plain, forced), base);
    EXPECT_EQ(assemble_ok(with_images, {}), base);
}

TEST(Assemble, MessageAndNameRecords) {
    zuvu::AssemblyOptions opt;
    opt.message_record = deflate::frame_record(0x0b, Bytes{'m'});
    const Bytes t1 = deflate::frame_record(0x10, Bytes{1});
    const Bytes t2 = deflate::frame_record(0x10, Bytes{2});
    const Bytes c1 = deflate::frame_record(0x0f, Bytes{3});
    // The 40000 bytes take two text records. Message 7, chunk 8 and tables 9..10 follow the
    // property directory at 6. Section 16 starts at 8 and counts the chunk and both tables.
    const auto recs = assemble_ok(input_of(testsupport::prose(40000)), opt, {t1, t2}, {c1});
    // 0, two text records, two page-state class records, the page start, the
    // property directory, message, chunk, two tables, two closing records.
    ASSERT_EQ(recs.size(), 13u);
    const Bytes& r0 = recs[0];
    EXPECT_EQ(be16(r0, 130), 6);
    EXPECT_EQ(recs[7], *opt.message_record);
    EXPECT_EQ(be16(r0, 136), 7);
    EXPECT_EQ(recs[8], c1);
    EXPECT_EQ(recs[9], t1);
    EXPECT_EQ(recs[10], t2);
    EXPECT_EQ(be16(r0, 140 + 2 * 16), 8);
    EXPECT_EQ(be16(r0, 176 + 2 * 16), 3);
    EXPECT_EQ(be16(r0, 60), 1);
    EXPECT_EQ(be16(r0, 64), 2);
    EXPECT_EQ(be16(r0, 32), 11);
    EXPECT_EQ(be16(r0, 34), 12);

    // Without them the fields stay 0.
    const auto plain = assemble_ok(input_of(testsupport::prose(10)), {});
    // These offsets hold the chunk count, the table count, both groups and the message. All of
    // them stay 0 when no name or message records are given.
    for (std::size_t at : {60u, 64u, 132u, 134u, 136u}) EXPECT_EQ(be16(plain[0], at), 0) << at;
}

TEST(Assemble, FailuresReturnTheErrorAlone) {
    const std::string utf16 =
        "code page 1015 (UTF-16) needs its text blocks byte-swapped before compression, which the text writer and its "
        "trace do not do";
    // Code page 1015 is refused in both modes with the same error, and no records come back.
    for (bool store_mode : {false, true}) {
        zuvu::AssemblyOptions opt;
        opt.charset = 1015;
        opt.force_store = store_mode;
        const auto r = zuvu::assemble(input_of(testsupport::utf16(5000, false)), opt, 0, {}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), store::WriterError::refusal("code page", utf16));
    }
    // Both UTF-16 byte orders the converter does write go through.
    for (std::uint32_t charset : {1013u, 1014u}) {
        zuvu::AssemblyOptions opt;
        opt.charset = charset;
        // 5000 bytes need one text record, so eight records in all: 0, text, two classes, page
        // start, property directory and two closings.
        EXPECT_EQ(assemble_ok(input_of(testsupport::utf16(5000, charset == 1013)), opt).size(), 8u);
    }
}

// In store mode every text record is checked against its trace: a trace that
// disagrees, or one that fails to replay, fails the whole assembly.
TEST(Assemble, StoreModeRefusesATraceThatDisagrees) {
    const std::string disagree =
        "the store trace of this writer does not create the records it emits, under their numbers and with their bytes";
    struct Case {
        std::string name;
        std::function<void(store::StoreTrace&)> edit;
        store::WriterError expected;
    };
    const Case cases[] = {
        {"a written byte changed",
         [](store::StoreTrace& t) {
             for (auto& op : t)
                 if (op.kind == TraceOp::Kind::Write && !op.bytes.empty()) op.bytes.back() ^= 1;
         },
         store::WriterError::refusal("text records", disagree)},
        {"never closed",
         [](store::StoreTrace& t) {
             // A trailing operation is dropped only when it is a close. Otherwise the trace is
             // left as it is.
             if (!t.empty() && t.back().kind == TraceOp::Kind::Close) t.pop_back();
         },
         store::WriterError::status(0x80000000)},
        {"written past its length",
         [](store::StoreTrace& t) { t.insert(t.end() - 1, TraceOp::write(0x100000, {1}, 0)); },
         store::WriterError::status(0x8007000b)},
    };
    // `edit_trace` changes the trace before the check. A changed byte gives a refusal. A missing
    // close, or a write far past the record, gives the store's status instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuvu::AssemblyOptions opt;
        opt.force_store = true;
        opt.edit_trace = c.edit;
        const auto r = zuvu::assemble(input_of(testsupport::prose(5000)), opt, 0, {}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.expected);
    }
    // Without a store no trace is made, so nothing is there to edit.
    zuvu::AssemblyOptions plain;
    plain.edit_trace = cases[0].edit;
    // Without store mode the same edit has nothing to change, and the assembly succeeds.
    EXPECT_TRUE(zuvu::assemble(input_of(testsupport::prose(5000)), plain, 0, {}, {}).ok());
}

// A Palm database numbers at most 65535 records, and record 0 holds a 32-bit text
// length. The record boundary is reached with small name records; the text one
// through the limit check the assembly makes first.
TEST(Assemble, RefusesWhatTheContainerCannotNumber) {
    const std::string too_many = "more than 65535 records, which a Palm database cannot number";
    struct Case {
        std::size_t text;
        bool message;
        std::size_t names;
        bool fits;
    };
    // The fixed records number seven without text or message, so 0xFFFF-7 names reach exactly
    // 65535. A text record and a message add two more, which is why those cases use 0xFFFF-9.
    const Case cases[] = {
        // record 0, the page-state classes and the page start, the property
        // directory, the names, two closing records
        {0, false, 0xFFFF - 7, true},
        {0, false, 0xFFFF - 6, false},
        {1, true, 0xFFFF - 9, true},    // and one text record and the message
        {1, true, 0xFFFF - 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        zuvu::AssemblyOptions opt;
        if (c.message) opt.message_record = deflate::frame_record(0x0b, Bytes{'m'});
        // Tables take the larger half of the names and chunks the rest: 65529 names give 32765
        // tables and 32764 chunks. Each name record is only its two kind bytes.
        std::vector<Bytes> tables(c.names - c.names / 2, Bytes{0x04, 0x10}), chunks(c.names / 2, Bytes{0x04, 0x0f});
        const auto r = zuvu::assemble(input_of(testsupport::prose(c.text)), opt, 0, std::move(tables), std::move(chunks));
        ASSERT_EQ(r.ok(), c.fits);
        if (c.fits) {
            // With exactly 0xFFFF records, the last number is 0xFFFE. It is stored at offset 34,
            // and the name section counts every name.
            ASSERT_EQ(r.value().records.size(), 0xFFFFu);
            const Bytes& r0 = r.value().records[0];
            EXPECT_EQ(be16(r0, 34), 0xFFFE) << "the last record's number";
            EXPECT_EQ(be16(r0, 176 + 2 * 16), c.names) << "the name section's count";
        } else {
            EXPECT_EQ(r.error(), store::WriterError::refusal("record list", too_many));
        }
    }

    const std::string too_long = "a text of 4 GiB or more, which the 32-bit text length of record 0 cannot hold";
    // `check_limits` takes the text length and the record count. 0xFFFFFFFF bytes and 0xFFFF
    // records still pass, while one more of either is refused with its own label.
    EXPECT_EQ(failure_of(zuvu::check_limits(0xFFFFFFFF, 3)), std::nullopt);
    EXPECT_EQ(failure_of(zuvu::check_limits(0x100000000, 3)), store::WriterError::refusal("text records", too_long));
    EXPECT_EQ(failure_of(zuvu::check_limits(0, 0xFFFF)), std::nullopt);
    EXPECT_EQ(failure_of(zuvu::check_limits(0, 0x10000)), store::WriterError::refusal("record list", too_many));
}

}  // namespace
