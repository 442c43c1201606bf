/*
 * Builds the records of a Palm database: a header record 0, deflate-compressed text records,
 * property records with their directory, an optional message record, name records and two closing
 * records. `assemble` counts every record and checks the limits before any compression starts.
 * When a store is in use, each text and property record's store trace is replayed and compared
 * with the record's bytes before the record joins the list. `SectionTally` notes each section's
 * first record number and count as records are appended. Record 0 stays an empty placeholder until
 * the end, because its fields give the numbers where the other records landed.
 */
#include "zuvu.h"

#include "deflate/deflate.h"

#include <algorithm>

namespace zuvu {

namespace {

// One fixed label per step that can refuse.
constexpr std::string_view kLabelRecordZero = "record 0";
constexpr std::string_view kLabelCodePage = "code page";
constexpr std::string_view kLabelTextRecords = "text records";
constexpr std::string_view kLabelRecordList = "record list";
constexpr std::string_view kLabelPropertyRecords = "property records";

constexpr std::string_view kTextRecordZeroTrace = "the store trace of record 0 does not create record 0";
constexpr std::string_view kTextUtf16 =
    "code page 1015 (UTF-16) needs its text blocks byte-swapped before compression, which the text writer and its "
    "trace do not do";
constexpr std::string_view kTextTooLong =
    "a text of 4 GiB or more, which the 32-bit text length of record 0 cannot hold";
constexpr std::string_view kTooManyRecords = "more than 65535 records, which a Palm database cannot number";
constexpr std::string_view kTextTraceDisagrees =
    "the store trace of this writer does not create the records it emits, under their numbers and with their bytes";

constexpr std::uint8_t kKindText = 0x00;
constexpr std::size_t kTextHeadSize = 36;
constexpr std::size_t kBlocksPerRecord = vazir::BLOCKS_PER_TEXT_RECORD;
constexpr std::uint32_t kTextTraceSize = 0x4000;
constexpr std::size_t kSectionText = 0;
constexpr std::size_t kSectionNames = 16;

// Big-endian: the high byte goes first, at `at`.
void put_u16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The high half goes at `at` and the low half at `at + 2`, so 1 becomes 00 00 00 01.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    put_u16(b, at, v >> 16);
    put_u16(b, at + 2, v & 0xFFFF);
}

// Appends big-endian, the same byte order as `put_u16`.
void append_u16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Record numbers are 16-bit; check_limits refused a longer list before it was made.
std::uint16_t number_of(std::size_t index) { return static_cast<std::uint16_t>(index); }

// Both views are copied into owned strings for the error.
WriterError refuse(std::string_view label, std::string_view text) {
    return WriterError::refusal(std::string(label), std::string(text));
}

}  // namespace

// [SECTION] sections ------------------------------------------------------------

void SectionTally::append(std::vector<Bytes>& list, std::size_t section, std::vector<Bytes> records) {
    // An empty list leaves the entry as it was, so a section with no records keeps its default
    // first number.
    if (records.empty()) return;
    Entry& e = entries_.at(section);
    // `first` is set only by the first non-empty append; later appends just add to `count`, so one
    // section's records must be appended back to back for first..first+count to cover them.
    if (e.count == 0) e.first = number_of(list.size());
    e.count = static_cast<std::uint16_t>(e.count + records.size());
    for (Bytes& r : records) list.push_back(std::move(r));
}

// [SECTION] store checks ----------------------------------------------------------

Result<void> check_store_trace(Store& store, std::string_view label, const StoreTrace& trace,
                          std::span<const Bytes> emitted, std::uint16_t first) {
    // The replay yields the numbers of the records the trace created, in creation order.
    auto replayed = store.replay(trace);
    if (!replayed) return replayed.error();
    const std::vector<std::uint16_t>& created = replayed.value();
    if (created.size() != emitted.size()) return refuse(label, kTextTraceDisagrees);
    for (std::size_t k = 0; k < created.size(); ++k) {
        // The k-th created record must carry number `first + k`; for `first` 5 and two emitted
        // records, `created` must be exactly {5, 6}.
        if (std::uint32_t{created[k]} != std::uint32_t{first} + k) return refuse(label, kTextTraceDisagrees);
        if (store.read_record(created[k]) != emitted[k]) return refuse(label, kTextTraceDisagrees);
    }
    // This runs only after every check passes; a refusal returns before any created record is
    // forgotten.
    for (std::uint16_t n : created) store.forget(n);
    return {};
}

