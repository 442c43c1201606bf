// The .pdb association: its registry operations over a temporary store (failures injected,
// since a test run as root writes read-only files all the same), App::set_file_association
// with its notices, and the proposal window's answers. The desktop mirror goes to the test's
// own data folder, with update-desktop-database faked on PATH.
#include "app/app.h"
#include "app/assoc.h"

#include "config/settings_file.h"
#include "registry/registry.h"
#include "support/app_fixture.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;
using fixtures::ScopedEnv;
using K = assoc::RegistryOp::Kind;

const std::string PROG_KEY = "Software\\Classes\\Quorvin.Reader.pdb";
const std::string ICON_KEY = PROG_KEY + "\\DefaultIcon";
const std::string COMMAND_KEY = PROG_KEY + "\\shell\\open\\command";
const std::string OPEN_WITH = "Software\\Classes\\.pdb\\OpenWithProgids";

struct Value {
    reg::Status status = reg::ERROR_FILE_NOT_FOUND;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

Value read_value(const std::string& key_path, std::string_view name) {
    Value v;
    reg::Hkey key;
    v.status = reg::reg_open_key_ex(reg::HKEY_CURRENT_USER, key_path, 0, reg::KEY_READ, &key);
    if (v.status != reg::ERROR_SUCCESS) return v;
    v.bytes.resize(4096);
    auto size = static_cast<std::uint32_t>(v.bytes.size());
    v.status = reg::reg_query_value_ex(key, name, &v.type, v.bytes.data(), &size);
    v.bytes.resize(v.status == reg::ERROR_SUCCESS ? size : 0);
    reg::reg_close_key(key);
    return v;
}

void write_sz(const std::string& key_path, std::string_view name, std::string_view text) {
    reg::Hkey key;
    ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, key_path, &key), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::reg_set_value_ex(key, name, reg::REG_SZ, reg::sz_data(text)), reg::ERROR_SUCCESS);
    reg::reg_close_key(key);
}

