/*
 * Builds a document's ordered record list from the converter's collected state. Record 0 is
 * reserved at index 0 and written last, once every other record's number is known. assemble first
 * counts every record it will append and passes that total to check_limits. It then appends the
 * records in a fixed order, and SectionTally notes each section's first record number and count.
 * When there are cell layouts or images, or when force_store is set, an Assembly holds a Store,
 * and check_store_trace replays each step's trace to check that step's records against it before
 * they join the list.
 */
#include "zuvu/zuvu.h"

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
constexpr std::string_view kLabelImageRecords = "image records";
constexpr std::string_view kLabelPageStates = "page-state classes";
constexpr std::string_view kLabelPositions = "position tables";
constexpr std::string_view kLabelGroups = "paragraph groups";
constexpr std::string_view kLabelMaps = "map tables";
constexpr std::string_view kLabelSection4 = "section 4 tables";
constexpr std::string_view kLabelLinks = "link table";
constexpr std::string_view kLabelCellTables = "cell tables";

// Each refusal text is passed to refuse together with the label of the step that found the
// condition.
constexpr std::string_view kTextImageNumber = "the first image record is not numbered right after the text records";
constexpr std::string_view kTextGroupsNumber = "the number of the paragraphs' 04 03 record is not the count of the store";
constexpr std::string_view kTextStoreBehind =
    "the store does not hold every record written before the 04 09 records";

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
// The first 4 bytes of the head are the frame that frame_record adds, which is why the payload and
// the trace both start at byte 4; text_record fills bytes 4..35.
constexpr std::size_t kTextHeadSize = 36;
constexpr std::size_t kBlocksPerRecord = vazir::BLOCKS_PER_TEXT_RECORD;
// The size the trace opens a text record with; the seal op afterwards gives the record its real
// length.
constexpr std::uint32_t kTextTraceSize = 0x4000;
// These are indices into record 0's section table. SectionTally reads them with .at, so an index
// of SECTION_COUNT or more throws std::out_of_range.
constexpr std::size_t kSectionText = 0;
constexpr std::size_t kSectionPages = 1;
constexpr std::size_t kSectionTextRuns = 2;
constexpr std::size_t kSectionParagraphRuns = 3;
constexpr std::size_t kSection4 = 4;
constexpr std::size_t kSectionLinks = 5;
constexpr std::size_t kSectionMerged = 6;
constexpr std::size_t kSectionPre = 7;
constexpr std::size_t kSectionTableClasses = 11;
constexpr std::size_t kSectionGroupClasses = 12;
constexpr std::size_t kSectionPageStates = 13;
constexpr std::size_t kSectionNames = 16;
constexpr std::size_t kSectionMaps = 17;

constexpr std::uint8_t kTableKindPages = 4;
constexpr std::uint8_t kTableKindTextRuns = 0;
constexpr std::uint8_t kTableKindParagraphRuns = 1;
constexpr std::uint8_t kLinkSubKind = 1;
constexpr std::uint8_t kPageStateClass = 2;
constexpr std::uint8_t kDirectoryImageTable = 9;
constexpr std::uint8_t kDirectoryInstances = 0x0B;

// Writes the low 16 bits of v at `at`, high byte first, into bytes that must already exist. For
// example, v=0x1234 gives 12 34. Higher bits are dropped.
void put_u16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Writes the high half first. For example, 0x00012345 gives 00 01 23 45.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    put_u16(b, at, v >> 16);
    put_u16(b, at + 2, v & 0xFFFF);
}

// Grows the buffer, unlike put_u16. record_zero uses it to extend record 0 past its fixed 128
// bytes.
void append_u16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Record numbers are 16-bit; check_limits refused a longer list before it was made.
std::uint16_t number_of(std::size_t index) { return static_cast<std::uint16_t>(index); }

WriterError refuse(std::string_view label, std::string_view text) {
    return WriterError::refusal(std::string(label), std::string(text));
}

}  // namespace

