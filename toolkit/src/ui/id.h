// Widget identifiers from salts: 64-bit FNV-1a, folded to ImGui's 32 bits where needed.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

class Id {
  public:
    constexpr Id() = default;
    constexpr explicit Id(uint64_t v) : v_(v) {}
    static constexpr Id from(std::string_view salt) { return Id().with(salt); }
    constexpr Id with(std::string_view salt) const {
        uint64_t h = v_ == 0 ? OFFSET : v_;
        for (unsigned char c : salt) h = (h ^ c) * PRIME;
        return Id(h);
    }
    constexpr Id with(uint64_t n) const {
        uint64_t h = v_ == 0 ? OFFSET : v_;
        for (int i = 0; i < 8; ++i) h = (h ^ ((n >> (8 * i)) & 0xff)) * PRIME;
        return Id(h);
    }
    constexpr uint64_t value() const { return v_; }
    // ImGui's id; never 0, which ImGui reads as "no item".
    constexpr uint32_t imgui() const {
        uint32_t f = uint32_t(v_ ^ (v_ >> 32));
        return f == 0 ? 1 : f;
    }
    constexpr bool operator==(const Id&) const = default;

  private:
    static constexpr uint64_t OFFSET = 0xcbf29ce484222325ull;
    static constexpr uint64_t PRIME = 0x100000001b3ull;
    uint64_t v_ = 0;
};

}  // namespace ui
