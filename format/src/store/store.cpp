/*
 * Keeps numbered byte records in 4096-byte pages taken from a stack of free page numbers, giving a
 * page a buffer only when bytes are first written to it; a page without one reads as zeros. A
 * writer gets an OpenRecord from create or reopen, changes it with write, write_zeros and seal,
 * and then either stores it with close, which trims surplus pages, or drops it with discard.
 * Buffers come from 64-page slabs, and a destroyed store leaves its slabs to the next store on the
 * same thread. forget retires a record's pages for good, and any later use of them throws
 * ProgramError. replay runs the same operations from a trace of numbered slots and discards every
 * open copy at the first failure.
 */
#include "store/store.h"

#include "deflate/deflate.h"
#include "vazir/crc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace store {

namespace {

constexpr std::uint64_t kPage = kPageSize;
// create and reserve check this limit before taking any page, so a refused size leaves the free
// stack as it was.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 31;  // a record never reaches 2 GiB

// Rounds up to a whole page: 1 gives 4096, 4096 stays 4096, 4097 gives 8192.
std::uint64_t round_to_page(std::uint64_t n) { return (n + kPage - 1) / kPage * kPage; }

// This can exceed rec.length: close keeps length rounded up to pages, and three pages cover 12288
// bytes.
std::uint64_t cover(const OpenRecord& rec) { return kPage * rec.pages.size(); }

// seal reads this in place of a page that has no buffer, so such a page enters the check as zeros.
const std::array<std::uint8_t, kPageSize> kZeroPage{};

// The slabs of stores that are gone, kept for the next store of the thread,
// up to 8 MiB: memory the system hands out afresh costs a fault per page,
// more than the writing the page then holds.
constexpr std::size_t kKeptSlabs = 32;
// Each thread has its own list, so the destructor and page_for_write share it without locking.
// Slabs kept here still hold the old store's bytes.
thread_local std::vector<std::unique_ptr<std::uint8_t[]>> kept_slabs;

}  // namespace

// Grows once, so the first take_page finds pages 0..1023 with page 0 on top.
Store::Store() { grow(); }

Store::~Store() {
    // Slabs past the first 32 kept are freed with slabs_. The buffers in pages_ and spare_ point
    // into these slabs and die with the store.
    for (auto& slab : slabs_)
        if (kept_slabs.size() < kKeptSlabs) kept_slabs.push_back(std::move(slab));
}

void Store::grow() {
    // pages_ and forgotten_ grow together, so every page number indexes both.
    const std::uint32_t first = static_cast<std::uint32_t>(pages_.size());
    pages_.resize(pages_.size() + kChunkPages, nullptr);
    forgotten_.resize(forgotten_.size() + kChunkPages, 0);
    // Highest first, so the lowest new page is on top.
    for (std::uint32_t i = kChunkPages; i-- > 0;) free_.push_back(first + i);
}

void Store::page_forgotten_error(std::uint32_t page) const {
    throw ProgramError("store page " + std::to_string(page) + " was forgotten (Store::forget) and is used again");
}

std::uint32_t Store::take_page() {
    if (free_.empty()) grow();
    // grow always pushes kChunkPages numbers, so an empty stack here is a program error, not an
    // input error.
    if (free_.empty()) throw ProgramError("a new chunk has free pages");
    const std::uint32_t page = free_.back();
    free_.pop_back();
    // forget never puts a page back on the stack. A retired page that turns up here throws rather
    // than being handed out.
    if (forgotten_[page]) page_forgotten_error(page);
    return page;
}

// A page back on the stack loses its bytes, so whoever takes it next reads
// zeros and never another record's data.
void Store::release_page(std::uint32_t page) {
    // The buffer goes to spare_ with its old bytes. page_for_write clears it before any page reads
    // it.
    drop_buffer(page);
    free_.push_back(page);
}

// Buffers are kept for the next page that needs one: a checked step hands
// back as many as the next one takes.
void Store::drop_buffer(std::uint32_t page) {
    if (pages_[page] != nullptr) spare_.push_back(pages_[page]);
    pages_[page] = nullptr;
}

// Adds ceil((size − cover) / 4096) pages. For example, cover 4096 and size 10000 give more = 2 and
// a cover of 12288. The length is left to the caller.
bool Store::reserve(OpenRecord& rec, std::uint64_t size) {
    if (size >= kSizeLimit) return false;
    // A size already covered takes no page and leaves modified as it is.
    if (cover(rec) >= size) return true;
    const std::uint64_t more = (size - cover(rec) + kPage - 1) / kPage;
    for (std::uint64_t i = 0; i < more; ++i) rec.pages.push_back(take_page());
    rec.modified = true;
    return true;
}

