// The one error type of the document reader (namespace qr::read: POSIX already
// owns the global name read), and the result type that carries it.
// Both are small values: parsers return them, lazily computed tables keep a copy
// and hand out copies; nothing in the reader throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "vazir/result.h"

namespace qr::read {

class FormatError {
public:
    // Labels are string literals: the error stays trivially copyable and cheap to keep.
    struct Truncated { std::string_view label; };
    struct Damaged { std::string_view label; };
    struct NotVazir { std::array<std::uint8_t, 8> type_creator; };
    struct Unsupported { std::string_view label; };
    struct PageTooLarge { std::uint32_t text_bytes; std::uint32_t limit; };

    enum class Kind : std::uint8_t { Truncated, Damaged, NotVazir, Unsupported, PageTooLarge };

    FormatError(Truncated v) : v_(v) {}
    FormatError(Damaged v) : v_(v) {}
    FormatError(NotVazir v) : v_(v) {}
    FormatError(Unsupported v) : v_(v) {}
    FormatError(PageTooLarge v) : v_(v) {}

    static FormatError truncated(std::string_view label) { return Truncated{label}; }
    static FormatError damaged(std::string_view label) { return Damaged{label}; }
    static FormatError unsupported(std::string_view label) { return Unsupported{label}; }
    static FormatError not_vazir(const std::array<std::uint8_t, 8>& type_creator) { return NotVazir{type_creator}; }
    static FormatError page_too_large(std::uint32_t text_bytes, std::uint32_t limit) {
        return PageTooLarge{text_bytes, limit};
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    template <class V> const V* get_if() const { return std::get_if<V>(&v_); }
    // The fixed label of Truncated, Damaged and Unsupported; empty for the others.
    std::string_view label() const;

    // The English text shown to the user, e.g. "truncated file: PDB header".
    std::string fmt() const;

    // Equality of the whole error: labels compare by text, not by address.
    friend bool operator==(const FormatError& a, const FormatError& b);

private:
    std::variant<Truncated, Damaged, NotVazir, Unsupported, PageTooLarge> v_;
};

static_assert(std::is_trivially_copyable_v<FormatError>, "kept in tables and copied freely");

// A value or the FormatError that prevented it.
template <class T>
using Result = vazir::Result<T, FormatError>;

}  // namespace qr::read
