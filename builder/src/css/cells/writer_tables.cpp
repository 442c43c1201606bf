/*
 * Writes the cell starts of every table instance into cell-layout store records and builds the
 * directory entries that locate them. For each instance, place_tables picks head and body widths
 * from its largest offsets. encode then turns the instance's group_data runs into big-endian
 * heads, one per group's first start, and bodies, the other starts taken relative to that first.
 * Layouts within kPackedLimit are packed back to back into shared records; larger ones are spread
 * by write_spread over records of their own. RecordWriter keeps one record open at a time,
 * numbered consecutively from next, and stores it on close. writer_tables then reads the records
 * back and builds the directory.
 */
#include "css/cells/writer_tables.h"

#include "zuvu/instances.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace css::cells {

namespace {

using store::program_error;

// kDone is 0, so each step's status can be tested with if (const auto s = ...).
constexpr std::uint32_t kDone = 0;
constexpr std::uint32_t kHeadSize = 4;  // the record head in front of the values

// Values of `width` bytes one record of a spread layout holds.
std::uint64_t per_record(std::uint32_t width, bool head) {
    // Every count fills 16384 bytes: 8192 two-byte or 4096 four-byte values, and for bodies also
    // 16384 one-byte values.
    if (head) return width == 2 ? 8192 : 4096;
    return width == 1 ? 16384 : width == 2 ? 8192 : 4096;
}

// 5 becomes 6 and 6 stays 6; one-byte bodies get a pad byte so the next layout starts even.
std::uint64_t round_even(std::uint64_t n) { return (n + 1) & ~std::uint64_t{1}; }

// The values of one table, big-endian, heads then bodies.
struct Values {
    // Heads come first, then bodies, at the widths chosen for the table.
    std::vector<std::uint8_t> bytes;
    std::uint64_t heads = 0;
    std::uint64_t bodies = 0;
};

// Most significant byte first; any width other than 1 or 2 is written as four bytes.
void put(std::uint8_t* out, std::uint32_t v, std::uint32_t width) {
    switch (width) {
        case 1: out[0] = static_cast<std::uint8_t>(v); break;
        case 2:
            out[0] = static_cast<std::uint8_t>(v >> 8);
            out[1] = static_cast<std::uint8_t>(v);
            break;
        default:
            out[0] = static_cast<std::uint8_t>(v >> 24);
            out[1] = static_cast<std::uint8_t>(v >> 16);
            out[2] = static_cast<std::uint8_t>(v >> 8);
            out[3] = static_cast<std::uint8_t>(v);
    }
}

// Group data is written in host order by append_host, so it is read back with memcpy, which also
// needs no alignment.
std::uint16_t host_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t host_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Encodes the instance's heads at `heads` and its bodies at `bodies` in one
// walk over its runs. A run outside the group data, or one without cells, is
// kStatusBadLayout; more values than the instance counts, kStatusPastRecord.
template <std::uint32_t HeadWidth, std::uint32_t BodyWidth>
std::uint32_t encode(const TableInstance& t, std::span<const std::uint8_t> data, std::uint64_t head_items,
                     std::uint64_t body_items, std::uint8_t* heads, std::uint8_t* bodies) {
    // Locals: the byte stores below may alias anything, the instance too.
    const bool skip_first = t.range_first == t.range_last;
    const std::uint32_t groups = t.groups;
    const std::uint32_t table_base = t.base;
    const std::size_t size = data.size();
    const std::uint8_t* base = data.data();
    // Points at the table's first group entry: a 16-bit count, then count 32-bit starts.
    std::size_t at = t.run_offset;
    std::uint64_t h = 0, b = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        // Both checks subtract from size only once at is known to lie within it, so a broken run
        // cannot read past the data.
        if (at > size || size - at < kRunCountBytes) return kStatusBadLayout;
        const std::uint16_t count = host_u16(base + at);
        at += kRunCountBytes;
        // A run needs at least one cell, its head.
        if (count == 0 || (size - at) / kRunStartBytes < count) return kStatusBadLayout;
        const std::uint8_t* run = base + at;
        at += std::size_t{count} * kRunStartBytes;
        const std::uint32_t first = host_u32(run);
        // Without a caption range the first group's head is left out, matching head_items in
        // place_tables.
        if (g != 0 || !skip_first) {
            if (h == head_items) return kStatusPastRecord;
            std::uint32_t v = first;
            if constexpr (HeadWidth == 2) {
                // With a base of 900 and a first start of 1000, the head is stored as 100.
                if (first < table_base || first - table_base > 0xFFFF)
                    program_error("a group start outside the offsets its table instance declares");
                v = first - table_base;
            }
            put(heads + h++ * HeadWidth, v, HeadWidth);
        }
        // count is at least 1 here, so count - 1 cannot wrap; the check keeps the bodies within
        // body_items.
        if (count - 1u > body_items - b) return kStatusPastRecord;
        for (std::uint16_t k = 1; k < count; ++k) {
            const std::uint32_t p = host_u32(run + std::size_t{k} * kRunStartBytes);
            std::uint32_t v = p;
            if constexpr (BodyWidth < 4) {
                // With a first start of 1000, a start of 1010 is stored as 10 in one byte; 1300
                // would not fit one byte and is refused.
                constexpr std::uint32_t kLimit = BodyWidth == 1 ? 0x100u : 0x10000u;
                if (p < first || p - first >= kLimit)
                    program_error("a cell start outside the offsets its table instance declares");
                v = p - first;
            }
            put(bodies + b++ * BodyWidth, v, BodyWidth);
        }
    }
    // Every counted head and body slot must be filled; the pad byte stays 0.
    if (h < head_items || b < body_items) program_error("a table instance with fewer cell starts than it counts");
    return kDone;
}