// [SECTION] text records ------------------------------------------------------------

TextRecord text_record(std::span<const std::uint8_t> text, bool with_trace) {
    // Splits the text into `deflate::kBlockSize` blocks, the last one possibly shorter; text
    // beyond `kBlocksPerRecord` blocks is left out, so callers pass at most that much.
    std::vector<std::span<const std::uint8_t>> blocks;
    for (std::size_t at = 0; at < text.size() && blocks.size() < kBlocksPerRecord; at += deflate::kBlockSize)
        blocks.push_back(text.subspan(at, std::min(deflate::kBlockSize, text.size() - at)));

    std::vector<deflate::Tokens> tokens;
    std::array<deflate::SymbolCounts, kBlocksPerRecord> counts{};
    deflate::SymbolCounts total;
    tokens.reserve(blocks.size());
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        tokens.push_back(deflate::find_matches(blocks[j], counts[j]));
        // The counts of all blocks are summed so one code table, built once, serves every block of
        // the record.
        for (std::size_t s = 0; s < deflate::kLitSymbols; ++s) total.lit[s] += counts[j].lit[s];
        for (std::size_t s = 0; s < deflate::kDistSymbols; ++s) total.dist[s] += counts[j].dist[s];
    }
    const deflate::Codes codes = deflate::codes_for(total);

    Bytes model = deflate::build_codes(codes).bytes;
    // The padding is measured from `kTextHeadSize`, where the model starts; its result is kept in
    // `head[26]`.
    const std::uint8_t model_pad = deflate::pad_words(model, kTextHeadSize);
    deflate::reverse_words(model);

    // Head layout: bytes 4..5 are 02 00, bytes 6..7 the head size in words, then from byte 8 the
    // block offsets in words, byte 26 the model pad and byte 27+j the flags of block j.
    Bytes head(kTextHeadSize, 0);
    head[4] = 0x02;
    head[5] = 0x00;
    put_u16(head, 6, kTextHeadSize / 4);
    head[26] = model_pad;

    // The coder is built lazily, so a record whose blocks are all stored never builds one.
    std::optional<deflate::BlockCoder> coder;  // made for the first block that is coded
    std::uint32_t offset = static_cast<std::uint32_t>(kTextHeadSize + model.size());
    std::vector<Bytes> kept;
    std::vector<std::uint32_t> kept_at;
    std::array<std::uint32_t, kBlocksPerRecord + 1> offsets{};
    offsets[0] = offset;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        // A block whose code would not be shorter is stored, and never coded.
        Bytes coded;
        std::uint8_t flags;
        // A block is coded only when its coded size is strictly smaller than its raw size; a
        // stored block gets 0x04 added to its pad value in the flags.
        if (deflate::coded_size(counts[j], codes) < blocks[j].size()) {
            if (!coder) coder.emplace(codes);
            coded = coder->encode(tokens[j]);
            flags = deflate::pad_words(coded, offset);
            deflate::reverse_words(coded);
        } else {
            coded.assign(blocks[j].begin(), blocks[j].end());
            flags = static_cast<std::uint8_t>(deflate::pad_words(coded, offset) + 0x04);
        }
        head[27 + j] = flags;
        kept_at.push_back(offset);
        offset += static_cast<std::uint32_t>(coded.size());
        kept.push_back(std::move(coded));
        // `offsets[j + 1]` is where block j ends; with 3 blocks, entries 0..3 are filled here and
        // the rest take the final end below.
        offsets[j + 1] = offset;
    }
    for (std::size_t j = blocks.size() + 1; j <= kBlocksPerRecord; ++j) offsets[j] = offset;
    // Offsets are written divided by 4, that is in words.
    for (std::size_t j = 0; j <= kBlocksPerRecord; ++j) put_u16(head, 8 + 2 * j, offsets[j] / 4);

    // The payload leaves out the first 4 head bytes; `frame_record` wraps it with the text kind.
    Bytes payload(head.begin() + 4, head.end());
    payload.reserve(offset - 4);
    payload.insert(payload.end(), model.begin(), model.end());
    // This copy must come before the trace is built, which moves the kept blocks out.
    for (const Bytes& k : kept) payload.insert(payload.end(), k.begin(), k.end());

    TextRecord out;
    out.bytes = deflate::frame_record(kKindText, payload);
    if (with_trace) {
        using store::TraceOp;
        StoreTrace& t = out.trace;
        // The trace creates a 0x4000-byte record, zeroes the head, writes the model and each block
        // at its offset, writes the head from byte 4, then seals it at the final length.
        t.push_back(TraceOp::create_open(kTextTraceSize, 0));
        t.push_back(TraceOp::zero(0, kTextHeadSize, 0));
        t.push_back(TraceOp::write(kTextHeadSize, model, 0));
        for (std::size_t j = 0; j < kept.size(); ++j) t.push_back(TraceOp::write(kept_at[j], std::move(kept[j]), 0));
        t.push_back(TraceOp::write(4, Bytes(head.begin() + 4, head.end()), 0));
        t.push_back(TraceOp::seal(offset, kKindText, 0));
        t.push_back(TraceOp::close(0));
    }
    return out;
}