// A registry store, a data folder and a fake update-desktop-database, all the test's own.
struct Desktop {
    fixtures::TempDir dir{"qr-assoc"};
    reg::ScopedStore store{dir.path / "registry.txt"};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path / "data").string()};
    ScopedEnv appdata{"LOCALAPPDATA", (dir.path / "appdata").string()};
    std::optional<ScopedEnv> path;
    std::filesystem::path entry = dir.path / "data" / "applications" / "quorvin-reader.desktop";
    std::filesystem::path calls = dir.path / "calls";

    Desktop() {
        std::filesystem::create_directories(dir.path / "bin");
        fixtures::write_program(dir.path / "bin", "update-desktop-database",
                                "printf '%s\\n' \"$@\" >> '" + calls.string() + "'");
        const char* old = std::getenv("PATH");
        path.emplace("PATH", (dir.path / "bin").string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
    }
    int refreshes() const {
        const std::string text = fixtures::read_bytes(calls);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST(AssocOps, TheFiveAndTheTwo) {
    const std::string program = "/opt/Quorvin Reader/quorvin-reader";
    const std::vector<assoc::RegistryOp> five = {
        {K::SetValue, PROG_KEY, std::nullopt, "Quorvin Reader document"},
        {K::SetValue, PROG_KEY, "FriendlyTypeName", "Quorvin Reader document"},
        {K::SetValue, ICON_KEY, std::nullopt, "\"/opt/Quorvin Reader/quorvin-reader\",0"},
        {K::SetValue, COMMAND_KEY, std::nullopt, "\"/opt/Quorvin Reader/quorvin-reader\" \"%1\""},
        {K::SetValue, OPEN_WITH, "Quorvin.Reader.pdb", ""},
    };
    EXPECT_EQ(assoc::associate_ops(program), five);
    const std::vector<assoc::RegistryOp> two = {
        {K::DeleteValue, OPEN_WITH, "Quorvin.Reader.pdb", ""},
        {K::DeleteTree, PROG_KEY, std::nullopt, ""},
    };
    EXPECT_EQ(assoc::remove_ops(), two);
}

TEST(AssocApply, WritesTheValuesAndLeavesThePdbDefaultAlone) {
    Desktop d;
    write_sz("Software\\Classes\\.pdb", "", "Other.Viewer");
    int notified = 0;
    assoc::Calls calls;
    calls.notify = [&] { ++notified; };
    const std::string program = "/opt/Quorvin Reader/quorvin-reader";
    ASSERT_TRUE(assoc::apply(assoc::associate_ops(program), calls));
    EXPECT_EQ(notified, 1);
    const struct {
        std::string key;
        std::string name;
        std::string text;
    } written[] = {
        {PROG_KEY, "", "Quorvin Reader document"},
        {PROG_KEY, "FriendlyTypeName", "Quorvin Reader document"},
        {ICON_KEY, "", "\"/opt/Quorvin Reader/quorvin-reader\",0"},
        {COMMAND_KEY, "", "\"/opt/Quorvin Reader/quorvin-reader\" \"%1\""},
        {"Software\\Classes\\.pdb", "", "Other.Viewer"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.key + " " + w.name);
        const Value v = read_value(w.key, w.name);
        ASSERT_EQ(v.status, reg::ERROR_SUCCESS);
        EXPECT_EQ(v.type, reg::REG_SZ);
        // UTF-16LE with its terminating zero, counted in the size.
        std::vector<std::uint8_t> want;
        for (const char c : w.text) want.insert(want.end(), {static_cast<std::uint8_t>(c), 0});
        want.insert(want.end(), {0, 0});
        EXPECT_EQ(v.bytes, want);
    }
    const Value listed = read_value(OPEN_WITH, "Quorvin.Reader.pdb");
    ASSERT_EQ(listed.status, reg::ERROR_SUCCESS);
    EXPECT_EQ(listed.type, reg::REG_NONE);
    EXPECT_TRUE(listed.bytes.empty());

    // Undone: the list loses the ProgID, the ProgID goes whole, the .pdb key stays.
    ASSERT_TRUE(assoc::apply(assoc::remove_ops(), calls));
    EXPECT_EQ(read_value(OPEN_WITH, "Quorvin.Reader.pdb").status, reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read_value(PROG_KEY, "").status, reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read_value("Software\\Classes\\.pdb", "").status, reg::ERROR_SUCCESS);
    // Removing what is not there succeeds, and the desktop is still told.
    EXPECT_TRUE(assoc::apply(assoc::remove_ops(), calls));
    EXPECT_EQ(notified, 3);
}

TEST(AssocApply, FailuresAreListedInOrderAndTheRestStillRuns) {
    Desktop d;
    int notified = 0;
    assoc::Calls calls;
    calls.notify = [&] { ++notified; };
    calls.create_key = [](const reg::Hkey& root, std::string_view path, reg::Hkey* key) {
        return path.ends_with("DefaultIcon") ? reg::ERROR_ACCESS_DENIED : reg::reg_create_key(root, path, key);
    };
    calls.set_value = [](const reg::Hkey& key, std::string_view name, std::uint32_t type,
                         std::span<const std::uint8_t> data) {
        return name == "Quorvin.Reader.pdb" ? reg::ERROR_DISK_FULL : reg::reg_set_value_ex(key, name, type, data);
    };
    const auto done = assoc::apply(assoc::associate_ops("/p"), calls);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), ICON_KEY + ": code 5 ; " + OPEN_WITH + ": code 112");
    EXPECT_EQ(read_value(COMMAND_KEY, "").status, reg::ERROR_SUCCESS);  // after the first failure
    EXPECT_EQ(notified, 1);

    // Removal: a key that cannot be opened for another reason than its absence, a tree that
    // cannot go; a missing key itself is fine.
    calls.open_key = [](const reg::Hkey&, std::string_view, std::uint32_t, std::uint32_t, reg::Hkey*) {
        return reg::ERROR_ACCESS_DENIED;
    };
    calls.delete_tree = [](const reg::Hkey&, std::string_view) { return reg::ERROR_ACCESS_DENIED; };
    const auto removed = assoc::apply(assoc::remove_ops(), calls);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), OPEN_WITH + ": code 5 ; " + PROG_KEY + ": code 5");
    EXPECT_EQ(notified, 2);
    calls.open_key = [](const reg::Hkey&, std::string_view, std::uint32_t, std::uint32_t, reg::Hkey*) {
        return reg::ERROR_FILE_NOT_FOUND;
    };
    calls.delete_tree = [](const reg::Hkey&, std::string_view) { return reg::ERROR_FILE_NOT_FOUND; };
    calls.delete_key = [](const reg::Hkey&, std::string_view) { return reg::ERROR_FILE_NOT_FOUND; };
    EXPECT_TRUE(assoc::apply(assoc::remove_ops(), calls));
}

