// The failure of every HTML operation, and the result types that carry it.
// A value, never thrown: the conversion turns it into the page's failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vazir/result.h"

namespace dom {

// Converter statuses of the HTML side.
inline constexpr std::uint32_t STATUS_TREE_STATE = 0x80000000u;       // a mis-nested inline close that cannot be followed
inline constexpr std::uint32_t STATUS_CHARSET_RESTART = 0x83050003u;  // a charset was declared before body: parse again
inline constexpr std::uint32_t STATUS_TOO_MANY_NODES = 0x8007000Eu;   // the tree outgrew its bound for the input's size
inline constexpr std::uint32_t STATUS_TOO_MANY_STEPS = 0x800705B4u;   // tree building walked past its bound for the input's size

// A status (no texts) or a refusal: a case the converter does not handle, told by a
// fixed label of the refusing step and a fixed text. Labels and texts are literals.
class HtmlError {
public:
    struct Refusal {
        std::string_view label;
        std::string_view text;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    static HtmlError status(std::uint32_t s) { return HtmlError(s); }
    static HtmlError refusal(std::string_view label, std::string_view text) { return HtmlError(Refusal{label, text}); }

    bool is_status() const { return std::holds_alternative<std::uint32_t>(v_); }
    bool is_refusal() const { return std::holds_alternative<Refusal>(v_); }
    // Only valid for the matching form.
    std::uint32_t status_code() const { return std::get<std::uint32_t>(v_); }
    const Refusal& refusal() const { return std::get<Refusal>(v_); }

    // "label: text" for a refusal, as the conversion reports it; "status 0x…" otherwise.
    std::string describe() const;

    friend bool operator==(const HtmlError&, const HtmlError&) = default;

private:
    explicit HtmlError(std::variant<std::uint32_t, Refusal> v) : v_(v) {}
    std::variant<std::uint32_t, Refusal> v_;
};

// A value or the HtmlError that prevented it.
template <class T>
using Result = vazir::Result<T, HtmlError>;

}  // namespace dom
