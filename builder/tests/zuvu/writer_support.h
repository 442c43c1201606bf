// Helpers of the writer's tests: readable failures, hex bytes, record
// payloads, and a store made ready to check a step's records.
#pragma once

#include "deflate/deflate.h"
#include "read/sections.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace store {
// Readable failures in test output.
inline void PrintTo(const WriterError& e, std::ostream* os) {
    if (e.is_status()) {
        *os << "status 0x" << std::hex << e.status_code() << std::dec;
    } else {
        *os << "refusal {" << e.refusal().label << ": " << e.refusal().text << "}";
    }
}
}  // namespace store

namespace writertest {

using Bytes = std::vector<std::uint8_t>;

// "04 02 0a" -> bytes; blanks between bytes are optional.
inline Bytes hex(std::string_view s) {
    Bytes out;
    int hi = -1;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// A framed record's bytes after its four head bytes.
inline Bytes payload(std::span<const std::uint8_t> record) { return Bytes(record.begin() + 4, record.end()); }

// The head a framed record of this kind and payload must have.
inline bool framed(std::span<const std::uint8_t> record, std::uint8_t kind) {
    if (record.size() < 4 || record[0] != 0x04 || record[1] != kind) return false;
    const std::uint16_t check = deflate::record_check(record.subspan(4));
    return record[2] == (check >> 8) && record[3] == (check & 0xFF);
}

// A store that already holds `first` records, so that a step's records get
// numbers from `first` on.
inline store::Store store_at(std::uint16_t first) {
    store::Store s;
    for (std::uint32_t i = 0; i < first; ++i) (void)s.create(0);
    return s;
}

inline std::optional<store::WriterError> failure_of(const store::Result<void>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// One operation of a trace changed: a byte, an offset, a length or a slot.
struct Change {
    std::string name;
    std::function<bool(store::StoreTrace&)> apply;  // false when the trace has no such operation
    std::optional<store::WriterError> status;       // the replay's status, else the check refuses
};

inline store::TraceOp* last_op(store::StoreTrace& t, store::TraceOp::Kind kind,
                               const std::function<bool(const store::TraceOp&)>& also) {
    for (std::size_t i = t.size(); i-- > 0;)
        if (t[i].kind == kind && also(t[i])) return &t[i];
    return nullptr;
}

inline std::vector<Change> changes() {
    using Op = store::TraceOp;
    // Writes whose first byte is not zero: moved or changed, they change the record.
    auto telling = [](const Op& op) { return !op.bytes.empty() && op.bytes[0] != 0; };
    auto any = [](const Op&) { return true; };
    auto change = [](Op* op, const std::function<void(Op&)>& f) {
        if (op) f(*op);
        return op != nullptr;
    };
    return {
        {"a byte of the last write",
         [=](store::StoreTrace& t) {
             return change(last_op(t, Op::Kind::Write, telling), [](Op& op) { op.bytes.back() ^= 0x01; });
         },
         std::nullopt},
        {"the offset of a write",
         [=](store::StoreTrace& t) {
             auto past_head = [=](const Op& op) { return op.size > 4 && telling(op); };
             return change(last_op(t, Op::Kind::Write, past_head), [](Op& op) { op.size += 1; });
         },
         std::nullopt},
        {"a seal's length",
         [=](store::StoreTrace& t) {
             return change(last_op(t, Op::Kind::Seal, any), [](Op& op) { op.size -= 1; });
         },
         std::nullopt},
        {"a write's slot",
         [=](store::StoreTrace& t) {
             return change(last_op(t, Op::Kind::Write, any),
                           [](Op& op) { op.slot = static_cast<std::uint8_t>(op.slot + 5); });
         },
         store::WriterError::status(store::kStatusFailed)},
    };
}

inline const std::string kDisagrees =
    "the store trace of this writer does not create the records it emits, under their numbers and with their bytes";

// Each change of `trace` must make the check of `records` (numbered from
// `first`) fail: the replay with its status, else the check with its refusal.
template <class Check>
void expect_changes_fail(const std::string& label, const store::StoreTrace& trace, const std::vector<Bytes>& records,
                         std::uint16_t first, Check check) {
    for (const Change& c : changes()) {
        store::StoreTrace changed = trace;
        if (!c.apply(changed)) {
            ADD_FAILURE() << label << ": no operation for " << c.name;
            continue;
        }
        auto s = store_at(first);
        const auto expected = c.status ? *c.status : store::WriterError::refusal(label, kDisagrees);
        EXPECT_EQ(failure_of(check(s, label, changed, records, first)), expected) << label << ": " << c.name;
    }
}

// The rows of [lo, hi) as the reader must give them: from the row that holds
// lo (the last whose key is not above it, else the first) to the last below hi.
inline std::vector<qr::read::tables::TableRow> filter(const std::vector<qr::read::tables::TableRow>& rows,
                                                      std::uint32_t lo, std::uint32_t hi) {
    std::vector<qr::read::tables::TableRow> out;
    if (lo >= hi || rows.empty()) return out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key <= lo) from = i;
    for (std::size_t i = from; i < rows.size() && rows[i].key < hi; ++i) out.push_back(rows[i]);
    return out;
}

}  // namespace writertest