// [SECTION] record 0 ------------------------------------------------------------------

Bytes record_zero(const RecordZero& f) {
    // A fixed 128-byte part; the header words and the section table are appended after it.
    Bytes b(128, 0);
    const std::uint8_t magic[12] = {0x00, 0x80, 0x03, 0x00, 0x03, 0x00, 'z', 'e', 'V', 'a', 'v', 'e'};
    std::copy(std::begin(magic), std::end(magic), b.begin());
    const docdate::DocDate d = docdate::unpack(f.date);
    put_u16(b, 12, d.year);
    b[14] = d.month;
    b[15] = d.day;
    b[16] = d.hour;
    b[17] = d.minute;
    b[18] = d.second;
    put_u32(b, 20, f.text_length);
    put_u16(b, 24, 8);
    put_u16(b, 26, vazir::TEXT_BLOCK_SIZE);
    // Page entries above 0xFFFF are clamped to 0xFFFF rather than wrapped.
    put_u16(b, 30, static_cast<std::uint32_t>(std::min<std::size_t>(f.page_entries, 0xFFFF)));
    put_u16(b, 32, f.first_closing);
    put_u16(b, 34, f.second_closing);

    // The fixed block of bytes 36..127 (zeros elsewhere); the reader takes
    // 56..57 = 00 01 as "home page: the first page".
    const std::uint8_t fixed_46[6] = {0x06, 0x15, 0xF0, 0x00, 0x01, 0x01};
    std::copy(std::begin(fixed_46), std::end(fixed_46), b.begin() + 46);
    // Writes 00 00 00 01 over 54..57, so 54..55 stay zero and 56..57 get the 00 01 noted above.
    put_u32(b, 54, 1);

    std::uint16_t flags = 0, charset = 0;
    // Selector 0 keeps flags and charset at 0; 1 sets only the charset; 2 and above also set flag
    // 0x0008.
    if (f.selector == 1) {
        charset = 2252;
    } else if (f.selector >= 2) {
        flags = 0x0008;
        charset = 106;
    }
    put_u16(b, 36, flags);
    put_u16(b, 58, charset);
    put_u16(b, 60, f.name_chunks);
    put_u16(b, 64, f.name_tables);

    // The tail holds 4, the directory, the two groups and the message numbers, the section count,
    // then every section's first number, then every section's count.
    append_u16(b, 4);
    append_u16(b, f.property_directory);
    append_u16(b, f.first_group);
    append_u16(b, f.second_group);
    append_u16(b, f.message);
    append_u16(b, SECTION_COUNT);
    for (std::size_t i = 0; i < SECTION_COUNT; ++i) append_u16(b, f.sections[i].first);
    for (std::size_t i = 0; i < SECTION_COUNT; ++i) append_u16(b, f.sections[i].count);
    return b;
}

// [SECTION] limits ------------------------------------------------------------------------

Result<void> check_limits(std::uint64_t text_length, std::uint64_t records) {
    // Either limit refuses with its own label before any record is built.
    if (text_length > 0xFFFFFFFFu) return refuse(kLabelTextRecords, kTextTooLong);
    if (records > kMaxRecords) return refuse(kLabelRecordList, kTooManyRecords);
    return {};
}

// [SECTION] assembly --------------------------------------------------------------------

