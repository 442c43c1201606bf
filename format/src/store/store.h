// The writer's paged record store, its traces and the writer's failure value.
//
// Records are byte strings numbered 0..0xfffe whose bytes live in 4096-byte
// pages handed out from a free stack. A writer step may describe its records a
// second time as a trace of store operations; replaying the trace and comparing
// the created records with the emitted ones checks the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vazir/result.h"

namespace store {

using Bytes = std::vector<std::uint8_t>;

// ---- failures ----------------------------------------------------------------

// Converter statuses the store returns.
inline constexpr std::uint32_t kStatusFailed = 0x80000000u;       // slot misuse, write or seal not placed
inline constexpr std::uint32_t kStatusPastEnd = 0x8007000bu;      // trace write past the record's length
inline constexpr std::uint32_t kStatusNoRecord = 0x86010003u;     // reopening a number past the table
inline constexpr std::uint32_t kStatusTooManyRecords = 0x86010008u;  // a 0x10000th record

struct Refusal {
    std::string label;  // the refusing step
    std::string text;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The failure of a writer operation: a status or a refusal. A value, never thrown.
class WriterError {
public:
    static WriterError status(std::uint32_t s) { return WriterError(s); }
    static WriterError refusal(std::string label, std::string text) {
        return WriterError(Refusal{std::move(label), std::move(text)});
    }

    bool is_status() const { return std::holds_alternative<std::uint32_t>(v_); }
    bool is_refusal() const { return std::holds_alternative<Refusal>(v_); }
    // Only valid for the matching form.
    std::uint32_t status_code() const { return std::get<std::uint32_t>(v_); }
    const Refusal& refusal() const { return std::get<Refusal>(v_); }

    friend bool operator==(const WriterError&, const WriterError&) = default;

private:
    explicit WriterError(std::variant<std::uint32_t, Refusal> v) : v_(std::move(v)) {}
    std::variant<std::uint32_t, Refusal> v_;
};

// A value or a WriterError.
template <class T>
using Result = vazir::Result<T, WriterError>;

// A writer that uses a record after the store forgot it: a bug of the writer,
// never of the input. Caught by the conversion guard on the loader thread.
class ProgramError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throws a ProgramError: a writer's own check found a bug of its caller.
[[noreturn]] inline void program_error(const std::string& what) { throw ProgramError(what); }

// ---- traces ------------------------------------------------------------------

struct TraceOp {
    enum class Kind : std::uint8_t { Create, CreateOpen, Reopen, Write, Zero, Seal, Close };
    Kind kind = Kind::Create;
    std::uint8_t slot = 0;
    std::uint8_t record_kind = 0;  // Seal
    std::uint16_t number = 0;      // Reopen
    std::uint32_t size = 0;        // Create/CreateOpen size, Write/Zero offset, Seal length
    std::uint32_t count = 0;       // Zero
    Bytes bytes;                   // Write

    static TraceOp create(std::uint32_t size) { return {Kind::Create, 0, 0, 0, size, 0, {}}; }
    static TraceOp create_open(std::uint32_t size, std::uint8_t slot) {
        return {Kind::CreateOpen, slot, 0, 0, size, 0, {}};
    }
    static TraceOp reopen(std::uint16_t number, std::uint8_t slot) { return {Kind::Reopen, slot, 0, number, 0, 0, {}}; }
    static TraceOp write(std::uint32_t offset, Bytes bytes, std::uint8_t slot) {
        return {Kind::Write, slot, 0, 0, offset, 0, std::move(bytes)};
    }
    static TraceOp zero(std::uint32_t offset, std::uint32_t count, std::uint8_t slot) {
        return {Kind::Zero, slot, 0, 0, offset, count, {}};
    }
    static TraceOp seal(std::uint32_t length, std::uint8_t kind, std::uint8_t slot) {
        return {Kind::Seal, slot, kind, 0, length, 0, {}};
    }
    static TraceOp close(std::uint8_t slot) { return {Kind::Close, slot, 0, 0, 0, 0, {}}; }
};

using StoreTrace = std::vector<TraceOp>;

// ---- the store -----------------------------------------------------------------

inline constexpr std::uint32_t kPageSize = 4096;
inline constexpr std::uint32_t kChunkPages = 1024;
inline constexpr std::uint32_t kMaxRecords = 0xffff;  // numbers 0..0xfffe

// A record being written, owned by its writer.
struct OpenRecord {
    std::vector<std::uint32_t> pages;
    std::uint32_t length = 0;
    bool modified = false;
    std::uint16_t number = 0;
};

struct StoreRecord {
    std::vector<std::uint32_t> pages;
    std::uint32_t length = 0;
    bool forgotten = false;
};

class Store {
public:
    Store();  // 1024 free pages
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    Store(Store&&) = default;
    Store& operator=(Store&&) = default;

    // A new record of `size` zero bytes, closed at once. Fails with
    // 0x86010008 when 0xffff records exist, 0x80000000 when the size cannot be
    // placed; either way nothing changes.
    Result<std::uint16_t> create(std::uint32_t size);
    // 0x86010003 past the table; a forgotten record is a ProgramError.
    Result<OpenRecord> reopen(std::uint16_t number);
    // Writes bytes at an offset (which may lie past the length: the gap reads
    // as zeros). False when the end cannot be placed.
    bool write(OpenRecord& rec, std::uint32_t offset, std::span<const std::uint8_t> bytes);
    // Writes `count` zero bytes; pages without a buffer stay without one.
    bool write_zeros(OpenRecord& rec, std::uint32_t offset, std::uint32_t count);
    // Sets the length and puts the record head (04, kind, check) in bytes 0..3.
    bool seal(OpenRecord& rec, std::uint8_t kind, std::uint32_t length);
    // Stores the record (an unmodified one is dropped) and returns its number.
    std::uint16_t close(OpenRecord rec);
    // Drops an open record without storing it; pages it took return to the stack.
    void discard(OpenRecord rec);
    // The record's bytes; past the table or forgotten is a ProgramError.
    Bytes read_record(std::uint16_t number) const;
    // Retires the record and its pages for the life of the store.
    void forget(std::uint16_t number);

    // Applies a trace; the numbers of the records it created, in order. The
    // first failure ends it; what was applied stays.
    Result<std::vector<std::uint16_t>> replay(const StoreTrace& trace);

    // ---- inspection (tests and checks) ----
    std::size_t record_count() const { return records_.size(); }
    const StoreRecord& record(std::uint16_t number) const;
    std::size_t page_count() const { return pages_.size(); }
    const std::vector<std::uint32_t>& free_pages() const { return free_; }
    bool page_forgotten(std::uint32_t page) const { return forgotten_.at(page) != 0; }
    bool page_has_buffer(std::uint32_t page) const { return pages_.at(page) != nullptr; }

private:
    static constexpr std::uint32_t kSlabPages = 64;

    void grow();
    std::uint32_t take_page();
    void release_page(std::uint32_t page);
    void drop_buffer(std::uint32_t page);
    bool reserve(OpenRecord& rec, std::uint64_t size);
    std::uint8_t* page_for_write(std::uint32_t page);
    [[noreturn]] void page_forgotten_error(std::uint32_t page) const;

    std::vector<std::uint8_t*> pages_;  // a page's buffer, in one of the slabs, or none
    std::vector<std::unique_ptr<std::uint8_t[]>> slabs_;
    std::vector<std::uint8_t*> spare_;  // buffers no page holds
    std::vector<std::uint8_t> forgotten_;
    std::vector<std::uint32_t> free_;
    std::vector<StoreRecord> records_;
};

}  // namespace store