// [SECTION] sections ------------------------------------------------------------

void SectionTally::append(std::vector<Bytes>& list, std::size_t section, std::vector<Bytes> records) {
    // An empty list leaves the entry alone, so a section that gets no records stays at first 0,
    // count 0.
    if (records.empty()) return;
    Entry& e = entries_.at(section);
    // first is set only by the section's first non-empty append; later appends only add to count.
    // For example, a list of 5 records plus 3 gives first 5, count 3, and 2 more later give count
    // 5. A section's records are therefore read as one run starting at first.
    if (e.count == 0) e.first = number_of(list.size());
    e.count = static_cast<std::uint16_t>(e.count + records.size());
    for (Bytes& r : records) list.push_back(std::move(r));
}

// [SECTION] store checks ----------------------------------------------------------

Result<void> check_store_trace(Store& store, std::string_view label, const StoreTrace& trace,
                          std::span<const Bytes> emitted, std::uint16_t first) {
    // The replay yields the numbers of the records the trace created, in creation order.
    auto replayed = store.replay(trace);
    // A failed replay is passed on as its own error, not as a refusal under `label`.
    if (!replayed) return replayed.error();
    const std::vector<std::uint16_t>& created = replayed.value();
    if (created.size() != emitted.size()) return refuse(label, kTextTraceDisagrees);
    for (std::size_t k = 0; k < created.size(); ++k) {
        // Both sides are widened to 32 bits so that first + k cannot wrap at 16. With first=10,
        // the created numbers must be exactly 10, 11, 12 and so on.
        if (std::uint32_t{created[k]} != std::uint32_t{first} + k) return refuse(label, kTextTraceDisagrees);
        if (store.read_record(created[k]) != emitted[k]) return refuse(label, kTextTraceDisagrees);
    }
    for (std::uint16_t n : created) store.forget(n);
    return {};
}

// [SECTION] text records ------------------------------------------------------------