std::uint32_t encode(const TableInstance& t, std::span<const std::uint8_t> data, std::uint32_t head_width,
                     std::uint32_t body_width, std::uint64_t head_items, std::uint64_t body_items,
                     std::uint8_t* heads, std::uint8_t* bodies) {
    // Picks the template from the runtime widths: heads are 2 or else 4, and bodies other than 1
    // or 2 take 4.
    const auto e = [&](auto f) { return f(t, data, head_items, body_items, heads, bodies); };
    if (head_width == 2) {
        if (body_width == 1) return e(encode<2, 1>);
        if (body_width == 2) return e(encode<2, 2>);
        return e(encode<2, 4>);
    }
    if (body_width == 1) return e(encode<4, 1>);
    if (body_width == 2) return e(encode<4, 2>);
    return e(encode<4, 4>);
}

// Creates, fills and seals the 04 09 records one after another. The open
// record's bytes gather in a buffer that goes to the store when it is sealed.
class RecordWriter {
public:
    // next is the number the store must give the next record it creates; open checks it.
    RecordWriter(store::Store& store, std::uint16_t next) : store_(store), next_(next) {}

    bool is_open() const { return open_.has_value(); }
    // The offset counts the 4-byte head, so the first layout in a record sits at 4; with no record
    // open it is 0.
    std::uint32_t offset() const { return open_ ? static_cast<std::uint32_t>(buf_.size()) : 0; }
    std::uint64_t values() const { return values_; }
    std::uint16_t number() const { return open_ ? open_->number : 0; }
    std::uint16_t next() const { return next_; }
    const std::vector<std::uint16_t>& opened() const { return opened_; }

    // size includes the head. A record number other than next_ fails, which keeps the records
    // consecutive. The buffer restarts with zeroed head bytes, and values_ restarts at 0.
    std::uint32_t open(std::uint64_t size) {
        if (size > 0xFFFFFFFFu) return store::kStatusFailed;
        auto made = store_.create(static_cast<std::uint32_t>(size));
        if (!made) return made.error().status_code();
        if (made.value() != next_) return store::kStatusFailed;
        ++next_;
        opened_.push_back(made.value());
        auto rec = store_.reopen(made.value());
        if (!rec) return rec.error().status_code();
        open_ = std::move(rec.value());
        // Reserves room for kPackedLimit bytes beyond the head, so packed appends do not
        // reallocate.
        buf_.reserve(kPackedLimit + kHeadSize);
        buf_.assign(kHeadSize, 0);
        // The record's allowed size: extend refuses to pass it until grow, reach or pad raise it.
        length_ = static_cast<std::uint32_t>(size);
        values_ = 0;
        return kDone;
    }

