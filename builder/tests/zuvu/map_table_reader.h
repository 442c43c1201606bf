// Reads map-table records and image-map area data back, written from their
// byte layout alone: the document reader has no use for them yet, so the
// writer's tests (and later the converter's) check them through this.
#pragma once

#include "deflate/deflate.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace maptest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 8 | b[at + 1];
}

// The maps of consecutive 04 11 records, by map number from 0: a map stored
// as a single zero byte reads as empty. Any record out of form gives none
// and says why.
inline std::optional<std::vector<Bytes>> read_map_tables(std::span<const Bytes> records, std::string& why) {
    std::vector<Bytes> maps;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Bytes& r = records[k];
        const std::string at = "record " + std::to_string(k) + ": ";
        if (r.size() < 12 || r[0] != 0x04 || r[1] != 0x11) {
            why = at + "no 04 11 head";
            return std::nullopt;
        }
        const std::uint16_t check = deflate::record_check(std::span(r).subspan(4));
        if (be16(r, 2) != check) {
            why = at + "check does not match";
            return std::nullopt;
        }
        if (r[4] != 0x08 || r[5] != 0 || r[6] != 0 || r[7] != 0) {
            why = at + "header not 08 00 00 00";
            return std::nullopt;
        }
        const std::uint32_t first = be16(r, 8), last = be16(r, 10);
        if (first != (maps.size() & 0xFFFF) || last < first) {
            why = at + "map numbers " + std::to_string(first) + ".." + std::to_string(last) + " after " +
                  std::to_string(maps.size()) + " maps";
            return std::nullopt;
        }
        std::size_t p = 12;
        for (std::uint32_t n = first; n <= last; ++n) {
            if (p >= r.size()) {
                why = at + "entry past the record";
                return std::nullopt;
            }
            std::size_t length = r[p];
            if (length & 0x80) {
                if (p + 1 >= r.size()) {
                    why = at + "length past the record";
                    return std::nullopt;
                }
                length = (length & 0x7F) << 8 | r[p + 1];
                p += 2;
            } else {
                p += 1;
            }
            if (p + length > r.size()) {
                why = at + "map bytes past the record";
                return std::nullopt;
            }
            maps.emplace_back(r.begin() + static_cast<std::ptrdiff_t>(p),
                              r.begin() + static_cast<std::ptrdiff_t>(p + length));
            p += length;
        }
        if (p != r.size()) {
            why = at + "bytes after the last entry";
            return std::nullopt;
        }
    }
    return maps;
}

// One area as its bytes give it.
struct ReadArea {
    std::uint8_t shape = 0;
    bool resolved = false;
    std::uint32_t target = 0;
    std::optional<std::uint32_t> count;  // the written count of a polygon
    std::vector<std::uint8_t> signs;
    std::vector<std::uint32_t> values;
};

// The areas of one map's data. Only polygons carry their count: `counts`
// gives the number of values of each other area, in order.
inline std::optional<std::vector<ReadArea>> read_areas(std::span<const std::uint8_t> data,
                                                       std::span<const std::size_t> counts, std::string& why) {
    std::vector<ReadArea> out;
    std::size_t p = 0, other = 0;
    auto need = [&](std::size_t n) {
        if (p + n <= data.size()) return true;
        why = "area " + std::to_string(out.size()) + " runs past the map";
        return false;
    };
    while (p < data.size()) {
        ReadArea a;
        a.shape = data[p] & 0x0F;
        a.resolved = (data[p] & 0x10) != 0;
        ++p;
        if (a.resolved) {
            if (!need(4)) return std::nullopt;
            a.target = std::uint32_t{data[p]} << 24 | std::uint32_t{data[p + 1]} << 16 |
                       std::uint32_t{data[p + 2]} << 8 | data[p + 3];
            p += 4;
        }
        std::size_t n = 0;
        if (a.shape == 3) {
            if (!need(1)) return std::nullopt;
            if (data[p] & 0x80) {
                if (!need(2)) return std::nullopt;
                a.count = ((std::uint32_t{data[p]} & 0x7F) << 9) | std::uint32_t{data[p + 1]} << 1;
                p += 2;
            } else {
                a.count = std::uint32_t{data[p]} * 2;
                p += 1;
            }
            n = *a.count;
        } else {
            if (other >= counts.size()) {
                why = "more areas without a count than counts given";
                return std::nullopt;
            }
            n = counts[other++];
        }
        const std::size_t groups = (n + 7) / 8;
        if (!need(groups)) return std::nullopt;
        a.signs.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                       data.begin() + static_cast<std::ptrdiff_t>(p + groups));
        p += groups;
        for (std::size_t i = 0; i < n; ++i) {
            if (!need(1)) return std::nullopt;
            if (data[p] & 0x80) {
                if (!need(2)) return std::nullopt;
                a.values.push_back((std::uint32_t{data[p]} & 0x7F) << 8 | data[p + 1]);
                p += 2;
            } else {
                a.values.push_back(data[p]);
                p += 1;
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace maptest
