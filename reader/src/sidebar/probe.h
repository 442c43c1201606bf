// What a recent-file probe learns of one path.
#pragma once

#include <cstdint>

namespace sidebar {

struct ProbeOutcome {
    bool file = false;       // a regular file; anything else counts as missing
    std::uint64_t size = 0;  // bytes, for a file

    static constexpr ProbeOutcome missing() { return {}; }
    static constexpr ProbeOutcome regular(std::uint64_t size) { return {true, size}; }
    friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

}  // namespace sidebar