    // Writes everything after the head, then seals with the buffer's size as the length. A record
    // whose length_ was raised but not filled is sealed at what was written.
    std::uint32_t close() {
        if (!open_) return kDone;
        const auto length = static_cast<std::uint32_t>(buf_.size());
        if (!store_.write(*open_, kHeadSize, std::span(buf_).subspan(kHeadSize)) ||
            !store_.seal(*open_, kKindCellLayout, length))
            return store::kStatusFailed;
        (void)store_.close(std::move(*open_));
        open_.reset();
        return kDone;
    }

    // After a failure: the open record goes back unsealed.
    void abandon() {
        // With no open record there is nothing to drop.
        if (!open_) return;
        (void)store_.close(std::move(*open_));
        open_.reset();
    }

    // grow and reach only ever raise length_: reach clamps the new length between the current
    // length and the largest 32-bit value.
    void grow(std::uint64_t bytes) { reach(std::uint64_t{length_} + bytes); }
    void reach(std::uint64_t length) {
        length_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(length, length_, 0xFFFFFFFFu));
    }

    // Room for `bytes` more at the offset, or null past the record's length.
    std::uint8_t* extend(std::uint64_t bytes) {
        // A request past length_ gives null, which callers turn into kStatusPastRecord.
        if (!open_ || buf_.size() + bytes > length_) return nullptr;
        const std::size_t at = buf_.size();
        buf_.resize(at + static_cast<std::size_t>(bytes));
        return buf_.data() + at;
    }

    // `n` values of `width` bytes from `bytes`.
    std::uint32_t write(const std::uint8_t* bytes, std::uint64_t n, std::uint32_t width) {
        if (!open_) return kStatusBadLayout;
        std::uint8_t* to = extend(n * width);
        if (to == nullptr) return kStatusPastRecord;
        if (n > 0) std::memcpy(to, bytes, static_cast<std::size_t>(n * width));
        // values_ counts values, not bytes; write_spread compares it with the per_record counts.
        values_ += n;
        return kDone;
    }

    // Rounds the offset up to even; the pad byte is 0.
    void pad() {
        // Only an odd offset gains a byte, and length_ is raised to fit it.
        if (!open_ || buf_.size() % 2 == 0) return;
        reach(buf_.size() + 1);
        buf_.push_back(0);
    }

private:
    store::Store& store_;
    std::uint16_t next_;
    std::vector<std::uint16_t> opened_;
    std::optional<store::OpenRecord> open_;
    std::vector<std::uint8_t> buf_;  // the open record from its head on; its size is the write offset
    std::uint32_t length_ = 0;
    std::uint64_t values_ = 0;  // values in the open record
};

// The values of a spread layout: head records of their own, then body values
// in the last head record while it has room, then body records.
std::uint32_t write_spread(RecordWriter& w, const Values& v, std::uint32_t head_width, std::uint32_t body_width) {
    const std::uint8_t* p = v.bytes.data();
    const std::uint64_t head_per = per_record(head_width, true);
    for (std::uint64_t left = v.heads; left > 0;) {
        // Each head record is sized for the heads left, at most one record's worth: 10000 two-byte
        // heads open records for 8192 values and then 1808.
        if (!w.is_open())
            if (const auto s = w.open(std::min(left, head_per) * head_width + kHeadSize)) return s;
        const std::uint64_t n = std::min(left, head_per - w.values());
        if (const auto s = w.write(p, n, head_width)) return s;
        p += n * head_width;
        left -= n;
        // A full head record is sealed at once, so the next heads open a new one.
        if (w.values() >= head_per)
            if (const auto s = w.close()) return s;
    }
    const std::uint64_t body_per = per_record(body_width, false);
    for (std::uint64_t left = v.bodies; left > 0;) {
        // Bodies go on in the last head record while it is open and its value count, heads
        // included, is below body_per.
        if (w.is_open() && w.values() >= body_per)
            if (const auto s = w.close()) return s;
        if (!w.is_open()) {
            if (const auto s = w.open(std::min(left, body_per) * body_width + kHeadSize)) return s;
        }
        const std::uint64_t n = std::min(left, body_per - w.values());
        // The last head record was opened for its heads alone: it grows as
        // the body continues in it.
        w.reach(w.offset() + n * body_width);
        if (const auto s = w.write(p, n, body_width)) return s;
        p += n * body_width;
        left -= n;
        if (w.values() >= body_per)
            if (const auto s = w.close()) return s;
    }
    return kDone;
}

