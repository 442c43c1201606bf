// ENTITY_TABLE: the named character references (the 252 of HTML 4.01 and "apos"),
// sorted by the bytes of their names, which are case-sensitive.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dom {

struct Entity {
    std::string_view name;
    std::uint32_t code_point;
};

// Half-open range of the entries whose name begins with one letter.
struct EntityRange {
    std::uint16_t first;
    std::uint16_t end;
};

extern const std::array<Entity, 253> ENTITY_TABLE;
extern const std::array<EntityRange, 26> ENTITY_INDEX_UPPER;  // first letters A-Z
extern const std::array<EntityRange, 26> ENTITY_INDEX_LOWER;  // first letters a-z

}  // namespace dom
