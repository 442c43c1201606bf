// The Go-to window: one line naming a page (counted from 1) or a place in the current page
// as a percentage of its height.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace ui {
class Context;
}

namespace app {

struct GoToDialog;

inline constexpr std::string_view GOTO_ERROR = "Entrée non reconnue : « 12 » ou « 50 % ».";

struct GoToPage {
    std::uint32_t number;  // counted from 1
    friend bool operator==(const GoToPage&, const GoToPage&) = default;
};
struct GoToPercent {
    float percent;  // 0..100
    friend bool operator==(const GoToPercent&, const GoToPercent&) = default;
};
using GoToTarget = std::variant<GoToPage, GoToPercent>;

// What an entry asks for; none for an entry the window refuses (0 among them: the
// prompt offers pages 1 to the count).
std::optional<GoToTarget> parse_goto(std::string_view text);

// The window's body for a document of `page_count` pages: its field, the error of the last
// refused entry and its two buttons, which set `go` and `cancel`.
void goto_dialog(ui::Context& ctx, std::uint32_t page_count, GoToDialog& state, bool& go, bool& cancel);

}  // namespace app
