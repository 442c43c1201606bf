// The Go-to window: what an entry means, where an accepted one goes, and how the window closes.
#include "app/app.h"
#include "app/goto_dialog.h"

#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <variant>

namespace {

using app::GoToPage;
using app::GoToPercent;
using app::GoToTarget;
using fixtures::AppFixture;

// The third field marks a press, so key gives a press event and release the matching release.
ui::Event key(ui::Key k) { return ui::ev::Key{k, {}, true, false}; }
ui::Event release(ui::Key k) { return ui::ev::Key{k, {}, false, false}; }

TEST(GoToEntry, PagesAndPercentagesAccepted) {
    struct Case {
        const char* text;
        GoToTarget target;
    };
    // Page forms: a bare number, a "p" or "page" prefix in any letter case with or without a
    // space, a leading plus, and blanks around it, up to 4294967295. Percentages need a % sign;
    // they may use a decimal comma and a no-break space before the sign, and range from 0 to 100.
    const Case cases[] = {
        {"12", GoToPage{12}},          {"p12", GoToPage{12}},          {"Page 12", GoToPage{12}},
        {"PAGE 12", GoToPage{12}},     {" page12 ", GoToPage{12}},     {"+7", GoToPage{7}},
        {"4294967295", GoToPage{4294967295u}},
        {"50 %", GoToPercent{50}},     {"50%", GoToPercent{50}},       {"12,5 %", GoToPercent{12.5f}},
        {"100 %", GoToPercent{100}},   {"50\u00A0%", GoToPercent{50}}, {"\t0 %\n", GoToPercent{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::parse_goto(c.text), std::optional(c.target));
    }
    // A negative zero is not below zero, and neither is a value too small for a float: it rounds to zero,
    // keeping its sign as the float would, however its exponent is written or long its run of zeros.
    const std::string zeros(50, '0');
    // Each entry has to yield exactly zero percent: these are a negative zero and values that
    // underflow a float, written in several exponent forms or with very long runs of zeros.
    const std::string zero_entries[] = {"-0 %", "1e-50 %", "1E-50%", "-1e-50 %", "0,1e-45 %", "1e-400 %",
                                        "1e-99999999999999999999 %", "123e-99 %",
                                        "0.00000000000000000000000000000000000000000000000000001 %",
                                        "0," + zeros + "1e+2 %", "-0," + zeros + zeros + "1 %"};
    for (const std::string& text : zero_entries) {
        const std::optional<GoToTarget> target = app::parse_goto(text);
        EXPECT_EQ(target, std::optional<GoToTarget>(GoToPercent{0})) << text;
        if (target && std::holds_alternative<GoToPercent>(*target)) {
            // The sign bit follows a leading minus, so "-1e-50 %" yields a negative zero and
            // "1e-50 %" a positive one.
            EXPECT_EQ(std::signbit(std::get<GoToPercent>(*target).percent), text.starts_with('-')) << text;
        }
    }
}

TEST(GoToEntry, Refused) {
    // Refused: negative or above-100 percentages, blank or sign-only text, page 0, one past
    // 4294967295, a prefix with no number, trailing words, an exponent without a % sign, nan and
    // inf, and doubled prefixes or signs.
    for (const char* text : {"-5 %", "150 %", "100.5 %", "", "   ", "+", "-3", "4294967296", "0", "page", "p",
                             "12 pages", "1e2", "%", "nan %", "inf %", "12abc", "pp12", "+-3",
                             // Too large for a float, however it is written, and a lone exponent.
                             "1e50 %", "-1e50 %", "1e99999999999999999999 %", "0.001e45 %",
                             "1000000000000000000000000000000000000000 %", "1e %", "e-50 %"}) {
        EXPECT_EQ(app::parse_goto(text), std::nullopt) << text;
    }
}

struct GoToWindow {
    AppFixture f;
    app::App& a;
    // Opening is synchronous, so the rich document is loaded once the constructor returns.
    GoToWindow() : a(f.make_with(std::nullopt)) {
        a.opening.synchronous = true;
        f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, fixtures::rich_document(), false); });
        f.frame();
    }
    loading::OpenDocument& shown() { return *a.document.loaded(); }
    // Opens the window holding `text` and presses Enter once its field has the keyboard.
    void enter(const std::string& text) {
        a.goto_dialog = app::GoToDialog{text, std::nullopt, true, 0};
        // Two empty frames so the field takes the keyboard before Enter arrives.
        f.frame();
        f.frame();
        f.frame({key(ui::Key::Enter)});
        // The release goes in its own frame, after the press.
        f.frame({release(ui::Key::Enter)});
    }
};