TextRecord text_record(std::span<const std::uint8_t> text, bool with_trace) {
    // Splits the slice into blocks of deflate::kBlockSize bytes, stopping at kBlocksPerRecord
    // blocks; only the last block may be shorter. With block size B, a slice of 2B+1 bytes gives
    // blocks of B, B and 1 bytes.
    std::vector<std::span<const std::uint8_t>> blocks;
    for (std::size_t at = 0; at < text.size() && blocks.size() < kBlocksPerRecord; at += deflate::kBlockSize)
        blocks.push_back(text.subspan(at, std::min(deflate::kBlockSize, text.size() - at)));

    std::vector<deflate::Tokens> tokens;
    std::array<deflate::SymbolCounts, kBlocksPerRecord> counts{};
    deflate::SymbolCounts total;
    tokens.reserve(blocks.size());
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        tokens.push_back(deflate::find_matches(blocks[j], counts[j]));
        // Every block's counts are summed, so one code table serves the whole record and its model
        // is stored once.
        for (std::size_t s = 0; s < deflate::kLitSymbols; ++s) total.lit[s] += counts[j].lit[s];
        for (std::size_t s = 0; s < deflate::kDistSymbols; ++s) total.dist[s] += counts[j].dist[s];
    }
    const deflate::Codes codes = deflate::codes_for(total);

    // The model is padded to whole words, counted from byte 36 where it starts, and then
    // word-reversed. The value pad_words returns goes into head byte 26.
    Bytes model = deflate::build_codes(codes).bytes;
    const std::uint8_t model_pad = deflate::pad_words(model, kTextHeadSize);
    deflate::reverse_words(model);

    Bytes head(kTextHeadSize, 0);
    // Head bytes 4..5 are 02 00. Bytes 6..7 give the head size in 4-byte words: 36/4 = 9.
    head[4] = 0x02;
    head[5] = 0x00;
    put_u16(head, 6, kTextHeadSize / 4);
    head[26] = model_pad;

    // The coder is built only when a block is actually coded, so a record whose blocks are all
    // stored never builds one.
    std::optional<deflate::BlockCoder> coder;  // made for the first block that is coded
    // The offset counts from the start of the framed record, frame and head included. Each block
    // starts where the one before it ended.
    std::uint32_t offset = static_cast<std::uint32_t>(kTextHeadSize + model.size());
    std::vector<Bytes> kept;
    std::vector<std::uint32_t> kept_at;
    std::array<std::uint32_t, kBlocksPerRecord + 1> offsets{};
    offsets[0] = offset;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        // A block whose code would not be shorter is stored, and never coded.
        Bytes coded;
        std::uint8_t flags;
        // A block is coded only if its coded size from its own counts is under its raw size. For
        // example, a block of B bytes whose code would take B bytes or more is copied raw.
        if (deflate::coded_size(counts[j], codes) < blocks[j].size()) {
            if (!coder) coder.emplace(codes);
            coded = coder->encode(tokens[j]);
            // The value pad_words returns becomes the block's flag byte in the head; a stored
            // block adds 0x04 to it.
            flags = deflate::pad_words(coded, offset);
            deflate::reverse_words(coded);
        } else {
            coded.assign(blocks[j].begin(), blocks[j].end());
            flags = static_cast<std::uint8_t>(deflate::pad_words(coded, offset) + 0x04);
        }
        head[27 + j] = flags;
        // Each block's start is kept so that the trace can write the block at the same place.
        kept_at.push_back(offset);
        offset += static_cast<std::uint32_t>(coded.size());
        kept.push_back(std::move(coded));
        offsets[j + 1] = offset;
    }
    // Slots past the last block repeat the end offset, so missing blocks read as empty. With 3
    // blocks, offsets[4] onward all equal the final offset.
    for (std::size_t j = blocks.size() + 1; j <= kBlocksPerRecord; ++j) offsets[j] = offset;
    // Offsets are stored in 4-byte words. The division by 4 is exact only because the padding
    // above keeps every piece word-aligned.
    for (std::size_t j = 0; j <= kBlocksPerRecord; ++j) put_u16(head, 8 + 2 * j, offsets[j] / 4);

    // The payload is the head without its 4 frame bytes, then the model, then the blocks. The
    // reserve is exact, because offset counts those 4 frame bytes.
    Bytes payload(head.begin() + 4, head.end());
    payload.reserve(offset - 4);
    payload.insert(payload.end(), model.begin(), model.end());
    for (const Bytes& k : kept) payload.insert(payload.end(), k.begin(), k.end());

    TextRecord out;
    out.bytes = deflate::frame_record(kKindText, payload);
    // The trace creates the record, zeroes the head, writes the model and every block at its
    // offset, writes the head last over the zeros, and then seals the record at the final offset
    // with the text kind. kept is moved into the trace here, which is harmless because the payload
    // was already built.
    if (with_trace) {
        using store::TraceOp;
        StoreTrace& t = out.trace;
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
    // Record 0 is 128 fixed bytes, zero unless set below; the appended words follow them.
    Bytes b(128, 0);
    const std::uint8_t magic[12] = {0x00, 0x80, 0x03, 0x00, 0x03, 0x00, 'z', 'e', 'V', 'a', 'v', 'e'};
    std::copy(std::begin(magic), std::end(magic), b.begin());
    // The date is stored as a big-endian year at 12..13 and then one byte each for month, day,
    // hour, minute and second at 14..18.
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
    // The page count is clamped to 16 bits. For example, 70000 pages are stored as FFFF.
    put_u16(b, 30, static_cast<std::uint32_t>(std::min<std::size_t>(f.page_entries, 0xFFFF)));
    put_u16(b, 32, f.first_closing);
    put_u16(b, 34, f.second_closing);

    // The fixed block of bytes 36..127 (zeros elsewhere); the reader takes
    // 56..57 = 00 01 as "home page: the first page".
    const std::uint8_t fixed_46[6] = {0x06, 0x15, 0xF0, 0x00, 0x01, 0x01};
    std::copy(std::begin(fixed_46), std::end(fixed_46), b.begin() + 46);
    put_u32(b, 54, 1);

    // The selector picks the charset word at 58 and the flags word at 36. 0 gives 0 and 0; 1 gives
    // charset 2252; any value of 2 or more gives charset 106 with flag 0x0008.
    std::uint16_t flags = 0, charset = 0;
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

    // Past byte 128 come the value 4, the property directory, both group records, the message
    // record and SECTION_COUNT, each as a 16-bit word. Then come all the sections' first numbers,
    // followed by all their counts; the two are not interleaved.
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
    // A text of exactly 2^32 bytes is already refused. A list of exactly 65535 records passes, and
    // 65536 is refused.
    if (text_length > 0xFFFFFFFFu) return refuse(kLabelTextRecords, kTextTooLong);
    if (records > kMaxRecords) return refuse(kLabelRecordList, kTooManyRecords);
    return {};
}