// Places each instance in turn and sets its record, place, body_record, body_records and flags.
// The open record carries over between instances, so small layouts share records.
std::uint32_t place_tables(std::span<TableInstance> instances, std::span<const std::uint8_t> data, RecordWriter& w) {
    Values v;
    for (TableInstance& t : instances) {
        // Each group owns at least one cell, its head, so cells - groups below is the body count.
        if (t.cells < t.groups) program_error("a table instance with fewer cells than row groups");
        // Without a caption range the first group's head is left out, as in encode: 3 groups give
        // 2 heads.
        const std::uint64_t head_items = t.range_first == t.range_last ? (t.groups == 0 ? 0 : t.groups - 1) : t.groups;
        const std::uint64_t body_items = std::uint64_t{t.cells} - t.groups;
        std::uint8_t flags = 0;
        std::uint32_t head_width = 4;
        // Heads take 16 bits only when the largest group start lies within 0xFFFF of the base;
        // each head is then stored as an offset from it.
        if (t.max_group_start >= t.base && t.max_group_start - t.base < 0x10000) {
            head_width = 2;
            flags |= kHeadOffsets;
        }
        std::uint32_t body_width = 4;
        // max_cell_offset picks the narrowest body width: below 0x100 one byte, below 0x10000 two,
        // otherwise four.
        if (t.max_cell_offset < 0x100) {
            body_width = 1;
            flags |= kBodyBytes;
        } else if (t.max_cell_offset < 0x10000) {
            body_width = 2;
            flags |= kBodyWords;
        }
        const std::uint64_t head_bytes = head_items * head_width;
        // One-byte bodies round up to even: 7 bodies take 8 bytes, which keeps every place even.
        const std::uint64_t body_bytes = body_width == 1 ? round_even(body_items) : body_items * body_width;
        const std::uint64_t size = head_bytes + body_bytes;

        // A layout past kPackedLimit is encoded apart and spread over records of its own. v.bytes
        // holds no pad byte; pad() adds it after writing.
        if (size > kPackedLimit) {
            v.bytes.assign(static_cast<std::size_t>(head_bytes + body_items * body_width), 0);
            v.heads = head_items;
            v.bodies = body_items;
            if (const auto s = encode(t, data, head_width, body_width, head_items, body_items, v.bytes.data(),
                                      v.bytes.data() + head_bytes))
                return s;
            // Closing the shared record first makes the spread start at w.next(), which t.record
            // takes before any record is opened.
            if (const auto s = w.close()) return s;
            const std::uint64_t head_per = per_record(head_width, true);
            const std::uint64_t body_per = per_record(body_width, false);
            const std::uint64_t groups_less_one = t.groups == 0 ? 0 : t.groups - 1;
            t.record = w.next();
            // With 10001 groups and two-byte heads, 10000 over 8192 gives place 2, so bodies are
            // said to start at record + 2. 20000 one-byte bodies give body_records 2.
            t.place = static_cast<std::uint16_t>((groups_less_one + head_per - 1) / head_per);
            t.body_record = static_cast<std::uint16_t>(t.record + t.place);
            t.body_records = static_cast<std::uint16_t>((body_items + body_per - 1) / body_per);
            flags |= kSpread;
            if (const auto s = write_spread(w, v, head_width, body_width)) return s;
            // The last spread record may stay open for later packed layouts; padding keeps their
            // place even.
            w.pad();
        } else {
            // A packed layout joins the open record if it still ends within kPackedLimit, raising
            // that record's length. Otherwise it starts a new record sized for it alone.
            if (w.is_open() && w.offset() + size <= kPackedLimit) {
                w.grow(size);
            } else {
                if (const auto s = w.close()) return s;
                if (const auto s = w.open(size + kHeadSize)) return s;
            }
            t.record = w.number();
            // The byte offset within the record, head counted, which stays below kPackedLimit and
            // so fits 16 bits.
            t.place = static_cast<std::uint16_t>(w.offset());
            t.body_record = 0;
            t.body_records = 0;
            // `size` is even and holds the pad byte, which extend leaves 0.
            std::uint8_t* at = w.extend(size);
            if (at == nullptr) return kStatusPastRecord;
            // encode writes straight into the record buffer: heads at the place, bodies right
            // after them.
            if (const auto s = encode(t, data, head_width, body_width, head_items, body_items, at, at + head_bytes))
                return s;
        }
        // The new width and spread flags are added to whatever flags the instance already holds.
        t.flags = static_cast<std::uint8_t>(t.flags | flags);
    }
    // Seals the last record, whether it was packed or spread.
    return w.close();
}

