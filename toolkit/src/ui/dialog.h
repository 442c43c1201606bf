// Dialog windows and the progress bar they show. A dialog floats above the panels at a
// fixed place, as large as its content: it can be neither moved by the user, resized nor
// collapsed, and has no close control (its body's buttons close it). Its chrome (shadow,
// rounded fill, border, title row) is painted from the style in force.
#pragma once

#include "ui/ui.h"

#include <functional>
#include <string_view>

namespace ui {

struct DialogFrame {
    std::string_view title;  // the title row; empty: none
    Vec2 offset;             // where the window's centre sits from the screen's centre, points
};

// Shows the dialog `id` around `body`. The first frame a dialog appears it only measures
// itself (nothing is seen) and asks for another frame. Returns the window's rectangle,
// nothing while it measures.
Rect dialog_window(Context& ctx, Id id, const DialogFrame& frame, const std::function<void(Ui&)>& body);

// A progress bar at the cursor, `width` points wide and as tall as a button, filled to
// `fraction` (clamped to 0..1; not a number: empty), `text` centred on it. Recorded in
// the access tree as a label. Returns its rectangle.
Rect progress_bar(Ui& ui, float width, float fraction, std::string_view text);

}  // namespace ui