// [SECTION] steps before the store ----------------------------------------------------------

PageClasses page_classes(std::span<const PageEntry> pages) {
    // Counts each state's uses in first-appearance order. The stable sort by count, descending,
    // keeps ties in that order. Pages with states 1,0,0,1,0 give states [0,1] and classes
    // 1,0,0,1,0.
    struct Use {
        std::uint8_t state;
        std::size_t count;
    };
    std::vector<Use> uses;
    for (const PageEntry& p : pages) {
        auto it = std::find_if(uses.begin(), uses.end(), [&](const Use& u) { return u.state == p.state; });
        if (it == uses.end())
            uses.push_back({p.state, 1});
        else
            ++it->count;
    }
    std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.count > b.count; });

    PageClasses out;
    for (const Use& u : uses) out.states.push_back(u.state);
    out.starts.reserve(pages.size());
    out.classes.reserve(pages.size());
    for (const PageEntry& p : pages) {
        out.starts.push_back(p.text_start);
        // This always finds the state, because every page's state was added to uses above.
        const auto at = std::find(out.states.begin(), out.states.end(), p.state);
        out.classes.push_back(static_cast<std::uint32_t>(at - out.states.begin()));
    }
    return out;
}

std::vector<Bytes> page_state_entries(std::span<const std::uint8_t> states) {
    std::vector<Bytes> out;
    // For state 1 the entry is 06 02 00 00 00 00.
    for (std::uint8_t s : states) out.push_back(Bytes{0x06, static_cast<std::uint8_t>(2 * s), 0, 0, 0, 0});
    return out;
}

std::vector<Triple> link_entries(const WriterInput& input) {
    // Only targets that parse give a key, and unparsable items add nothing to the ordinal map.
    // link_rows then builds the rows from both item lists.
    std::vector<names::LinkKey> keys;
    for (const LinkItem& item : input.link_items)
        if (auto key = names::parse_link_key(item.target)) keys.push_back(*key);
    const names::OrdinalMap ordinals = names::build_index(keys);
    return link_rows(input.link_items, input.resolved_links, input.names, ordinals);
}

// [SECTION] assembly --------------------------------------------------------------------