TEST(AssocApply, TheDesktopIsToldEvenWhenEveryOperationFails) {
    Desktop d;
    const reg::ScopedStore nowhere(std::nullopt);  // every call: code 3
    int notified = 0;
    assoc::Calls calls;
    calls.notify = [&] { ++notified; };
    const auto done = assoc::apply(assoc::associate_ops("/p"), calls);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), PROG_KEY + ": code 3 ; " + PROG_KEY + ": code 3 ; " + ICON_KEY + ": code 3 ; " +
                                COMMAND_KEY + ": code 3 ; " + OPEN_WITH + ": code 3");
    EXPECT_EQ(notified, 1);
}

app::AppStart assoc_start(bool saving = true) {
    app::AppStart start;
    start.dialog_assoc = true;
    start.saving_enabled = saving;
    return start;
}

TEST(SetFileAssociation, AssociateThenRemoveThroughTheCommands) {
    Desktop d;
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    fixtures::LogCapture log;
    a.run_command(f.h.ctx, app::Command::Associate);
    EXPECT_EQ(a.notice, "Fichiers .pdb associés à Quorvin Reader");
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
    EXPECT_FALSE(a.settings.save_deadline);
    EXPECT_TRUE(std::filesystem::exists(d.entry));
    EXPECT_EQ(d.refreshes(), 1);
    const Value command = read_value(COMMAND_KEY, "");
    EXPECT_EQ(command.status, reg::ERROR_SUCCESS);

    // The next plain start with the user's own settings sees the association.
    {
        AppFixture g;
        app::AppStart plain;
        plain.settings_path = config::default_path();
        EXPECT_FALSE(g.make(std::move(plain)).propose_association);
    }

    a.run_command(f.h.ctx, app::Command::Dissociate);
    EXPECT_EQ(a.notice, "Association des fichiers .pdb retirée");
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Never);
    EXPECT_TRUE(a.settings.save_deadline);
    EXPECT_TRUE(a.settings.save_pending);
    EXPECT_FALSE(std::filesystem::exists(d.entry));
    EXPECT_EQ(d.refreshes(), 2);
    EXPECT_EQ(read_value(PROG_KEY, "").status, reg::ERROR_FILE_NOT_FOUND);
    for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("association")) << line;
}

TEST(SetFileAssociation, RemovingWhatIsNotThereStoresNever) {
    Desktop d;
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.set_file_association(false);
    EXPECT_EQ(a.notice, "Association des fichiers .pdb retirée");
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Never);
    EXPECT_TRUE(a.settings.save_deadline);
}

TEST(SetFileAssociation, FailuresAreToldAndLeaveThePolicy) {
    Desktop d;
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    const reg::ScopedStore nowhere(std::nullopt);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        fixtures::LogCapture log;
        a.set_file_association(on);
        const std::string failures = on ? PROG_KEY + ": code 3 ; " + PROG_KEY + ": code 3 ; " + ICON_KEY +
                                              ": code 3 ; " + COMMAND_KEY + ": code 3 ; " + OPEN_WITH + ": code 3"
                                        : OPEN_WITH + ": code 3 ; " + PROG_KEY + ": code 3";
        EXPECT_EQ(a.notice, "Association impossible : " + failures);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"association of .pdb files: " + failures});
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
        EXPECT_FALSE(a.settings.save_deadline);
    }
}

void settle(AppFixture& f) {
    for (int i = 0; i < 3; ++i) f.frame();
}

std::optional<ui::AccessNode> button(AppFixture& f, const char* label) {
    return f.h.ctx.access().find(ui::AccessRole::Button, label);
}