std::uint8_t* Store::page_for_write(std::uint32_t page) {
    if (page >= pages_.size()) throw ProgramError("store page " + std::to_string(page) + " is past the page list");
    if (forgotten_[page]) page_forgotten_error(page);
    if (pages_[page] == nullptr) {
        // Buffers come in slabs: one allocation for many pages costs far less
        // than one each, which the allocator would hunt for among the
        // records' own blocks.
        if (spare_.empty()) {
            if (kept_slabs.empty()) {
                // make_unique_for_overwrite leaves the bytes uninitialised; the memset below
                // clears them.
                slabs_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{kSlabPages} * kPageSize));
            } else {
                slabs_.push_back(std::move(kept_slabs.back()));
                kept_slabs.pop_back();
            }
            // The pages are pushed highest first, so the slab's first page is handed out first.
            for (std::uint32_t i = kSlabPages; i-- > 0;)
                spare_.push_back(slabs_.back().get() + std::size_t{i} * kPageSize);
        }
        pages_[page] = spare_.back();
        spare_.pop_back();
        // Clears fresh slabs and recycled buffers alike, because spare_ and kept_slabs hold stale
        // bytes.
        std::memset(pages_[page], 0, kPageSize);
    }
    return pages_[page];
}

Result<std::uint16_t> Store::create(std::uint32_t size) {
    if (records_.size() >= kMaxRecords) return WriterError::status(kStatusTooManyRecords);
    // The zero fill would fail at the end anyway; failing first creates nothing.
    if (round_to_page(size) >= kSizeLimit) return WriterError::status(kStatusFailed);
    OpenRecord rec;
    // Even a size-0 record owns one page, matching the minimum that close keeps.
    rec.pages.push_back(take_page());
    rec.modified = true;
    // This number equals the table size, so close appends the record rather than replacing one.
    rec.number = static_cast<std::uint16_t>(records_.size());
    // For size 0 this writes nothing and leaves length 0. Otherwise it sets the length and
    // reserves pages, and new pages have no buffer to clear.
    if (!write_zeros(rec, 0, size)) {
        // The number is not in the table yet, so discard returns every page this record took.
        discard(std::move(rec));
        return WriterError::status(kStatusFailed);
    }
    return close(std::move(rec));
}

Result<OpenRecord> Store::reopen(std::uint16_t number) {
    if (number >= records_.size()) return WriterError::status(kStatusNoRecord);
    const StoreRecord& r = records_[number];
    if (r.forgotten)
        throw ProgramError("store record " + std::to_string(number) + " was forgotten (Store::forget) and is reopened");
    OpenRecord rec;
    // The copy names the same pages as the stored record, so writes land in the stored bytes at
    // once. Only pages added later by reserve belong to the copy until close.
    rec.pages = r.pages;
    rec.length = r.length;
    // Closing a copy left unchanged returns early and leaves the table alone.
    rec.modified = false;
    rec.number = number;
    return rec;
}

bool Store::write(OpenRecord& rec, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    const std::uint64_t end = std::uint64_t{offset} + bytes.size();
    // The end must fit the uint32 length field.
    if (end > 0xFFFFFFFFu) return false;
    if (end > rec.length) {
        // For example, with length 0 and one page, offset 5000 plus 10 bytes gives an end of 5010,
        // so reserve(8192) adds one page.
        if (end > cover(rec) && !reserve(rec, round_to_page(end))) return false;
        rec.length = static_cast<std::uint32_t>(end);
    }
    std::uint64_t at = offset;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t index = at / kPage;
        const std::uint64_t in_page = at % kPage;
        // Each step is bounded by the page's end and by the input left. Ten bytes at offset 4090
        // go as 6 into page 0, then 4 at the start of page 1.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPage - in_page, bytes.size() - done));
        std::uint8_t* dst = page_for_write(rec.pages.at(static_cast<std::size_t>(index)));
        std::memcpy(dst + in_page, bytes.data() + done, n);
        done += n;
        at += n;
    }
    rec.modified = true;
    return true;
}