namespace {

// Ceiling division. n=0 gives 0 records; n=9 with per_record=4 gives 3.
std::uint64_t runs_of(std::size_t n, std::size_t per_record) { return (n + per_record - 1) / per_record; }

// One record leads the groups, and then each group takes its own runs. Two groups of kRunKeys+1
// and 1 entries give 1+2+1 = 4. An empty list gives none.
std::uint64_t grouped_records(std::span<const Group> groups) {
    if (groups.empty()) return 0;
    std::uint64_t n = 1;
    for (const Group& g : groups) n += runs_of(g.size(), kRunKeys);
    return n;
}

// Every record the steps will append, but those the cell-layout writer makes
// in the store (which refuses its own 65536th record).
std::uint64_t count_records(const WriterInput& input, const AssemblyOptions& options, std::size_t link_rows,
                            std::size_t map_records, std::size_t names) {
    // The terms follow assemble's steps in their order. A step added to assemble needs its records
    // counted here too, or check_limits judges a shorter list than the one built. The cell layouts
    // and their directory records are counted later, in assemble.
    std::uint64_t n = 1;                                              // record 0
    // An empty text adds no text records.
    n += runs_of(input.text.size(), kTextRecordSize);                 // text
    if (input.images) n += input.images->records.size();
    n += 2;                                                           // page-state classes
    n += runs_of(input.pages.size(), kRunKeys);
    n += runs_of(input.text_runs.positions.size(), kRunKeys);
    n += runs_of(input.paragraph_runs.positions.size(), kRunKeys);
    n += grouped_records(input.paragraph_groups);
    n += input.properties.size();
    n += map_records;
    n += runs_of(input.section4.size(), kRunKeys);
    n += runs_of(link_rows, kRunKeys);
    if (input.cell_layout) {
        const CellLayoutState& c = *input.cell_layout;
        // Counts the two class headers, their class records and the second group record with its
        // runs.
        n += 2 + c.table_classes.size() + c.group_classes.size();
        n += grouped_records(c.instances);
    }
    n += runs_of(input.merged_ranges.size(), kRunKeys);
    if (input.section7) n += input.section7->records.size();
    n += input.image_table.size();
    n += 1;                                                           // property directory
    if (options.message_record) n += 1;
    n += names;
    n += 2;                                                           // closing records
    return n;
}

// The trace of framed records written whole, one after another.
StoreTrace framed_trace(std::span<const Bytes> records) {
    using store::TraceOp;
    // Each record is created at its full length, its bytes after the 4-byte frame are written at
    // 4, and it is sealed with the kind byte it carries at index 1.
    StoreTrace t;
    for (const Bytes& r : records) {
        const auto length = static_cast<std::uint32_t>(r.size());
        t.push_back(TraceOp::create_open(length, 0));
        t.push_back(TraceOp::write(4, Bytes(r.begin() + 4, r.end()), 0));
        t.push_back(TraceOp::seal(length, r[1], 0));
        t.push_back(TraceOp::close(0));
    }
    return t;
}

void append_trace(StoreTrace& to, StoreTrace more) {
    for (auto& op : more) to.push_back(std::move(op));
}

// The assembly's running state: the record list, the tally, the store.
struct Assembly {
    const AssemblyOptions& options;
    std::vector<Bytes> list;
    RecordZero head;
    std::optional<Store> store;
    std::vector<DirectoryEntry> directory;

    std::uint16_t next() const { return number_of(list.size()); }

    // In store mode, replays `trace` against the records from `first` on.
    Result<void> check(std::string_view label, StoreTrace trace, std::span<const Bytes> records, std::uint16_t first) {
        // Without a store every check passes, so outside store mode the trace is ignored.
        if (!store) return {};
        // The edit applies to this step's own copy of the trace.
        if (options.edit_trace) options.edit_trace(trace);
        return check_store_trace(*store, label, trace, records, first);
    }

    // Checks `records` as the next ones, then appends them to `section`.
    Result<void> checked_append(std::string_view label, std::size_t section, std::vector<Bytes> records,
                                const std::function<StoreTrace(std::span<const Bytes>)>& trace) {
        // The trace is built only in store mode. Records reach the list only after their check
        // passes, so refused records never join it.
        if (store)
            if (auto c = check(label, trace(records), records, next()); !c) return c;
        head.sections.append(list, section, std::move(records));
        return {};
    }