TEST(AssocPrompt, ShowsItsTitleNotesAndButtons) {
    Desktop d;
    AppFixture f;
    f.make_with(std::nullopt, assoc_start());
    settle(f);
    auto& access = f.h.ctx.access();
    EXPECT_TRUE(access.find(ui::AccessRole::Window, "Associer les fichiers .pdb"));
    for (const char* note : {"Quorvin Reader peut ouvrir les fichiers .pdb d'un double-clic.",
                             "Windows vous demandera de confirmer ce choix ; il reste modifiable dans les paramètres "
                             "Windows.",
                             "L'extension .pdb est aussi celle des symboles de débogage de Visual Studio."})
        EXPECT_TRUE(access.find(ui::AccessRole::Label, note)) << note;
    const auto associate = button(f, "Associer");
    const auto later = button(f, "Plus tard");
    const auto never = button(f, "Ne plus demander");
    ASSERT_TRUE(associate && later && never);
    EXPECT_LT(associate->rect.max.x, later->rect.min.x);
    EXPECT_LT(later->rect.max.x, never->rect.min.x);
    // Unanswered, it stays.
    f.frame();
    EXPECT_TRUE(f.app->propose_association);
}

TEST(AssocPrompt, EachAnswerClosesItAndDoesItsPart) {
    const struct {
        const char* button;
        bool saving;
        config::AssocPolicy policy;
        bool registered;
        bool save_scheduled;
    } cases[] = {
        {"Associer", true, config::AssocPolicy::Ask, true, false},
        {"Plus tard", true, config::AssocPolicy::Ask, false, false},
        {"Ne plus demander", true, config::AssocPolicy::Never, false, true},
        // Saving off: the policy changes in memory only.
        {"Ne plus demander", false, config::AssocPolicy::Never, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.saving ? "" : ", saving off"));
        Desktop d;
        AppFixture f;
        app::App& a = f.make_with(std::nullopt, assoc_start(c.saving));
        settle(f);
        const auto b = button(f, c.button);
        ASSERT_TRUE(b);
        f.frame({ui::ev::AccessAction{b->id}});
        EXPECT_FALSE(a.propose_association);
        EXPECT_EQ(a.settings.settings.assoc, c.policy);
        EXPECT_EQ(read_value(COMMAND_KEY, "").status == reg::ERROR_SUCCESS, c.registered);
        EXPECT_EQ(a.settings.save_deadline.has_value(), c.save_scheduled);
        settle(f);
        EXPECT_FALSE(f.h.ctx.access().find(ui::AccessRole::Window, "Associer les fichiers .pdb"));
        if (!c.saving) {
            EXPECT_FALSE(std::filesystem::exists(f.settings_file()));
        }
    }
}

TEST(AssocPrompt, EscapeIsLaterUnlessAButtonWasClickedInTheSameFrame) {
    const auto escape = [] { return std::vector<ui::Event>{uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)}; };
    {
        // With the options window open too: both close, the question is put off.
        Desktop d;
        AppFixture f;
        app::AppStart start = assoc_start();
        start.dialog_options = true;
        app::App& a = f.make_with(std::nullopt, std::move(start));
        settle(f);
        f.frame(escape());
        EXPECT_FALSE(a.propose_association);
        EXPECT_FALSE(a.options_open());
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
        EXPECT_FALSE(a.settings.save_deadline);
    }
    {
        Desktop d;
        AppFixture f;
        app::App& a = f.make_with(std::nullopt, assoc_start());
        settle(f);
        const auto never = button(f, "Ne plus demander");
        ASSERT_TRUE(never);
        std::vector<ui::Event> events = escape();
        events.insert(events.begin(), ui::ev::AccessAction{never->id});
        f.frame(std::move(events));
        EXPECT_FALSE(a.propose_association);
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Never);
    }
}

TEST(AssocPrompt, AFailedAssociationClosesTheWindowAndKeepsThePolicy) {
    Desktop d;
    AppFixture f;
    app::App& a = f.make_with(std::nullopt, assoc_start());
    settle(f);
    const reg::ScopedStore nowhere(std::nullopt);
    const auto associate = button(f, "Associer");
    ASSERT_TRUE(associate);
    f.frame({ui::ev::AccessAction{associate->id}});
    EXPECT_FALSE(a.propose_association);
    ASSERT_TRUE(a.notice);
    EXPECT_TRUE(a.notice->starts_with("Association impossible : " + PROG_KEY + ": code 3 ; ")) << *a.notice;
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
}

}  // namespace