bool Store::write_zeros(OpenRecord& rec, std::uint32_t offset, std::uint32_t count) {
    if (count == 0) return true;
    const std::uint64_t end = std::uint64_t{offset} + count;
    if (end > 0xFFFFFFFFu) return false;
    if (end > rec.length) {
        if (end > cover(rec) && !reserve(rec, round_to_page(end))) return false;
        rec.length = static_cast<std::uint32_t>(end);
    }
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t index = at / kPage;
        const std::uint64_t in_page = at % kPage;
        const std::uint64_t n = std::min<std::uint64_t>(kPage - in_page, end - at);
        const std::uint32_t page = rec.pages.at(static_cast<std::size_t>(index));
        // page_for_write is not called on this path, so the retired-page check is done here.
        if (forgotten_[page]) page_forgotten_error(page);
        // A page without a buffer already reads as zeros.
        if (pages_[page] != nullptr) std::memset(pages_[page] + in_page, 0, static_cast<std::size_t>(n));
        at += n;
    }
    rec.modified = true;
    return true;
}

bool Store::seal(OpenRecord& rec, std::uint8_t kind, std::uint32_t length) {
    // reserve rounds up to whole pages itself, so the unrounded length is enough.
    if (cover(rec) < length && !reserve(rec, length)) return false;
    rec.modified = true;
    // The length is set exactly, which can shrink the record. close then releases the pages past
    // it.
    rec.length = length;
    std::uint32_t reg = 0xFFFFFFFFu;
    // Page by page over bytes 4..length-1.
    for (std::uint64_t at = 4; at < length;) {
        const std::size_t index = static_cast<std::size_t>(at / kPage);
        const std::uint64_t in_page = at % kPage;
        const std::uint64_t n = std::min<std::uint64_t>(kPage - in_page, length - at);
        const std::uint32_t page = rec.pages.at(index);
        if (forgotten_[page]) page_forgotten_error(page);
        const std::uint8_t* src = pages_[page] != nullptr ? pages_[page] : kZeroPage.data();
        reg = vazir::crc_update(reg, std::span(src + in_page, static_cast<std::size_t>(n)));
        at += n;
    }
    // The check is the low 16 bits of the register, with no final inversion. Without body bytes
    // the register keeps its start value and the check is 0xFFFF.
    const std::uint16_t check = length <= 4 ? 0xFFFF : static_cast<std::uint16_t>(reg & 0xFFFF);
    const std::array<std::uint8_t, 4> head{0x04, kind, static_cast<std::uint8_t>(check >> 8),
                                           static_cast<std::uint8_t>(check & 0xFF)};
    // The head is written big-endian after the check. If length is below 4, this write raises the
    // length to 4.
    return write(rec, 0, head);
}

std::uint16_t Store::close(OpenRecord rec) {
    if (!rec.modified) return rec.number;
    // keep is ceil(length / 4096) and at least 1: length 0 keeps 1 page, and 4097 keeps 2.
    const std::size_t keep =
        std::max<std::size_t>(1, static_cast<std::size_t>((std::uint64_t{rec.length} + kPage - 1) / kPage));
    while (rec.pages.size() > keep) {
        release_page(rec.pages.back());
        rec.pages.pop_back();
    }
    StoreRecord stored{std::move(rec.pages), rec.length, false};
    // A reopened record replaces its entry, and a record from create is appended.
    if (rec.number < records_.size()) {
        records_[rec.number] = std::move(stored);
    } else {
        records_.push_back(std::move(stored));
    }
    return rec.number;
}

void Store::discard(OpenRecord rec) {
    // Pages the open copy took beyond the stored record's own go back; the
    // stored record keeps the rest.
    std::vector<std::uint32_t> owned;
    if (rec.number < records_.size()) owned = records_[rec.number].pages;
    // The stored pages are sorted so each page of the copy is looked up by binary search.
    std::sort(owned.begin(), owned.end());
    // Walking backwards leaves the copy's lowest released page on top of the stack.
    for (std::size_t i = rec.pages.size(); i-- > 0;) {
        const std::uint32_t page = rec.pages[i];
        if (!std::binary_search(owned.begin(), owned.end(), page)) release_page(page);
    }
}

const StoreRecord& Store::record(std::uint16_t number) const {
    if (number >= records_.size())
        throw ProgramError("store record " + std::to_string(number) + " is past the records list");
    return records_[number];
}