    // A group of records found through the property directory.
    void append_listed(std::uint8_t kind, std::span<const Bytes> records, std::optional<std::size_t> section) {
        if (records.empty()) return;
        // The directory entry holds the first number, the kind and the count, taken before the
        // records are appended. The records are copied because they come as a span.
        directory.push_back({next(), kind, static_cast<std::uint16_t>(records.size())});
        std::vector<Bytes> copies(records.begin(), records.end());
        if (section)
            head.sections.append(list, *section, std::move(copies));
        else
            for (Bytes& r : copies) list.push_back(std::move(r));
    }
};

// Returns the first failing Result's error from the enclosing function.
#define QR_TRY(expr)                          \
    do {                                      \
        if (auto r_ = (expr); !r_) return r_.error(); \
    } while (0)

}  // namespace

Result<AssemblyResult> assemble(const WriterInput& input, const AssemblyOptions& options, std::uint64_t date,
                                std::vector<Bytes> name_tables, std::vector<Bytes> name_chunks) {
    // Page states, link keys and link entries.
    const PageClasses pages = page_classes(input.pages);
    const std::vector<Triple> links = link_entries(input);

    // Map tables are only copied: made now, their records count below and a
    // refusal waits for its step.
    std::optional<Result<MapTables>> maps;
    if (input.maps) maps.emplace(map_tables(input.maps->bytes, input.maps->first, input.maps->count));

    // Everything the steps below append, counted before any is made, so a document
    // the format cannot hold costs no compression.
    const std::size_t map_records = maps && maps->ok() ? maps->value().records.size() : 0;
    const std::uint64_t records =
        count_records(input, options, links.size(), map_records, name_chunks.size() + name_tables.size());
    QR_TRY(check_limits(input.text.size(), records));

    Assembly a{options, {}, {}, {}, {}};
    // This placeholder keeps record 0 at index 0, so next() gives true numbers from here on.
    a.list.emplace_back();  // record 0, written last
    RecordZero& head = a.head;
    head.date = date;
    head.selector = options.selector;
    head.page_entries = input.pages.size();
    // check_limits has already refused texts too long for 32 bits, so the cast keeps the full
    // length.
    head.text_length = static_cast<std::uint32_t>(input.text.size());

    // Store and record 0.
    if (input.cell_layout || input.images || options.force_store) {
        // The store starts by creating record 0 alone, so its numbering lines up with the list.
        // Anything other than a created list of exactly {0} is refused.
        a.store.emplace();
        auto created = a.store->replay(StoreTrace{store::TraceOp::create(kRecordZeroSize)});
        if (!created) return created.error();
        if (created.value() != std::vector<std::uint16_t>{0}) return refuse(kLabelRecordZero, kTextRecordZeroTrace);
    }
    const bool with_store = a.store.has_value();

    // Character set.
    if (options.charset == kCharsetUtf16) return refuse(kLabelCodePage, kTextUtf16);

    // Text records, each checked before it joins the list.
    const std::span<const std::uint8_t> text(input.text);
    // The text is cut into slices of kTextRecordSize bytes. A text of kTextRecordSize+10 bytes
    // gives two records, the second from 10 bytes; an empty text gives none.
    for (std::size_t at = 0; at < text.size(); at += kTextRecordSize) {
        TextRecord r = text_record(text.subspan(at, std::min(kTextRecordSize, text.size() - at)), with_store);
        QR_TRY(a.check(kLabelTextRecords, std::move(r.trace), std::span(&r.bytes, 1), a.next()));
        std::vector<Bytes> one;
        one.push_back(std::move(r.bytes));
        head.sections.append(a.list, kSectionText, std::move(one));
    }

    // Image records, right after the text, in no section: the image table leads to them.
    if (input.images) {
        const ImageRecords& images = *input.images;
        // The image encoder numbered its records as if they came right after the text records. Any
        // other number is refused, since the image table points at those numbers.
        if (a.next() != images.first) return refuse(kLabelImageRecords, kTextImageNumber);
        QR_TRY(a.check(kLabelImageRecords, images.trace, images.records, a.next()));
        // The image records are copied into no section.
        for (const Bytes& r : images.records) a.list.push_back(r);
    }

    // Page-state classes.
    {
        const std::vector<Bytes> entries = page_state_entries(pages.states);
        std::vector<Bytes> recs;
        // The page-state classes are a header record with the entry count, then one class record
        // holding all the entries.
        recs.push_back(header_record(kPageStateClass, static_cast<std::uint16_t>(entries.size())));
        recs.push_back(class_record(kPageStateClass, entries));
        QR_TRY(a.checked_append(kLabelPageStates, kSectionPageStates, std::move(recs),
                                framed_trace));
    }

    // Page starts, then the text-style and paragraph runs under one check.
    QR_TRY(a.checked_append(kLabelPositions, kSectionPages,
                            column_tables(kTableKindPages, pages.starts, pages.classes, head.text_length),
                            [&](auto) { return column_record(kTableKindPages, pages.starts, pages.classes, head.text_length); }));
    {
        // One check covers both run lists, numbered from the same first. The joined trace must
        // therefore create the text runs and then the paragraph runs, in that order.
        const std::uint16_t first = a.next();
        std::vector<Bytes> text_runs = run_tables(kTableKindTextRuns, input.text_runs.positions, input.text_runs.kinds);
        std::vector<Bytes> paragraph_runs =
            run_tables(kTableKindParagraphRuns, input.paragraph_runs.positions, input.paragraph_runs.kinds);
        if (with_store) {
            std::vector<Bytes> both = text_runs;
            both.insert(both.end(), paragraph_runs.begin(), paragraph_runs.end());
            StoreTrace t = delta_runs(kTableKindTextRuns, input.text_runs.positions, input.text_runs.kinds);
            append_trace(t, delta_runs(kTableKindParagraphRuns, input.paragraph_runs.positions,
                                       input.paragraph_runs.kinds));
            QR_TRY(a.check(kLabelPositions, std::move(t), both, first));
        }
        // Both sections are appended whether or not there is a store.
        head.sections.append(a.list, kSectionTextRuns, std::move(text_runs));
        head.sections.append(a.list, kSectionParagraphRuns, std::move(paragraph_runs));
    }

    // First group record: the paragraph groups by depth.
    if (!input.paragraph_groups.empty()) {
        const std::uint16_t number = a.next();
        // In store mode, the store's record count must equal the number this group record will
        // get.
        if (with_store && a.store->record_count() != number) return refuse(kLabelGroups, kTextGroupsNumber);
        // grouped_table appends to the list itself. Its return value goes into record 0, and the
        // check then covers every record from `number` to the end of the list.
        head.first_group = grouped_table(0, input.paragraph_groups, a.list);
        QR_TRY(a.check(kLabelGroups, grouped_trace(number, input.paragraph_groups),
                       std::span(a.list).subspan(number), number));
    }

    // Property records, in no section, each found through the directory; with
    // link entries they go sorted by kind.
    for (const PropertyItem* item : order_properties(input.properties, !links.empty())) {
        PropertyRecord r = property_record(*item, with_store);
        const std::uint16_t number = a.next();
        QR_TRY(a.check(kLabelPropertyRecords, std::move(r.trace), std::span(&r.bytes, 1), number));
        a.directory.push_back({number, item->kind, 1});
        a.list.push_back(std::move(r.bytes));
    }

    // Map tables.
    if (maps) {
        // The deferred map error surfaces here, after the earlier steps have run.
        if (!maps->ok()) return maps->error();
        MapTables& m = maps->value();
        QR_TRY(a.checked_append(kLabelMaps, kSectionMaps, std::move(m.records),
                                [&](auto) { return std::move(m.trace); }));
    }

    // Section 4.
    if (!input.section4.empty()) {
        // Splits the entries into parallel lists, which both range_tables and range_trace take.
        std::vector<std::uint32_t> positions, values;
        for (const Section4Entry& e : input.section4) {
            positions.push_back(e.position);
            values.push_back(e.value);
        }
        QR_TRY(a.checked_append(kLabelSection4, kSection4, range_tables(positions, values),
                                [&](auto) { return range_trace(positions, values); }));
    }

    // Section 5: the link table.
    QR_TRY(a.checked_append(kLabelLinks, kSectionLinks, pair_tables(kLinkSubKind, links, kRunKeys), [&](auto) {
        StoreTrace t;
        pair_runs_trace(t, 0, kLinkSubKind, links, kRunKeys);
        return t;
    }));

    // Cell tables, then the cell layouts the cells step writes into the store.
    std::vector<Bytes> instance_directory;
    // The table header and its classes come first, then the group header and its classes. The cell
    // state's single trace must create all of them in that order.
    if (input.cell_layout) {
        const CellLayoutState& cells = *input.cell_layout;
        const std::uint16_t first = a.next();
        std::vector<Bytes> tables{cells.table_header}, groups{cells.group_header};
        tables.insert(tables.end(), cells.table_classes.begin(), cells.table_classes.end());
        groups.insert(groups.end(), cells.group_classes.begin(), cells.group_classes.end());
        std::vector<Bytes> both = tables;
        both.insert(both.end(), groups.begin(), groups.end());
        QR_TRY(a.check(kLabelCellTables, cells.trace, both, first));
        head.sections.append(a.list, kSectionTableClasses, std::move(tables));
        head.sections.append(a.list, kSectionGroupClasses, std::move(groups));

        if (a.store->record_count() != a.list.size()) return refuse(kLabelCellTables, kTextStoreBehind);
        if (!cells.tables) throw store::ProgramError("a cell-layout state without its table writer");
        // The writer numbers its cell layouts from next(), straight into the store.
        CellTablesResult written = cells.tables(a.next(), *a.store);
        // The writer's error code is passed on as a status.
        if (!written) return WriterError::status(written.error());
        // Only now is the number of cell layouts known.
        QR_TRY(check_limits(input.text.size(),
                            records + written.value().records.size() + written.value().directory.size()));
        // The cell layouts go into no section, in the order the writer created them.
        for (Bytes& r : written.value().records) a.list.push_back(std::move(r));
        instance_directory = std::move(written.value().directory);

        // Second group record: the table instances by depth. No check.
        if (!cells.instances.empty()) head.second_group = grouped_table(1, cells.instances, a.list);
    }

    // Section 6: the merged ranges.
    head.sections.append(a.list, kSectionMerged, triple_tables(input.merged_ranges, kRunKeys));

    // Section 7, found through the directory as well as the section table.
    if (input.section7) a.append_listed(input.section7->kind, input.section7->records, kSectionPre);

    // The image table and the table instances.
    a.append_listed(kDirectoryImageTable, input.image_table, std::nullopt);
    a.append_listed(kDirectoryInstances, instance_directory, std::nullopt);

    // Property directory.
    head.property_directory = a.next();
    a.list.push_back(property_directory(std::move(a.directory)));

    // Message-text record.
    if (options.message_record) {
        // Without a message record, record 0's message number stays 0.
        head.message = a.next();
        a.list.push_back(*options.message_record);
    }

    // Names: the chunks, then the tables, all in section 16.
    head.name_chunks = static_cast<std::uint16_t>(name_chunks.size());
    head.name_tables = static_cast<std::uint16_t>(name_tables.size());
    std::vector<Bytes> names = std::move(name_chunks);
    for (Bytes& r : name_tables) names.push_back(std::move(r));
    head.sections.append(a.list, kSectionNames, std::move(names));

    // Closing records; the second is the bookmark record's place.
    const Bytes closing{0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    head.first_closing = a.next();
    a.list.push_back(closing);
    head.second_closing = a.next();
    a.list.push_back(closing);

    // Record 0 is written last because it holds the numbers of everything after it.
    a.list[0] = record_zero(head);
    AssemblyResult result;
    result.records = std::move(a.list);
    result.link_entries = static_cast<std::uint32_t>(links.size());
    return result;
}

}  // namespace zuvu