bool needs_extension(const TableInstance& t) {
    // An entry needs the extension when it carries anything the 6-byte main entry cannot: a range,
    // a class index past one byte, spread body records, or the flag already set.
    return (t.flags & kExtended) != 0 || t.class_index > 0xFF || t.range_kind != 0 || t.body_record != 0 ||
           t.body_records != 0;
}

std::vector<Bytes> directory(std::span<const TableInstance> instances) {
    std::vector<Bytes> out;
    Bytes payload;
    // Every kDirectoryRun instances make one record: 1300 instances give runs of 512, 512 and 276.
    for (std::size_t first = 0; first < instances.size(); first += kDirectoryRun) {
        const std::size_t count = std::min(kDirectoryRun, instances.size() - first);
        const auto run = instances.subspan(first, count);
        std::size_t extended = 0;
        for (const TableInstance& t : run) extended += needs_extension(t) ? 1 : 0;
        // Main entries come first, six bytes each. One six-byte extension per extended instance
        // follows, in the same instance order.
        payload.assign(6 * (count + extended), 0);
        std::uint8_t* e = payload.data();
        std::uint8_t* x = payload.data() + 6 * count;
        for (const TableInstance& t : run) {
            const bool ext = needs_extension(t);
            // The main entry holds the flags, the low byte of class_index, and the record number
            // and place, both big-endian.
            e[0] = static_cast<std::uint8_t>(ext ? t.flags | kExtended : t.flags);
            e[1] = static_cast<std::uint8_t>(t.class_index);
            put(e + 2, t.record, 2);
            put(e + 4, t.place, 2);
            e += 6;
            if (!ext) continue;
            // The extension holds range_kind, the high byte of class_index, the first body record
            // and the count of body records.
            x[0] = t.range_kind;
            x[1] = static_cast<std::uint8_t>(t.class_index >> 8);
            put(x + 2, t.body_record, 2);
            put(x + 4, t.body_records, 2);
            x += 6;
        }
        out.push_back(zuvu::instance_record(static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count),
                                            static_cast<std::uint16_t>(6 * count), payload));
    }
    return out;
}

}  // namespace

TablesResult writer_tables(std::span<TableInstance> instances, std::span<const std::uint8_t> group_data,
                           std::uint16_t next, store::Store& store) {
    RecordWriter w(store, next);
    // On a failure the open record is closed unsealed, and only the status comes back: no records
    // and no directory.
    if (const auto s = place_tables(instances, group_data, w)) {
        w.abandon();
        return s;
    }
    TableRecords out;
    out.records.reserve(w.opened().size());
    // Read back in creation order, which is number order from next.
    for (std::uint16_t n : w.opened()) out.records.push_back(store.read_record(n));
    // Built only after placing, since it reads each instance's record, place and flags.
    out.directory = directory(instances);
    return out;
}

TablesResult WriterTables::operator()(std::uint16_t next, store::Store& store) {
    // The flag is set before the layout is moved out, so even a failed call cannot be repeated.
    if (called_) throw store::ProgramError("the cell-layout records are written twice");
    called_ = true;
    // Moving the layout into a local leaves the closure without it; the instances are placed in
    // this local.
    CellLayout env = std::move(layout_);
    return writer_tables(env.instances, env.group_data, next, store);
}

}  // namespace css::cells
