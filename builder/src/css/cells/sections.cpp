/*
 * Turns the state a Converter collected into the record writer's input. It refuses an open page,
 * counts style uses, lays out and ranks tables, and walks and checks the image store. It then
 * builds the kind tables, pre items, paragraph groups, properties and pages, in that order. Each
 * step returns at its first failure, either as a numeric status or as a refusal carrying a fixed
 * label and text. The style runs are worked on as copies and the page text is moved only at the
 * very end, so a failed build leaves the converter's text in place. The outer steps supply
 * pictures, section 4, links, pages, page classes and the table warning at their places in this
 * order.
 */
#include "css/cells/sections.h"

#include "css/cells/starts.h"
#include "css/cells/class_entries.h"
#include "css/cells/depths.h"
#include "css/cells/instance_records.h"
#include "css/cells/kind_counts.h"
#include "css/cells/paragraph_groups.h"
#include "css/cells/pre_items.h"
#include "css/cells/string_pool.h"
#include "css/cells/table_layouts.h"
#include "css/cells/writer_tables.h"
#include "css/kinds.h"
#include "read/bytes.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

namespace css::cells {

namespace {

using qr::read::le32;
using store::WriterError;

// The status of a run naming a style index past the end of its style list.
constexpr std::uint32_t kStatusBadStyle = 0x80000000u;

constexpr std::string_view kTextOpenPage = "a page still open: the final flush (Converter::finish) was not run";
constexpr std::string_view kTextUnfold = "UnfoldFullPageTables (+0x270 & 8): a table alone in its paragraph";
constexpr std::string_view kTextBottomReach = "UseMaximumBottomReach (+0x270 & 4): the ranges of écrivain[0x1c]";
constexpr std::string_view kTextMinimumDepth = "UseMinimumDepth (+0x270 & 2): the text rewrite of a table set aside";
constexpr std::string_view kTextDepthMask =
    "a depth mask of writer +0x260 (BitDepth1..16) that is not one depth: pictures are written at exactly one bit "
    "depth";
constexpr std::string_view kTextLossyLevel =
    "writer +0x260 & 0x7000 (LossyLevel): image slot +0x70: only lossy level 0 and 1 are supported";
constexpr std::string_view kTextLossyPicture =
    "an image whose word +0x28 has bit 3 under writer +0x260 & 0x7000 = 0x1000: such a picture cannot be written "
    "lossy";
constexpr std::string_view kTextPastStore = "a builder slot met a case whose code is not established (css/builder)";
constexpr std::string_view kTextShared =
    "an image record with +0x18 bit 0 (an image shared by a larger record): a picture asked to grow is not written";
constexpr std::string_view kTextTooManyKinds =
    "a kind past 0xff entries: one category of the document's properties holds more than 255 distinct records";
constexpr std::string_view kTextInstances =
    "a depth of the instance table whose starts do not grow: two tables of one depth start at the same place";
constexpr std::string_view kTextPreItems =
    "pre items whose starts do not grow: two preformatted stretches start together";
constexpr std::string_view kTextGroups =
    "a paragraph group whose starts do not grow: two groups of one depth start at the same place";
constexpr std::string_view kTextClassOrder =
    "the class-2 order of the Shell sort of the page states differs from the one zuvu::assemble writes";

// A refusal carries the refusing step's label and a fixed explanation, both copied into owned
// strings.
WriterError refuse(std::string_view label, std::string_view text) {
    return WriterError::refusal(std::string(label), std::string(text));
}

// Each run counts one use of its style.
store::Result<void> count_uses(std::span<const builder::Run> runs, std::vector<std::uint32_t>& uses) {
    // Uses are indexed by style number, so the vector must already be sized to the style list. The
    // first run past it stops the count with kStatusBadStyle and leaves the earlier increments in
    // place.
    for (const builder::Run& r : runs) {
        if (r.style >= uses.size()) return WriterError::status(kStatusBadStyle);
        ++uses[r.style];
    }
    return {};
}

// The option checks of a document with tables; the first that holds wins.
store::Result<void> check_table_options(std::uint32_t options) {
    // Under kTablesNotLaidOut the other three bits are not looked at. Otherwise they are tested in
    // the order unfold, bottom reach, minimum depth, so options 0x6 are refused with the
    // bottom-reach text.
    if (options & kTablesNotLaidOut) return {};
    if (options & kUnfoldFullPageTables) return refuse(kLabelTableOptions, kTextUnfold);
    if (options & kUseMaximumBottomReach) return refuse(kLabelTableOptions, kTextBottomReach);
    if (options & kUseMinimumDepth) return refuse(kLabelTableOptions, kTextMinimumDepth);
    return {};
}

// The class records, the instances by depth and the writer closure of the
// ranked layouts.
store::Result<zuvu::CellLayoutState> table_records(CellLayout layout, const kinds::KindState& state) {
    // Shapes become kinds first. The table and row-group entry lists are then built from the
    // layout, and each failure is passed on as its status.
    if (auto k = shape_kinds(layout, state.cell_styles); !k) return WriterError::status(k.error());
    const auto t_entries = table_entries(layout);
    if (!t_entries) return WriterError::status(t_entries.error());
    const auto g_entries = row_group_entries(layout);
    if (!g_entries) return WriterError::status(g_entries.error());
    zuvu::CellLayoutState s;
    // Class 0 takes the table entries and fills the table header and classes; class 1 takes the
    // row-group entries and fills the group fields. Both append their cell records to the one
    // trace, class 0 first.
    for (const std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}}) {
        const auto& entries = cls == 0 ? t_entries.value() : g_entries.value();
        auto records = class_records(cls, entries);
        if (!records) return WriterError::status(records.error());
        auto trace = cell_records(cls, entries);
        if (!trace) return WriterError::status(trace.error());
        (cls == 0 ? s.table_header : s.group_header) = std::move(records->header);
        (cls == 0 ? s.table_classes : s.group_classes) = std::move(records->records);
        append_entries(s.trace, std::move(trace).value());
    }
    auto depths = instances_by_depth(layout);
    if (!depths) return WriterError::status(depths.error());
    // Every depth's instance starts must grow, and the first depth that fails refuses the build.
    for (const zuvu::Group& depth : depths.value())
        if (starts_grow(depth)) return refuse(kLabelInstances, kTextInstances);
    s.instances = std::move(depths).value();
    // The assembly calls the closure once; shared so that the input stays copyable.
    auto writer = std::make_shared<WriterTables>(std::move(layout));
    // The closure writes the tables from record number `next` on. It passes on only the records
    // and directory of the writer's result, or its error.
    s.tables = [writer](std::uint16_t next, store::Store& store) -> zuvu::CellTablesResult {
        auto written = (*writer)(next, store);
        if (!written) return written.error();
        return zuvu::CellTablesOut{std::move(written->records), std::move(written->directory)};
    };
    return s;
}

