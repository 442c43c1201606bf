// Helpers of the writer's tests: readable failures, hex bytes, record
// payloads, and a store made ready to check a step's records.
#pragma once

#include "deflate/deflate.h"
#include "store/store.h"

#include <cstdint>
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

inline const std::string kDisagrees =
    "the store trace of this writer does not create the records it emits, under their numbers and with their bytes";

}  // namespace writertest
