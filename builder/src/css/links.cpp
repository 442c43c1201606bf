// Names of pages and link targets, the start and flush of pages, and links.
#include "css/builder.h"

#include <cstdio>

namespace css::builder {

namespace {

// The character sets a first page may give the document; any other becomes windows-1252.
bool document_charset(std::uint32_t c) {
    switch (c) {
    case 17: case 18: case 38: case 106: case 114: case 2025: case 2026: case 2084: case 8000: return true;
    default: return c >= 2250 && c <= 2258;
    }
}

// This fallback lies inside the 2250–2258 range, so document_charset would itself accept it.
constexpr std::uint32_t kWindows1252 = 2252;

// The key of a link into external document `document`: "X", its index in
// eight upper-case hexadecimal digits, ":", the target's page part.
std::string external_key(std::uint32_t document, std::string_view page_part) {
    // "X", eight hex digits and ":" always fill exactly 10 characters for a 32-bit index; the 11th
    // byte holds snprintf's terminator. For example, document 26 with "a.htm" gives
    // "X0000001A:a.htm".
    char head[11];
    std::snprintf(head, sizeof head, "X%08X:", static_cast<unsigned>(document));
    std::string key(head, 10);
    key.append(page_part);
    return key;
}

}  // namespace

// With no key form set, or when it yields nullopt, the name is used as its own key. A uint32
// alternative carries a status instead of a key.
NameKey Converter::key_of(std::string_view name) const { return key_form_ ? key_form_(name) : std::nullopt; }

vazir::Result<std::optional<std::uint32_t>, std::int32_t> Converter::find_name(std::string_view name) const {
    const NameKey key = key_of(name);
    // A status from the key form is returned as the error. Otherwise the lookup gives an empty
    // result for an unknown name.
    if (key && std::holds_alternative<std::uint32_t>(*key)) return as_status(std::get<std::uint32_t>(*key));
    return name_index_.find(key ? std::string_view(std::get<std::string>(*key)) : name);
}

// Registers `name` under its formed key. The key is kept in name_keys and the given spelling in
// name_spellings, both indexed like names. A key longer than kMaxKey is refused, and an existing
// key returns STATUS_NAME_EXISTS with the existing index.
Registered Converter::add_name(std::string_view name, const NameEntry& entry) {
    const NameKey formed = key_of(name);
    if (formed && std::holds_alternative<std::uint32_t>(*formed))
        return {as_status(std::get<std::uint32_t>(*formed)), std::nullopt};
    const std::string_view key = formed ? std::string_view(std::get<std::string>(*formed)) : name;
    if (key.size() > kMaxKey) return {as_status(STATUS_OUT_OF_RANGE), std::nullopt};
    // The key goes into the record stream first; a name already there takes it back.
    const std::size_t before = record_stream.size();
    append_item(key);
    if (const auto found = name_index_.find(key)) {
        // Shrinking back to the earlier size removes only the copy just appended.
        record_stream.resize(before);
        return {as_status(STATUS_NAME_EXISTS), *found};
    }
    const auto index = static_cast<std::uint32_t>(names.size());
    take_entry(key.size());
    name_index_.insert(key, index);
    budget_.reserve(name_keys, 1);
    budget_.reserve(name_spellings, 1);
    take_entry(key.size() + name.size());
    name_keys.emplace_back(key);
    name_spellings.emplace_back(name);
    append(names, entry);
    ++names_added;
    return {0, index};
}

std::int32_t Converter::start_page(std::string_view url, std::uint32_t page_charset) {
    // The charset is fixed once, by the first page started, and only when the flag asks for it.
    // Any later page leaves it unchanged.
    if (charset == 0 && (flags_a & kFirstPageChoosesCharset)) charset = document_charset(page_charset) ? page_charset : kWindows1252;
    // The previous page's pending link and page record are written before the new page's registers
    // are set.
    flush_pending();
    const auto found = find_name(url);
    if (!found) return found.error();
    if (!*found) return as_status(STATUS_PAGE_UNKNOWN);
    const std::uint32_t index = **found;
    page.name = index;
    NameEntry& entry = names[index];
    if (entry.page != kNone) return as_status(STATUS_PAGE_STARTED);
    // Pages get record offsets in order of starting, e.g. with two pages written the new one
    // starts at 2 × kPageRecordSize. That offset also marks the name as started.
    const auto record = static_cast<std::uint32_t>(pages.size()) * kPageRecordSize;
    page.canonical_name = index;
    entry.page = record;
    page.depth = entry.depth;
    page.open_page = record;
    pending.record.page = record;
    page.text_start = static_cast<std::uint32_t>(page_text.size());
    page_title = kNone;
    return 0;
}

// A length of 0 means the title ends at the first 0 unit; a missing terminator fails with -1. An
// empty title changes nothing and returns 0.
std::int32_t Converter::set_page_title(std::span<const std::uint16_t> units, std::size_t length) {
    if (length == 0) {
        const auto end = std::find(units.begin(), units.end(), std::uint16_t{0});
        if (end == units.end()) return -1;
        length = static_cast<std::size_t>(end - units.begin());
        if (length == 0) return 0;
    }
    if (length > units.size() || length > 0xFFFF) return -1;
    const auto at = static_cast<std::uint32_t>(title_stream.size());
    // Stored as a 16-bit little-endian length, then each unit little-endian, e.g. "Hi" → 02 00 48
    // 00 69 00; page_title keeps where it starts.
    budget_.reserve(title_stream, 2 + 2 * length);
    title_stream.push_back(static_cast<std::uint8_t>(length & 0xFF));
    title_stream.push_back(static_cast<std::uint8_t>(length >> 8));
    for (const std::uint16_t u : units.first(length)) {
        title_stream.push_back(static_cast<std::uint8_t>(u & 0xFF));
        title_stream.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    page_title = at;
    return 0;
}

void Converter::write_pending_link() {
    // Nothing is pending unless link_filter set the marker. After writing, only the page is
    // carried into the cleared pending link.
    if (pending.marker == kNone) return;
    pending.record.end = static_cast<std::uint32_t>(page_text.size());
    append(links, pending.record);
    next_link_offset += kLinkRecordSize;
    ++page.link_count;
    const std::uint32_t holder = pending.record.page;
    pending = PendingLink{};
    pending.record.page = holder;
}

void Converter::flush_pending() {
    write_pending_link();
    // A page record is written only for an open page. The registers are then reset, keeping depth,
    // and the next page's first break, link and image offsets start at the current totals.
    if (page.open_page != kNone) {
        PageRecord r;
        r.name = page.name;
        r.canonical_name = page.canonical_name;
        r.anchor_set = page.anchor_handle;
        r.anchor_count = page.anchor_count;
        r.map_set = page.map_handle;
        r.map_count = page.map_count;
        r.first_link = page.first_link;
        r.link_count = page.link_count;
        r.first_image = page.first_image;
        r.image_count = page.image_count;
        r.first_break = page.first_break;
        r.break_count = page.break_count;
        r.tables_opened = tables_opened;
        r.text_start = page.text_start;
        r.text_end = static_cast<std::uint32_t>(page_text.size());
        r.flags = page.flags;
        r.carried = page.carried;
        append(pages, r);
    }
    anchor_set_handle = 0;
    map_set_handle = 0;
    const std::uint32_t depth = page.depth;
    page = PageRegisters{};
    page.depth = depth;
    page.first_break = static_cast<std::uint32_t>(breaks.size()) * kBreakEntrySize;
    page.first_link = next_link_offset;
    page.first_image = next_image_offset;
}

std::int32_t Converter::link_filter(std::string_view target, bool follow, std::optional<std::string_view> fragment,
                                    std::uint32_t document) {
    // A link still pending is written first: its name already counts it.
    write_pending_link();
    std::string external;
    std::string_view key = target;
    // For an external document, the key is built from the part before the last «#», and any
    // fragment comes from after it, replacing the given one. For example, "b.htm#sec" with
    // document 2 gives key "X00000002:b.htm" and fragment "sec"; a trailing «#» gives no fragment.
    if (document != kNone && !target.empty()) {
        const std::size_t hash = target.rfind('#');
        external = external_key(document, target.substr(0, hash));
        key = external;
        fragment = std::nullopt;
        if (hash != std::string_view::npos && hash + 1 < target.size()) fragment = target.substr(hash + 1);
    }

    std::optional<std::uint32_t> found;
    // An empty target links to the current page's own canonical name, which must exist.
    if (target.empty()) {
        if (page.canonical_name == kNone || page.canonical_name >= names.size()) return as_status(STATUS_GENERIC);
        found = page.canonical_name;
    } else {
        const auto looked = find_name(key);
        if (!looked) return looked.error();
        found = *looked;
    }
    // Checked before anything changes, so a refused link leaves every chain whole.
    if (fragment && fragment->size() > kMaxKey) {
        pending.record.fragment = kNone;
        return as_status(STATUS_OUT_OF_RANGE);
    }

    // A known name gains this link at the head of its chain: the record points to the previous
    // latest link, and the name now points at next_link_offset.
    if (found) {
        NameEntry& entry = names[*found];
        pending.record.target = *found;
        pending.record.previous = entry.latest_link;
        entry.latest_link = next_link_offset;
        ++entry.link_count;
    } else {
        pending.record.previous = kNone;
        // A new name starts its chain with this link. For a new name, `document` goes into
        // entry.page. A followed link is one level deeper than the current page, and internal
        // targets are checked against link_excluded.
        NameEntry entry;
        entry.source = source_number;
        entry.latest_link = next_link_offset;
        entry.link_count = 1;
        entry.page = document;
        if (follow) {
            entry.depth = page.depth + 1;
            if (document == kNone) {
                const auto excluded = link_excluded(target);
                if (!excluded) return static_cast<std::int32_t>(excluded.error());
                if (*excluded) entry.flags = bits(NameFlag::Excluded);
            } else {
                entry.flags = bits(NameFlag::External);
            }
        } else if (document != kNone) {
            entry.flags = bits(NameFlag::External);
        }
        const Registered added = add_name(key, entry);
        if (added.status < 0) {
            pending.record.target = kNone;
            return added.status;
        }
        if (!added.index) return as_status(STATUS_GENERIC);
        pending.record.target = *added.index;
    }

    // Setting the marker makes the next write_pending_link append this record at next_link_offset,
    // the offset the chain already points to.
    pending.record.fragment = fragment ? append_item(*fragment) : kNone;
    pending.marker = next_link_offset;
    return 0;
}

vazir::Result<LinkRecord, std::int32_t> Converter::outside_link(std::string_view target,
                                                                 std::optional<std::string_view> fragment) {
    write_pending_link();
    // Resolves a followed internal link without leaving it pending. The pending link is saved,
    // cleared, filled by link_filter, copied out and restored with its marker cleared. The name's
    // chain now points at next_link_offset, so the caller must append its record there before any
    // other link.
    const PendingLink saved = pending;
    pending.record.target = kNone;
    pending.record.fragment = kNone;
    pending.record.previous = kNone;
    pending.record.start = 0;
    pending.record.end = 0;
    pending.record.resolved = kNone;
    const std::int32_t status = link_filter(target, true, fragment, kNone);
    LinkRecord r;
    r.target = pending.record.target;
    r.fragment = pending.record.fragment;
    r.previous = pending.record.previous;
    pending = saved;
    pending.marker = kNone;
    if (status < 0) return status;
    return r;
}

vazir::Result<std::uint32_t, std::int32_t> Converter::add_image_link(std::string_view target,
                                                                     std::string_view fragment) {
    // The record starts at the last character of the page text and belongs to no page. The offset
    // it was appended at is returned.
    auto link = outside_link(target, fragment);
    if (!link) return link.error();
    LinkRecord r = *link;
    r.page = kNone;
    r.start = static_cast<std::uint32_t>(page_text.size()) - 1;
    r.end = outside_text_end(LinkKind::MapReference);
    r.resolved = kNone;
    const std::uint32_t offset = next_link_offset;
    append(links, r);
    next_link_offset += kLinkRecordSize;
    return offset;
}

}  // namespace css::builder
