/*
 * Checks the status bar's text helpers directly with fixed inputs, and then the bar as an
 * AppFixture draws it. The bar tests run a few frames with settle(), then read the labels whose
 * tops lie within 40 points of the screen's bottom, in accessibility-tree order. Hover text is
 * checked by moving the pointer to a label's centre and drawing one more frame. labels() and
 * anomalies() build FormatErrors whose labels live in one static array, so errors built by
 * separate calls format identically and can be searched for in each other's text.
 */
#include "app/status_bar.h"

#include "app/format_size.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using app::SearchSummary;
using fixtures::AppFixture;

TEST(StatusBarTexts, PagesAndSize) {
    // 2500 bytes gives "2,5 Ko", 999 gives "999 o" and 12 500 gives "13 Ko". Only a count of 1
    // takes the singular "page", while 0 takes "pages".
    EXPECT_EQ(app::pages_and_size_text(1, 2500), "1 page · 2,5 Ko");
    EXPECT_EQ(app::pages_and_size_text(2, 999), "2 pages · 999 o");
    EXPECT_EQ(app::pages_and_size_text(0, 12'500), "0 pages · 13 Ko");
}

TEST(StatusBarTexts, SearchFieldFromItsCounts) {
    // The arguments are in the SearchSummary field order: hits, capped, cancelled, running, error,
    // ranges.
    const auto search = [](std::uint64_t hits, bool capped, bool cancelled, bool running,
                           std::optional<std::string> error = std::nullopt,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {}) {
        return SearchSummary{hits, capped, cancelled, running, std::move(error), std::move(ranges)};
    };
    struct Case {
        std::optional<SearchSummary> search;
        const char* text;
    };
    // The cases expect a capped count to read "plus de N", a cancellation to read "annulée" even
    // when the count is also capped, and an error to be appended after the state. Progress while
    // running comes from the ranges: the two ranges {1,4} and {2,4} give 37.5 %, shown as 38.
    // Ranges with zero totals, or no ranges at all, read 100 %.
    const Case cases[] = {
        {std::nullopt, "Recherche : aucune"},
        {search(0, false, false, false), "Recherche : 0 résultats, terminée"},
        {search(1, false, false, false), "Recherche : 1 résultat, terminée"},
        {search(1234, false, false, false), "Recherche : 1234 résultats, terminée"},
        // The hit limit reads the same whether the workers still run or not.
        {search(5000, true, false, true, std::nullopt, {{1, 4}}), "Recherche : plus de 5000 résultats, arrêtée"},
        {search(5000, true, false, false), "Recherche : plus de 5000 résultats, arrêtée"},
        {search(3, false, true, true, std::nullopt, {{1, 4}}), "Recherche : 3 résultats, annulée"},
        {search(3, true, true, false), "Recherche : plus de 3 résultats, annulée"},
        {search(2, false, false, true, std::nullopt, {{1, 4}, {2, 4}}), "Recherche : 2 résultats, en cours 38 %"},
        // Halves of the exact value go to the even number.
        {search(0, false, false, true, std::nullopt, {{1, 8}}), "Recherche : 0 résultats, en cours 12 %"},
        {search(0, false, false, true, std::nullopt, {{5, 8}}), "Recherche : 0 résultats, en cours 62 %"},
        {search(0, false, false, true, std::nullopt, {{0, 0}, {0, 0}}), "Recherche : 0 résultats, en cours 100 %"},
        {search(0, false, false, true), "Recherche : 0 résultats, en cours 100 %"},
        {search(7, false, false, false, "range 2 unreadable"), "Recherche : 7 résultats, terminée, erreur : range 2 unreadable"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::search_text(c.search), c.text);
}

// Static labels: an error keeps only a view of its label.
const std::array<std::string, 25>& labels() {
    // Built once on first use: entries "problem 1" to "problem 25", so anomalies(n) allows n up to
    // 25.
    static const std::array<std::string, 25> texts = [] {
        std::array<std::string, 25> t;
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = "problem " + std::to_string(i + 1);
        return t;
    }();
    return texts;
}

// Error i is labelled "problem i+1", so anomalies(20)[19] formats the same as the twentieth error
// of any longer list.
std::vector<qr::read::FormatError> anomalies(std::size_t n) {
    std::vector<qr::read::FormatError> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(qr::read::FormatError::damaged(labels()[i]));
    return out;
}

TEST(StatusBarTexts, Anomalies) {
    // No anomalies gives an empty string.
    EXPECT_EQ(app::anomalies_text(0), "");
    EXPECT_EQ(app::anomalies_text(1), "1 anomalie dans la page");
    EXPECT_EQ(app::anomalies_text(25), "25 anomalies dans la page");

    const std::string one = app::anomalies_hover_text(anomalies(1));
    EXPECT_EQ(one, anomalies(1)[0].fmt());
    // The hover text lists at most 20 errors. A 21st or later turns into one final line "… N de
    // plus", so 21 and 25 errors both give 21 lines and 20 errors give 20.
    for (const std::size_t n : {20u, 21u, 25u}) {
        const std::string text = app::anomalies_hover_text(anomalies(n));
        // Lines are counted as newlines plus one, since the last line has no trailing newline.
        const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        EXPECT_EQ(lines, n == 20 ? 20u : 21u) << n;
        EXPECT_NE(text.find(anomalies(20)[19].fmt()), std::string::npos) << "the 20th is listed";
        if (n > 20) {
            EXPECT_TRUE(text.ends_with("\n… " + std::to_string(n - 20) + " de plus")) << text;
            EXPECT_EQ(text.find(anomalies(21)[20].fmt()), std::string::npos) << "the 21st is not";
        }
    }
}

// The status bar's labels of the frame, left to right.
std::vector<std::string> bar_labels(AppFixture& f) {
    std::vector<std::string> out;
    // Labels with a top lower than 40 points above the screen's bottom edge count as the status
    // bar's.
    const float bottom = f.h.ctx.input().screen_rect.max.y;
    for (const ui::AccessNode& n : f.h.ctx.access().nodes())
        if (n.role == ui::AccessRole::Label && n.rect.min.y > bottom - 40) out.push_back(n.label);
    return out;
}

// The first label whose text matches exactly, or nullopt when there is none.
std::optional<ui::AccessNode> bar_label(AppFixture& f, std::string_view text) {
    return f.h.ctx.access().find(ui::AccessRole::Label, text);
}

void settle(AppFixture& f) {
    // Three frames are drawn before the bar is read, so that values set between frames appear in
    // it.
    for (int i = 0; i < 3; ++i) f.frame();
}

TEST(StatusBar, FieldsByDocumentState) {
    {
        AppFixture f;
        f.make_with(std::nullopt);
        settle(f);
        // With no document, the bar has a single label.
        EXPECT_EQ(bar_labels(f), std::vector<std::string>{"Aucun document"});
    }
    {
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        // The notice is set directly and appears as the bar's last label.
        a.notice = "signet ajouté";
        settle(f);
        const loading::OpenDocument& open = *a.document.loaded();
        EXPECT_EQ(bar_labels(f), (std::vector<std::string>{"doc.pdb", app::pages_and_size_text(3, open.file_size),
                                                           "Recherche : aucune", "signet ajouté"}));
        // Hovering the name shows the whole path; the other labels have no hover text.
        for (const std::string& label : bar_labels(f)) {
            SCOPED_TRACE(label);
            f.frame({uitest::move(ui::center(bar_label(f, label)->rect))});
            f.frame();
            std::vector<std::string> tips;
            for (const ui::AccessNode& n : f.h.ctx.access().nodes())
                if (n.role == ui::AccessRole::Tooltip) tips.push_back(n.label);
            // Only the file name has hover text, and that text is the document's full path.
            EXPECT_EQ(tips, label == "doc.pdb" ? std::vector<std::string>{open.path.string()} : std::vector<std::string>{});
        }
        // Neighbours are 16 points apart.
        const auto name = bar_label(f, "doc.pdb"), size = bar_label(f, app::pages_and_size_text(3, open.file_size));
        EXPECT_FLOAT_EQ(size->rect.min.x - name->rect.max.x, 16);
    }
    {
        AppFixture f;
        app::AppStart start;
        start.document = f.dir.path / "missing.pdb";
        app::App& a = f.make(std::move(start));
        ASSERT_NE(a.document.failed(), nullptr);
        a.notice = "ouverture impossible";
        settle(f);
        // A failed open shows "Échec : " followed by the load error, then the notice.
        EXPECT_EQ(bar_labels(f), (std::vector<std::string>{"Échec : " + a.document.failed()->error, "ouverture impossible"}));
    }
}

TEST(StatusBar, AnomaliesOfTheCurrentPageOnly) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    settle(f);
    loading::OpenDocument& open = *a.document.loaded();
    // A neighbour's anomalies are not the current page's.
    open.current_page = 1;
    open.current_view().ready()->page.anomalies = anomalies(3);
    open.current_page = 0;
    settle(f);
    EXPECT_FALSE(bar_label(f, "3 anomalies dans la page"));
    // These anomalies go on the page that is shown, so 25 of them reach the bar.
    open.current_ready()->page.anomalies = anomalies(25);
    settle(f);
    const auto label = bar_label(f, "25 anomalies dans la page");
    ASSERT_TRUE(label);
    f.frame({uitest::move(ui::center(label->rect))});
    f.frame();
    // The tooltip text must equal the capped list built by anomalies_hover_text.
    EXPECT_TRUE(f.h.ctx.access().find(ui::AccessRole::Tooltip, app::anomalies_hover_text(anomalies(25))));

    // A page that does not decode shows no anomalies.
    AppFixture bad;
    // A document whose page fails to decode: no label of the bar may mention anomalies.
    bad.make_with(std::filesystem::path(QR_BAD_PAGE_DOCUMENT));
    settle(bad);
    for (const std::string& l : bar_labels(bad)) EXPECT_EQ(l.find("anomalie"), std::string::npos) << l;
}

}  // namespace