TEST(GoToWindow, EnterMovesOrShowsTheError) {
    GoToWindow w;
    // page_count less one is the zero-based last page; at least two pages are needed so that "page
    // 2" lands inside the document.
    const std::uint32_t last = w.shown().page_count - 1;
    ASSERT_GE(last, 1u);

    w.enter("page 2");
    EXPECT_FALSE(w.a.goto_dialog);
    // "page 2" is one-based and lands on index 1.
    EXPECT_EQ(w.shown().current_page, 1u);

    // Past the count: the last page.
    w.enter("999");
    EXPECT_FALSE(w.a.goto_dialog);
    EXPECT_EQ(w.shown().current_page, last);

    // Page 0 and a word are refused: the window stays open with GOTO_ERROR, keeps the text as
    // typed and leaves the page where it was.
    for (const char* refused : {"0", "douze"}) {
        SCOPED_TRACE(refused);
        w.enter(refused);
        ASSERT_TRUE(w.a.goto_dialog);
        EXPECT_EQ(w.a.goto_dialog->error, std::string(app::GOTO_ERROR));
        EXPECT_EQ(w.a.goto_dialog->text, refused) << "the text stays for mending";
        EXPECT_EQ(w.shown().current_page, last);
    }
    // Escape closes it without moving.
    w.f.frame({key(ui::Key::Escape)});
    EXPECT_FALSE(w.a.goto_dialog);
    EXPECT_EQ(w.shown().current_page, last);
}

TEST(GoToWindow, APercentageIsRecordedSoBackReturns) {
    GoToWindow w;
    // Moves to page 1 first so there is a position for Back to return to.
    w.f.h.frame({}, [&](ui::Context& ctx) { w.a.navigate(ctx, app::Move::NextPage); });
    w.f.frame();
    const std::optional<nav::Position> before = w.a.current_position();
    ASSERT_TRUE(before);
    const std::size_t recorded = w.a.history.back.size();

    w.f.h.frame({}, [&](ui::Context& ctx) { w.a.go_to_target(ctx, GoToPercent{50}); });
    const pageview::ReadyView* ready = w.shown().current_ready();
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(w.shown().current_page, 1u) << "a percentage stays on the page";
    // 50 % becomes a pending scroll anchor at fraction 0.5 on the current page, not a change of
    // page.
    EXPECT_EQ(ready->pending_anchor, pageview::ScrollAnchor::fraction(0.5f));
    // Exactly one history entry is added, and it holds the position from before the jump.
    ASSERT_EQ(w.a.history.back.size(), recorded + 1);
    EXPECT_EQ(w.a.history.back.back().position, *before);

    w.f.h.frame({}, [&](ui::Context& ctx) { w.a.navigate(ctx, app::Move::Back); });
    EXPECT_EQ(w.a.current_position(), before);
}

TEST(GoToWindow, AnAcceptedEntryWithoutADocumentOnlyCloses) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    // No document is loaded, so an accepted "3" only closes the window and leaves history empty.
    a.goto_dialog = app::GoToDialog{"3", std::nullopt, true, 0};
    f.frame();
    f.frame();
    f.frame({key(ui::Key::Enter)});
    EXPECT_FALSE(a.goto_dialog);
    EXPECT_TRUE(a.history.back.empty());
}

}  // namespace