// Each stored picture is a 16-byte head (size at +8, scale at +12), then a 24-byte header of six
// little-endian words, then its sample planes.
constexpr std::size_t kPictureHead = 16;
constexpr std::size_t kPictureHeader = 24;

}  // namespace

std::uint32_t first_image_record(std::uint32_t text_length) {
    // One is added for record 0, plus the text records rounded up, and the sum is taken in 64 bits
    // so a length near 2^32 does not wrap. With 32768-byte records, 70000 bytes take 3 records and
    // the first picture is record 4; an empty text gives 1.
    return 1 +
           static_cast<std::uint32_t>((std::uint64_t{text_length} + zuvu::kTextRecordSize - 1) / zuvu::kTextRecordSize);
}

store::Result<std::uint32_t> image_depth(std::uint32_t image_options) {
    // The result is the set bit itself, not its position: a word with only 0x100 set gives 0x100.
    // No bit, or more than one, is refused.
    const std::uint32_t depth = image_options & kImageDepthMask;
    if (std::popcount(depth) != 1) return refuse(kLabelImageOptions, kTextDepthMask);
    return depth;
}

store::Result<std::vector<StoredPicture>> stored_pictures(std::span<const std::uint8_t> store, std::uint32_t used,
                                                          std::uint32_t count, std::uint32_t image_options) {
    if (auto d = image_depth(image_options); !d) return d.error();
    const std::uint32_t lossy = image_options & kLossyMask;
    // Reads stay within both the `used` count and the span's real size.
    const std::uint64_t length = std::min<std::uint64_t>(used, store.size());
    std::vector<StoredPicture> out;
    std::uint64_t p = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Passing `used` before `count` pictures are read means the store ends early.
        if (p >= used) return WriterError::status(kStatusStoreEnd);
        // The head and the whole header must fit before any field is read.
        if (p + kPictureHead + kPictureHeader > length) return refuse(kLabelImageStore, kTextPastStore);
        const std::uint32_t size = le32(store, p + 8);
        StoredPicture pic;
        pic.offset = static_cast<std::uint32_t>(p);
        pic.scale = store[p + 12];
        if (le32(store, p + 16) != 0) return WriterError::status(kStatusPictureHeader);
        pic.width = le32(store, p + 20);
        pic.height = le32(store, p + 24);
        if (pic.width > kMaxPictureSide || pic.height > kMaxPictureSide) return WriterError::status(kStatusPictureSize);
        const std::uint32_t planes = le32(store, p + 28);
        if (planes != 1 && planes != 3) return WriterError::status(kStatusPicturePlanes);
        // The plane size is taken in 64 bits. A 10 by 5 picture with 3 planes has 50-byte planes
        // and needs a size of at least 166.
        const std::uint64_t plane = std::uint64_t{pic.width} * pic.height;
        if (size < plane * planes + kPictureHead) return WriterError::status(kStatusPictureShort);
        pic.flags = le32(store, p + 32);
        pic.transparent = le32(store, p + 36);
        // Planes follow one another right after the header: for that 10 by 5 picture at p they
        // start at p+40, p+90 and p+140. Each is kept as a view into the store.
        for (std::uint64_t k = 0, at = p + kPictureHead + kPictureHeader; k < planes; ++k, at += plane) {
            if (at + plane > length) return refuse(kLabelImageStore, kTextPastStore);
            pic.planes.push_back(store.subspan(at, plane));
        }
        // The level test sits inside the loop, so a bad level is reported only after the first
        // picture's head and samples pass. Level kLossyAllowed also refuses any picture whose
        // flags carry kPictureLossyFlag.
        if (lossy != 0 && lossy != kLossyAllowed) return refuse(kLabelImageOptions, kTextLossyLevel);
        if (lossy == kLossyAllowed && (pic.flags & kPictureLossyFlag))
            return refuse(kLabelImageOptions, kTextLossyPicture);
        out.push_back(std::move(pic));
        // The next picture starts right after this one's head and its `size` bytes.
        p += kPictureHead + std::uint64_t{size};
    }
    return out;
}