Result<AssemblyResult> assemble(const WriterInput& input, const AssemblyOptions& options, std::uint64_t date,
                                std::vector<Bytes> name_tables, std::vector<Bytes> name_chunks) {
    // Everything the steps below append, counted before any is made, so a document
    // the format cannot hold costs no compression.
    const std::uint64_t text_records = (input.text.size() + kTextRecordSize - 1) / kTextRecordSize;
    // Counts 1 for record 0, the text records rounded up (2.5 record sizes of text give 3), one
    // per property, 1 for the directory, the optional message, the names and 2 closing records.
    const std::uint64_t records = 1 + text_records + input.properties.size() + 1 + (options.message_record ? 1 : 0) +
                                  name_chunks.size() + name_tables.size() + 2;
    if (auto limits = check_limits(input.text.size(), records); !limits) return limits.error();

    std::vector<Bytes> list;
    // The empty slot keeps record 0's number free, so every later record's number is its list
    // index.
    list.emplace_back();  // record 0, written last
    RecordZero head;
    head.date = date;
    head.selector = options.selector;
    head.page_entries = input.pages.size();
    // The cast cannot truncate once `check_limits` has passed.
    head.text_length = static_cast<std::uint32_t>(input.text.size());

    // Store and record 0.
    std::optional<Store> store;
    // Without a store, no trace is built and no record is checked.
    if (input.cell_layout || input.images || options.force_store) {
        store.emplace();
        auto created = store->replay(StoreTrace{store::TraceOp::create(kRecordZeroSize)});
        if (!created) return created.error();
        // The store's first creation must be number 0, matching record 0's reserved slot.
        if (created.value() != std::vector<std::uint16_t>{0}) return refuse(kLabelRecordZero, kTextRecordZeroTrace);
    }

    // Character set.
    if (options.charset == kCharsetUtf16) return refuse(kLabelCodePage, kTextUtf16);

    // Text records, each checked before it joins the list.
    const std::span<const std::uint8_t> text(input.text);
    for (std::size_t at = 0; at < text.size(); at += kTextRecordSize) {
        TextRecord r = text_record(text.subspan(at, std::min(kTextRecordSize, text.size() - at)), store.has_value());
        if (store) {
            // The hook runs before the check, so what is checked is the edited trace.
            if (options.edit_trace) options.edit_trace(r.trace);
            // The expected number is `list.size()`, the slot this record will take once appended.
            if (auto checked = check_store_trace(*store, kLabelTextRecords, r.trace, std::span(&r.bytes, 1),
                                                 number_of(list.size()));
                !checked)
                return checked.error();
        }
        std::vector<Bytes> one;
        one.push_back(std::move(r.bytes));
        // Text records are appended first and one after another, so section 0 stays contiguous.
        head.sections.append(list, kSectionText, std::move(one));
    }

    // Property records, in no section, each found through the directory. Link
    // entries would sort them by kind; a conversion has none yet.
    const std::uint32_t link_entries = 0;
    std::vector<DirectoryEntry> directory;
    for (const PropertyItem* item : order_properties(input.properties, link_entries != 0)) {
        PropertyRecord r = property_record(*item, store.has_value());
        const std::uint16_t number = number_of(list.size());
        if (store) {
            if (options.edit_trace) options.edit_trace(r.trace);
            if (auto checked =
                    check_store_trace(*store, kLabelPropertyRecords, r.trace, std::span(&r.bytes, 1), number);
                !checked)
                return checked.error();
        }
        // Each directory entry holds the record number, the item's kind and 1.
        directory.push_back({number, item->kind, 1});
        list.push_back(std::move(r.bytes));
    }

    // Property directory.
    head.property_directory = number_of(list.size());
    // The directory follows the last property record, and record 0 gives its number.
    list.push_back(property_directory(std::move(directory)));

    // Message-text record.
    if (options.message_record) {
        head.message = number_of(list.size());
        list.push_back(*options.message_record);
    }

    // Names: the chunks, then the tables, all in section 16.
    head.name_chunks = static_cast<std::uint16_t>(name_chunks.size());
    head.name_tables = static_cast<std::uint16_t>(name_tables.size());
    std::vector<Bytes> names = std::move(name_chunks);
    for (Bytes& r : name_tables) names.push_back(std::move(r));
    // Chunks and tables go in one append, so section 16 covers both as one run.
    head.sections.append(list, kSectionNames, std::move(names));

    // Closing records; the second is the bookmark record's place.
    const Bytes closing{0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    head.first_closing = number_of(list.size());
    list.push_back(closing);
    head.second_closing = number_of(list.size());
    list.push_back(closing);

    // Record 0 is written last, once every number it gives is known.
    list[0] = record_zero(head);
    AssemblyResult result;
    result.records = std::move(list);
    return result;
}

}  // namespace zuvu
