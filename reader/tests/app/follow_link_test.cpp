// Following the links of a crafted page: jumps, documents beside the open one, addresses, and
// the links that cannot be followed. Each is logged once before its destination is examined.
#include "app/app.h"

#include "page_doc.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>

namespace {

using fixtures::AppFixture;

std::filesystem::path write(AppFixture& f, const std::string& name, const testsupport::Bytes& bytes) {
    const std::filesystem::path path = f.dir.path / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Named {
    std::string document, page, anchor;
};

// One page of link words; link i covers word i. Named targets come after `offsets`.
testsupport::Bytes linked(const std::string& db_name, const std::vector<std::uint32_t>& offsets,
                          const std::vector<Named>& named) {
    testsupport::Text t;
    std::vector<std::uint32_t> starts, lengths, targets;
    const std::size_t count = offsets.size() + named.size();
    for (std::size_t i = 0; i < count; ++i) {
        starts.push_back(t.add("word "));
        lengths.push_back(4);
    }
    t.add("\n");
    targets = offsets;
    testsupport::PageDoc d;
    d.db.name = db_name;
    for (std::size_t i = 0; i < named.size(); ++i) {
        targets.push_back(0x40000000u + static_cast<std::uint32_t>(i));
        d.section16.push_back(testsupport::link_name_record(static_cast<std::uint32_t>(i), named[i].document,
                                                            named[i].page, named[i].anchor));
    }
    d.text = t.bytes;
    d.sections[1] = testsupport::rows({0}, {0});
    d.sections[5] = testsupport::rows(starts, lengths, targets);
    return d.build();
}

app::App& window(AppFixture& f, const std::filesystem::path& document) {
    app::App& a = f.make_with(std::nullopt);
    a.opening.synchronous = true;
    f.h.frame({}, [&](ui::Context& ctx) {
        a.open_document(ctx, document, false);
        if (auto* open = a.document.loaded()) open->current_view();
    });
    return a;
}

TEST(FollowLink, EveryKindOfTarget) {
    AppFixture f;
    write(f, "other.pdb", linked("other", {0}, {}));
    const auto self = write(f, "self.pdb", linked("self", {10, 0x7FF00005},
                                                  {{"https://u:pw@x.fr/", "a", ""},
                                                   {"ftp://x.fr/", "", ""},
                                                   {"missing", "", ""},
                                                   {"MailTo:a@b.fr", "", ""},
                                                   {"self", "", ""},
                                                   {"other", "", ""}}));
    struct Case {
        std::uint64_t link;
        bool followed;
        std::optional<std::string> notice;
        std::optional<std::string> address;
        std::string logged;  // the status part of the log line; empty: no log line
    };
    const Case cases[] = {
        {0, true, std::nullopt, std::nullopt, ""},
        {1, false, "Menu 5 (non pris en charge)", std::nullopt, "Menu 5 (non pris en charge)"},
        {2, true, std::nullopt, "https://u:pw@x.fr/a", "https://u:***@x.fr/a"},
        {3, true, "Le document externe [ftp://x.fr/] est introuvable.", std::nullopt, "ftp://x.fr/"},
        {4, false, "Le document externe [missing] est introuvable.", std::nullopt, ""},
        {5, true, std::nullopt, "MailTo:a@b.fr", "MailTo:a@b.fr"},
        {99, false, "pas de lien 99 dans la page", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        AppFixture g;
        app::App& a = window(g, self);
        fixtures::LogCapture log;
        bool followed = false;
        g.h.frame({}, [&](ui::Context& ctx) { followed = a.follow_link(ctx, c.link); });
        EXPECT_EQ(followed, c.followed);
        EXPECT_EQ(a.notice, c.notice);
        EXPECT_EQ(a.link_address, c.address);
        const auto lines = log.lines();
        if (c.link < 99) {
            ASSERT_GE(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(fmt::format("link {} of page 0: ", c.link), 0), 0u) << lines[0];
            if (!c.logged.empty()) {
                EXPECT_EQ(lines[0], fmt::format("link {} of page 0: {}", c.link, c.logged));
            }
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(FollowLink, DocumentsBesideTheOpenOne) {
    AppFixture f;
    const auto other = write(f, "other.pdb", linked("other", {0}, {}));
    const auto self = write(f, "self.pdb", linked("self", {}, {{"SELF", "", ""}, {"other", "", ""}}));
    app::App& a = window(f, self);
    f.h.frame({}, [&](ui::Context& ctx) { EXPECT_TRUE(a.follow_link(ctx, 0)); });
    // The open document itself: no reopening, one entry of this document recorded.
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, self);
    ASSERT_EQ(a.history.back.size(), 1u);
    EXPECT_EQ(a.history.back.back().position.path, self);
    EXPECT_FALSE(a.notice);
    f.h.frame({}, [&](ui::Context& ctx) { EXPECT_TRUE(a.follow_link(ctx, 1)); });
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, other);
    EXPECT_EQ(a.history.back.size(), 2u);
}

// Two documents whose names differ only in letter case are two documents here: the link to the
// sibling "a" opens a.pdb, both stay in the recent files, and Back to an entry of a.pdb while
// A.pdb is shown opens a.pdb again.
TEST(FollowLink, NamesThatDifferOnlyInLetterCase) {
    AppFixture f;
    const auto lower = write(f, "a.pdb", linked("a", {}, {{"A", "", ""}}));
    const auto upper = write(f, "A.pdb", linked("A", {}, {{"a", "", ""}}));
    app::App& a = window(f, upper);
    const auto follow = [&] {
        f.h.frame({}, [&](ui::Context& ctx) {
            EXPECT_TRUE(a.follow_link(ctx, 0));
            if (auto* open = a.document.loaded()) open->current_view();
        });
        ASSERT_NE(a.document.loaded(), nullptr);
    };
    follow();
    EXPECT_EQ(a.document.loaded()->path, lower) << "the sibling \"a\", not a jump inside A.pdb";
    EXPECT_EQ(a.settings.settings.recent, (std::vector<std::filesystem::path>{lower, upper}));
    follow();
    EXPECT_EQ(a.document.loaded()->path, upper);
    EXPECT_EQ(a.settings.settings.recent, (std::vector<std::filesystem::path>{upper, lower}));
    ASSERT_EQ(a.history.back.size(), 2u);
    EXPECT_EQ(a.history.back.back().position.path, lower);
    EXPECT_EQ(a.history.back.back().other_document, 1u);
    f.h.frame({}, [&](ui::Context& ctx) { a.navigate(ctx, app::Move::Back); });
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, lower) << "Back opens a.pdb again";
}

TEST(FollowLink, LinkKinds) {
    const std::pair<const char*, std::optional<app::LinkKind>> table[] = {
        {"HTTPS://x", app::LinkKind::Web}, {"http:x", app::LinkKind::Web}, {"MailTo:a", app::LinkKind::Mail},
        {"tel:1", app::LinkKind::Telephone}, {"ftp://x", std::nullopt}, {"x", std::nullopt}, {":x", std::nullopt},
    };
    for (const auto& [address, kind] : table) EXPECT_EQ(app::link_kind_of(address), kind) << address;
}

TEST(FollowLink, NothingWithoutADecodedPage) {
    const struct {
        const char* what;
        std::optional<std::filesystem::path> document;
        std::uint32_t page;
    } cases[] = {
        {"no document", std::nullopt, 0},
        {"a page the view has not shown yet", fixtures::rich_document(), 1},
        {"a page that fails to decode", QR_BAD_PAGE_DOCUMENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::App& a = f.make_with(std::nullopt);
        a.opening.synchronous = true;
        fixtures::LogCapture log;
        bool followed = true;
        f.h.frame({}, [&](ui::Context& ctx) {
            if (c.document) a.open_document(ctx, *c.document, false);
            if (auto* open = a.document.loaded()) {
                open->current_page = c.page;
                if (c.page == 0) open->current_view();
            }
            a.notice.reset();
            followed = a.follow_link(ctx, 0);
        });
        EXPECT_FALSE(followed);
        EXPECT_FALSE(a.notice);
        EXPECT_FALSE(a.link_address);
        for (const std::string& line : log.lines()) EXPECT_EQ(line.find("link 0"), std::string::npos) << line;
    }
}

}  // namespace