store::Result<void> check_shared_pictures(std::span<const PictureUse> uses, std::span<const std::uint32_t> keys) {
    for (const PictureUse& u : uses) {
        // Only uses with mark bit 0 are looked at, and the first such use ends the check. If its
        // offset is found among the keys it is refused; otherwise, kNone included, it gives
        // kStatusStoreEnd.
        if (!(u.marks & 0x1)) continue;
        // std::binary_search needs `keys` in ascending order.
        if (u.store_offset != builder::kNone && std::binary_search(keys.begin(), keys.end(), u.store_offset))
            return refuse(kLabelSharedPictures, kTextShared);
        return WriterError::status(kStatusStoreEnd);
    }
    return {};
}

store::Result<Sections> build_sections(builder::Converter& c, std::uint32_t table_options, std::uint32_t image_options,
                                       const OuterSteps& steps) {
    // A page still open means the final flush did not run, and nothing else is looked at.
    if (c.page.open_page != builder::kNone) return refuse(kLabelOpenPage, kTextOpenPage);

    kinds::KindState state;
    std::vector<std::uint32_t> text_uses(c.text_styles.size(), 0);
    std::vector<std::uint32_t> block_uses(c.block_styles.size(), 0);
    // The runs are copied so that the converter's own run lists stay as they were.
    std::vector<builder::Run> text_runs = c.text_runs;
    std::vector<builder::Run> block_runs = c.block_runs;
    if (auto r = count_uses(text_runs, text_uses); !r) return r.error();
    if (auto r = count_uses(block_runs, block_uses); !r) return r.error();

    std::optional<CellLayout> layout;
    // The table steps run only when a table was opened. Otherwise `layout` stays empty, and so do
    // the instances and the cell layout below.
    if (c.tables_opened > 0) {
        if (auto r = check_table_options(table_options); !r) return r.error();
        std::vector<std::uint32_t> format_uses(c.cell_formats.size(), 0);
        layout = new_string_pool();
        if (!(table_options & kTablesNotLaidOut))
            if (auto r = lay_out_tables(*layout, c.table_stream, format_uses); !r) return WriterError::status(r.error());
        // With nothing laid out the ranking still runs, over empty pools.
        if (auto r = rank_layouts(*layout); !r) return WriterError::status(r.error());
        // Only nonzero format counts are written, so a format the layout never used keeps the
        // state's own count.
        for (std::uint32_t i = 0; i < format_uses.size(); ++i)
            if (format_uses[i] != 0) state.cell_styles[i].uses = format_uses[i];
    }

    // Pictures: each stored rendition becomes its bitmap records; a use asked
    // to grow past its picture is refused.
    std::vector<builder::ImageTableEntry> images;
    std::optional<PictureRecords> pictures;
    // Picture records follow the text records, so their first number depends on the text length
    // and must fit in 16 bits. A missing pictures step is also reported as kStatusStoreEnd.
    if (c.image_store.count > 0) {
        auto stored = stored_pictures(c.image_store.bytes, c.image_store.used, c.image_store.count, image_options);
        if (!stored) return stored.error();
        const std::uint32_t first = first_image_record(static_cast<std::uint32_t>(c.page_text.size()));
        if (first > 0xFFFF || !steps.pictures) return WriterError::status(kStatusStoreEnd);
        auto written = steps.pictures(stored.value(), image_options, static_cast<std::uint16_t>(first));
        if (!written) return written.error();
        pictures = std::move(written).value();
        // The entries are copied out because `pictures` is kept until its records are moved into
        // the input at the end.
        images = pictures->entries;
        std::vector<PictureUse> uses;
        uses.reserve(c.image_uses.size());
        for (const builder::ImageUse& u : c.image_uses) uses.push_back({u.marks, u.store_offset});
        std::vector<std::uint32_t> keys;
        keys.reserve(images.size());
        // check_shared_pictures searches these keys by binary search, so they must ascend.
        for (const builder::ImageTableEntry& e : images) keys.push_back(e.key);
        if (auto shared = check_shared_pictures(uses, keys); !shared) return shared.error();
    }

    // The walk runs on the same state and text-use counts before the kind tables are built from
    // them.
    if (auto walked = paragraph_group_walk(c.blocks, c.text_styles, state, text_uses); !walked)
        return WriterError::status(walked.error());

    if (auto built = kinds::build_kind_tables(state, c, text_uses, block_uses); !built) {
        // Only the too-many-kinds status becomes a refusal; every other kind-table failure passes
        // on as its status.
        if (built.error().status == kinds::kStatusTooManyKinds) return refuse(kLabelKinds, kTextTooManyKinds);
        return WriterError::status(built.error().status);
    }

    Sections out;
    zuvu::WriterInput& in = out.input;
    std::vector<TableInstance> instances;
    if (layout) {
        // The instances are copied before the layout is moved into table_records, because the pre
        // ranges and the table warning still need them.
        instances = layout->instances;
        auto cells = table_records(std::move(*layout), state);
        if (!cells) return cells.error();
        in.cell_layout = std::move(cells).value();
    }

    // Section 4 gets the picture entries, which are empty when there are no pictures.
    auto section4 = steps.section4(c, images);
    if (!section4) return section4.error();
    in.section4 = std::move(section4).value();
    auto links = steps.links(c);
    if (!links) return links.error();
    in.resolved_links = std::move(links).value();

    const auto text_length = static_cast<std::uint32_t>(c.page_text.size());
    // The text length is passed twice: once as the bound on the items' ends, and once as the place
    // where a preformatted run still open after the last run is closed.
    auto pre = pre_columns(text_runs, c.text_styles, block_runs, c.block_styles, c.page_text, text_length, text_length);
    if (!pre) return WriterError::status(pre.error());
    if (starts_grow(pre.value())) return refuse(kLabelPreItems, kTextPreItems);
    // With no tables the instance positions are empty, and the merge gets only the pre ranges.
    in.merged_ranges = merge_ranges(pre_ranges(pre.value()), collect_positions(instances));
    // Section 7 is set only when there are pre items, their records split into tables of 1024
    // items each.
    if (!pre->empty()) in.section7 = zuvu::Section7Records{kPreItemKind, pre_item_tables(pre.value())};

    // Runs become kinds only after the kind tables exist, and the paragraph groups are then read
    // from the updated state.
    if (auto k = kinds::runs_to_kinds(state, text_runs, block_runs); !k) return WriterError::status(k.error().status);
    auto groups = paragraph_groups(state);
    if (!groups) return WriterError::status(groups.error());
    for (const zuvu::Group& depth : groups.value())
        if (starts_grow(depth)) return refuse(kLabelGroups, kTextGroups);
    in.paragraph_groups = std::move(groups).value();

    in.image_table = instance_records(images);
    // Index kWarnedInstances is the first instance past the limit, so the step gets the text start
    // of instance 65537. Whether a warning is given is up to that step.
    if (instances.size() > kWarnedInstances)
        out.warning = steps.table_warning(c, instances.size(), instances[kWarnedInstances].base);

    for (const kinds::KindTable& table : kinds::collect_kind_tables(state))
        in.properties.push_back(kinds::property_item(table));
    // Each run list is split into its positions and its kinds for the writer.
    KindCounts text_columns = kind_counts(text_runs);
    KindCounts block_columns = kind_counts(block_runs);
    in.text_runs = {std::move(text_columns.positions), std::move(text_columns.kinds)};
    in.paragraph_runs = {std::move(block_columns.positions), std::move(block_columns.kinds)};

    auto pages = steps.pages(c, text_length);
    if (!pages) return pages.error();
    in.pages = std::move(pages).value();
    // The outer step's page classes must equal order_kinds exactly, or the build is refused.
    if (steps.page_tables(in.pages) != order_kinds(in.pages)) return refuse(kLabelPageClasses, kTextClassOrder);

    if (pictures) {
        out.image_depths = pictures->depths;
        // The depth bits go both onto the result and into the image records' flags.
        pictures->records.flags = pictures->depths;
        in.images = std::move(pictures->records);
    }

    // Nothing can fail from here: the converter gives its text up.
    in.text = std::move(c.page_text);
    // A moved-from container is valid but unspecified; clearing it leaves the converter's text
    // empty for certain.
    c.page_text.clear();
    return out;
}

}  // namespace css::cells