Bytes Store::read_record(std::uint16_t number) const {
    const StoreRecord& r = record(number);
    // forget marks every page of the record, so checking the first page is enough to refuse.
    if (r.forgotten) page_forgotten_error(r.pages.front());
    // The vector starts zeroed, so pages without a buffer need no copy.
    Bytes out(r.length);
    for (std::uint64_t at = 0; at < r.length;) {
        const std::size_t index = static_cast<std::size_t>(at / kPage);
        const std::uint64_t n = std::min<std::uint64_t>(kPage, r.length - at);
        if (index >= r.pages.size())
            throw ProgramError("store offset " + std::to_string(at) + " is past the record's page list");
        const std::uint32_t page = r.pages[index];
        if (forgotten_[page]) page_forgotten_error(page);
        if (pages_[page] != nullptr) std::memcpy(out.data() + at, pages_[page], static_cast<std::size_t>(n));
        at += n;
    }
    return out;
}

void Store::forget(std::uint16_t number) {
    if (number >= records_.size())
        throw ProgramError("store record " + std::to_string(number) + " is past the records list");
    StoreRecord& r = records_[number];
    r.forgotten = true;
    // The buffers return to spare_, but the pages never return to free_. Their flag stays set for
    // the life of the store.
    for (std::uint32_t page : r.pages) {
        drop_buffer(page);
        forgotten_[page] = 1;
    }
}

Result<std::vector<std::uint16_t>> Store::replay(const StoreTrace& trace) {
    std::vector<std::optional<OpenRecord>> slots;
    std::vector<std::uint16_t> created;

    // Slots are indexed by the trace's slot byte and grow on demand.
    auto slot = [&](std::uint8_t s) -> std::optional<OpenRecord>& {
        if (s >= slots.size()) slots.resize(std::size_t{s} + 1);
        return slots[s];
    };
    // Only open copies are discarded. Records from Create and CreateOpen were closed at once and
    // stay in the table.
    auto fail = [&](std::uint32_t status) -> Result<std::vector<std::uint16_t>> {
        for (auto& open : slots) {
            if (open) discard(std::move(*open));
            open.reset();
        }
        return WriterError::status(status);
    };
    auto open_elsewhere = [&](std::uint16_t number) {
        for (const auto& open : slots)
            if (open && open->number == number) return true;
        return false;
    };

    for (const TraceOp& op : trace) {
        switch (op.kind) {
        case TraceOp::Kind::Create: {
            auto r = create(op.size);
            if (!r) return fail(r.error().status_code());
            created.push_back(r.value());
            break;
        }
        case TraceOp::Kind::CreateOpen: {
            // An occupied slot is a misuse of the trace. Failing here keeps the earlier copy in
            // the slot from being lost.
            if (slot(op.slot)) return fail(kStatusFailed);
            auto r = create(op.size);
            if (!r) return fail(r.error().status_code());
            created.push_back(r.value());
            auto opened = reopen(r.value());
            if (!opened) return fail(opened.error().status_code());
            slot(op.slot) = std::move(opened.value());
            break;
        }
        case TraceOp::Kind::Reopen: {
            if (slot(op.slot)) return fail(kStatusFailed);
            // Two open copies of one record would share pages and lose writes.
            if (open_elsewhere(op.number)) return fail(kStatusFailed);
            auto opened = reopen(op.number);
            if (!opened) return fail(opened.error().status_code());
            slot(op.slot) = std::move(opened.value());
            break;
        }
        case TraceOp::Kind::Write:
        case TraceOp::Kind::Zero: {
            auto& open = slot(op.slot);
            if (!open) return fail(kStatusFailed);
            // op.size holds the offset here. A trace may append at the current length but may not
            // leave a gap, although write itself would allow one.
            if (op.size > open->length) return fail(kStatusPastEnd);
            const bool ok = op.kind == TraceOp::Kind::Write ? write(*open, op.size, op.bytes)
                                                            : write_zeros(*open, op.size, op.count);
            if (!ok) return fail(kStatusFailed);
            break;
        }
        case TraceOp::Kind::Seal: {
            auto& open = slot(op.slot);
            if (!open) return fail(kStatusFailed);
            if (!seal(*open, op.record_kind, op.size)) return fail(kStatusFailed);
            break;
        }
        case TraceOp::Kind::Close: {
            auto& open = slot(op.slot);
            if (!open) return fail(kStatusFailed);
            // The returned number is the slot's own, so it is not needed here.
            close(std::move(*open));
            open.reset();
            break;
        }
        }
    }
    // A copy left open at the end fails the whole replay, and fail discards it.
    for (const auto& open : slots)
        if (open) return fail(kStatusFailed);
    return created;
}

}  // namespace store
