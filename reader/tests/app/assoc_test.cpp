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
#include "sys/paths.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;
using fixtures::ScopedEnv;
using K = assoc::RegistryOp::Kind;

// Key paths are relative to HKEY_CURRENT_USER, as read_value and write_sz open them. The expected
// failure texts below are built from these constants, so each must match the path that assoc uses
// character for character.
const std::string PROG_KEY = "Software\\Classes\\Quorvin.Reader.pdb";
const std::string ICON_KEY = PROG_KEY + "\\DefaultIcon";
const std::string COMMAND_KEY = PROG_KEY + "\\shell\\open\\command";
// The association lists its ProgID here as a value name. It leaves the default of
// Software\Classes\.pdb as it is, which the apply test checks with a pre-set "Other.Viewer".
const std::string OPEN_WITH = "Software\\Classes\\.pdb\\OpenWithProgids";

// Outcome of one read. bytes is left empty whenever the query does not succeed. When the open
// fails, type stays 0 and status carries the open's code.
struct Value {
    reg::Status status = reg::ERROR_FILE_NOT_FOUND;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// Opens the key for reading and queries into a 4096-byte buffer. size goes in as the buffer's
// capacity and comes back as the byte count written, and bytes is cut to that count. The key is
// closed only when the open succeeded.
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

// Creates the key, or opens it if it already exists, and stores text as REG_SZ through sz_data. A
// failed ASSERT here returns from this helper only, and the calling test goes on.
void write_sz(const std::string& key_path, std::string_view name, std::string_view text) {
    reg::Hkey key;
    ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, key_path, &key), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::reg_set_value_ex(key, name, reg::REG_SZ, reg::sz_data(text)), reg::ERROR_SUCCESS);
    reg::reg_close_key(key);
}

// A registry store, a data folder and a fake update-desktop-database, all the test's own.
struct Desktop {
    // Members are built in declaration order, so dir.path is ready for every later initializer.
    // dir is destroyed last, after the store and the environment variables have been put back.
    fixtures::TempDir dir{"qr-assoc"};
    reg::ScopedStore store{dir.path / "registry.txt"};
    // The desktop entry goes under XDG_DATA_HOME, which is why entry below lies under dir/data.
    ScopedEnv data{"XDG_DATA_HOME", (dir.path / "data").string()};
    ScopedEnv appdata{"LOCALAPPDATA", (dir.path / "appdata").string()};
    // Kept optional so PATH is replaced only in the constructor body, after the fake program
    // exists.
    std::optional<ScopedEnv> path;
    std::filesystem::path entry = dir.path / "data" / "applications" / "quorvin-reader.desktop";
    // Log file that the fake update-desktop-database appends its arguments to.
    std::filesystem::path calls = dir.path / "calls";

    Desktop() {
        std::filesystem::create_directories(dir.path / "bin");
        // printf '%s\n' writes one line per argument. With no argument it still prints the format
        // once, as an empty line. So each call adds at least one line.
        fixtures::write_program(dir.path / "bin", "update-desktop-database",
                                "printf '%s\\n' \"$@\" >> '" + calls.string() + "'");
        const char* old = std::getenv("PATH");
        // The test's bin goes first so the fake shadows any real program. If PATH is unset,
        // /usr/bin:/bin keep the usual tools reachable.
        path.emplace("PATH", (dir.path / "bin").string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
    }
    // Counts newlines in the call log. This equals the number of calls only while each call passes
    // at most one argument.
    int refreshes() const {
        const std::string text = fixtures::read_bytes(calls);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// std::nullopt as the name means the key's default value. The program path contains a space, so
// the icon and the command quote it. "%1" stands for the opened document. The OpenWithProgids
// value carries empty text.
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
    // Removal first drops the listing value, then deletes the whole ProgID tree.
    // Software\Classes\.pdb itself is never named.
    const std::vector<assoc::RegistryOp> two = {
        {K::DeleteValue, OPEN_WITH, "Quorvin.Reader.pdb", ""},
        {K::DeleteTree, PROG_KEY, std::nullopt, ""},
    };
    EXPECT_EQ(assoc::remove_ops(), two);
}

TEST(AssocApply, WritesTheValuesAndLeavesThePdbDefaultAlone) {
    Desktop d;
    // A foreign default on .pdb, written before applying, must survive both the association and
    // its removal.
    write_sz("Software\\Classes\\.pdb", "", "Other.Viewer");
    int notified = 0;
    assoc::Calls calls;
    // A default DesktopFault is what notify returns here when the desktop side has nothing to
    // report. The counter shows how many times apply called it.
    calls.notify = [&] {
        ++notified;
        return assoc::DesktopFault{};
    };
    const std::string program = "/opt/Quorvin Reader/quorvin-reader";
    ASSERT_TRUE(assoc::apply(assoc::associate_ops(program), calls));
    // One apply runs five registry operations but notifies only once.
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
        // Each ASCII character becomes its byte followed by a zero. For example, "Other.Viewer"
        // has 12 characters, giving 24 bytes plus the 2-byte terminator, 26 in all. This holds
        // only because every expected text here is ASCII.
        for (const char c : w.text) want.insert(want.end(), {static_cast<std::uint8_t>(c), 0});
        want.insert(want.end(), {0, 0});
        EXPECT_EQ(v.bytes, want);
    }
    // The OpenWithProgids entry is a REG_NONE value with no data.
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
    // Three applies so far (associate, remove, remove again), each notifying once, even when it
    // removed nothing.
    EXPECT_EQ(notified, 3);
}

TEST(AssocApply, FailuresAreListedInOrderAndTheRestStillRuns) {
    Desktop d;
    int notified = 0;
    assoc::Calls calls;
    calls.notify = [&] {
        ++notified;
        return assoc::DesktopFault{};
    };
    // Injected failures: creating any key ending in DefaultIcon is refused with access denied.
    // Every other key goes to the real store.
    calls.create_key = [](const reg::Hkey& root, std::string_view path, reg::Hkey* key) {
        return path.ends_with("DefaultIcon") ? reg::ERROR_ACCESS_DENIED : reg::reg_create_key(root, path, key);
    };
    calls.set_value = [](const reg::Hkey& key, std::string_view name, std::uint32_t type,
                         std::span<const std::uint8_t> data) {
        // Writing the value named after the ProgID, which is the OpenWithProgids listing, fails
        // with disk full.
        return name == "Quorvin.Reader.pdb" ? reg::ERROR_DISK_FULL : reg::reg_set_value_ex(key, name, type, data);
    };
    const auto done = assoc::apply(assoc::associate_ops("/p"), calls);
    ASSERT_FALSE(done);
    // Failures are joined as "key: code N" with " ; " in operation order. The text pins
    // ERROR_ACCESS_DENIED as code 5 and ERROR_DISK_FULL as code 112.
    EXPECT_EQ(done.error(), ICON_KEY + ": code 5 ; " + OPEN_WITH + ": code 112");
    EXPECT_EQ(read_value(COMMAND_KEY, "").status, reg::ERROR_SUCCESS);  // after the first failure
    // Still a single notification, despite two failures.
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
    // When opening and deleting all report "not found", removal succeeds: absence is what removal
    // aims at. delete_key is stubbed the same way, so any path through it also sees absence.
    calls.open_key = [](const reg::Hkey&, std::string_view, std::uint32_t, std::uint32_t, reg::Hkey*) {
        return reg::ERROR_FILE_NOT_FOUND;
    };
    calls.delete_tree = [](const reg::Hkey&, std::string_view) { return reg::ERROR_FILE_NOT_FOUND; };
    calls.delete_key = [](const reg::Hkey&, std::string_view) { return reg::ERROR_FILE_NOT_FOUND; };
    EXPECT_TRUE(assoc::apply(assoc::remove_ops(), calls));
}

TEST(AssocApply, TheDesktopIsToldEvenWhenEveryOperationFails) {
    Desktop d;
    // This guard lasts to the end of the test, so every apply below runs against no store at all.
    const reg::ScopedStore nowhere(std::nullopt);  // every call: code 3
    int notified = 0;
    assoc::Calls calls;
    calls.notify = [&] {
        ++notified;
        return assoc::DesktopFault{};
    };
    const auto done = assoc::apply(assoc::associate_ops("/p"), calls);
    ASSERT_FALSE(done);
    // All five associate operations fail and each is listed. PROG_KEY appears twice because two
    // operations write to it.
    EXPECT_EQ(done.error(), PROG_KEY + ": code 3 ; " + PROG_KEY + ": code 3 ; " + ICON_KEY + ": code 3 ; " +
                                COMMAND_KEY + ": code 3 ; " + OPEN_WITH + ": code 3");
    EXPECT_EQ(notified, 1);
}

// The registry took every operation but the desktop entry did not follow: the value says so.
// Behind a registry failure the failure text alone is the result.
TEST(AssocApply, TheDesktopEntrysFaultComesBackWithTheRegistrysSuccess) {
    Desktop d;
    const shellapi::DesktopEntryFault fault{shellapi::DesktopEntryFault::Step::Write, EROFS};
    assoc::Calls calls;
    // notify reports that writing the desktop entry failed with EROFS.
    calls.notify = [&] { return assoc::DesktopFault(fault); };
    // For both the associate and the remove lists, a registry success comes back as a success
    // whose value is the desktop fault.
    for (const auto& ops : {assoc::associate_ops("/p"), assoc::remove_ops()}) {
        const auto done = assoc::apply(ops, calls);
        ASSERT_TRUE(done);
        EXPECT_EQ(*done, fault);
    }
    // Every value write is now denied, so the first failure is PROG_KEY's default value. The rest
    // of the list is not pinned here. The desktop fault does not appear, because the result holds
    // only the failure text.
    calls.set_value = [](const reg::Hkey&, std::string_view, std::uint32_t, std::span<const std::uint8_t>) {
        return reg::ERROR_ACCESS_DENIED;
    };
    const auto failed = assoc::apply(assoc::associate_ops("/p"), calls);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(PROG_KEY + ": code 5 ; ")) << failed.error();
}

// Start options with the proposal window open from the first frame. saving decides whether policy
// changes can be scheduled for saving.
app::AppStart assoc_start(bool saving = true) {
    app::AppStart start;
    start.dialog_assoc = true;
    start.saving_enabled = saving;
    return start;
}

// The Associate command leaves the policy at Ask and schedules no save. It writes the desktop
// entry under the test's data folder and runs the fake refresh once.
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
        // A second app shares the same registry store through d. Started from the default settings
        // path, it finds the association in place and does not propose it again.
        AppFixture g;
        app::AppStart plain;
        plain.settings_path = config::default_path();
        EXPECT_FALSE(g.make(std::move(plain)).propose_association);
    }

    // Dissociating stores the Never policy and schedules a save. It also removes the entry and
    // runs the refresh a second time.
    a.run_command(f.h.ctx, app::Command::Dissociate);
    EXPECT_EQ(a.notice, "Association des fichiers .pdb retirée");
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Never);
    EXPECT_TRUE(a.settings.save_deadline);
    EXPECT_TRUE(a.settings.save_pending);
    EXPECT_FALSE(std::filesystem::exists(d.entry));
    EXPECT_EQ(d.refreshes(), 2);
    EXPECT_EQ(read_value(PROG_KEY, "").status, reg::ERROR_FILE_NOT_FOUND);
    // "association of .pdb files: " is the failure log prefix (see the failure test), so a success
    // must log nothing that starts that way.
    for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("association")) << line;
}

// With nothing associated, removal still succeeds and still switches the policy to Never.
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
    // With no store, every registry call fails. true runs the five associate operations, false the
    // two removal operations, each listed in its list's order.
    const reg::ScopedStore nowhere(std::nullopt);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        fixtures::LogCapture log;
        a.set_file_association(on);
        const std::string failures = on ? PROG_KEY + ": code 3 ; " + PROG_KEY + ": code 3 ; " + ICON_KEY +
                                              ": code 3 ; " + COMMAND_KEY + ": code 3 ; " + OPEN_WITH + ": code 3"
                                        : OPEN_WITH + ": code 3 ; " + PROG_KEY + ": code 3";
        EXPECT_EQ(a.notice, "Association impossible : " + failures);
        // Exactly one log line per failed attempt, carrying the same failure list as the notice.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"association of .pdb files: " + failures});
        // A failure in either direction leaves the policy at Ask and schedules no save.
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
        EXPECT_FALSE(a.settings.save_deadline);
    }
}

// Three frames run before any widget lookup, so the windows opened at start can be found by role
// and label.
void settle(AppFixture& f) {
    for (int i = 0; i < 3; ++i) f.frame();
}

// Empty when no button with that label is in the accessibility tree, which the tests assert on
// before using the id.
std::optional<ui::AccessNode> button(AppFixture& f, const char* label) {
    return f.h.ctx.access().find(ui::AccessRole::Button, label);
}

// Desktop entries that cannot be written: the folder they go in is a file, a link into a folder
// that does not exist, a link that leads round.
struct Unwritable {
    const char* what;
    std::function<void(const Desktop&)> make;
    int error;
};

// A function-local static, built once. The removal test reuses its first case.
const std::vector<Unwritable>& unwritable() {
    static const std::vector<Unwritable> cases = {
        {"its folder is a file",
         [](const Desktop& d) {
             // data/ is created, then data/applications is written as an empty file, so the
             // entry's folder is a file: ENOTDIR.
             std::filesystem::create_directories(d.entry.parent_path().parent_path());
             fixtures::write_bytes(d.entry.parent_path(), "");
         },
         ENOTDIR},
        {"a link into a missing folder",
         [](const Desktop& d) {
             std::filesystem::create_directories(d.entry.parent_path());
             // The entry is a dangling link into dir/gone, which does not exist: ENOENT.
             std::filesystem::create_symlink(d.dir.path / "gone" / "reader.desktop", d.entry);
         },
         ENOENT},
        {"a link loop",
         [](const Desktop& d) {
             std::filesystem::create_directories(d.entry.parent_path());
             // A relative link whose target is its own name, so resolving it goes round: ELOOP.
             std::filesystem::create_symlink("quorvin-reader.desktop", d.entry);
         },
         ELOOP},
    };
    return cases;
}

// True when any captured log line starts with start.
bool logged(const fixtures::LogCapture& log, std::string_view start) {
    for (const std::string& line : log.lines())
        if (line.starts_with(start)) return true;
    return false;
}

// The registry holds the association but the desktop does not show it: the notice says so, by
// the command and by the proposal's "Associer" alike; the policy stays as it was.
TEST(SetFileAssociation, ADesktopEntryNotWrittenIsToldWithItsCause) {
    enum class Road { Command, Proposal };
    for (const Unwritable& c : unwritable()) {
        for (const Road road : {Road::Command, Road::Proposal}) {
            SCOPED_TRACE(std::string(c.what) + (road == Road::Command ? ", by the command" : ", by the proposal"));
            Desktop d;
            c.make(d);
            AppFixture f;
            fixtures::LogCapture log;
            // Only the proposal road needs the window open at start.
            app::App& a = f.make_with(std::nullopt, road == Road::Proposal ? assoc_start() : app::AppStart{});
            if (road == Road::Command) {
                a.run_command(f.h.ctx, app::Command::Associate);
            } else {
                settle(f);
                const auto associate = button(f, "Associer");
                ASSERT_TRUE(associate);
                // Pressing "Associer" closes the proposal even though the desktop part failed.
                f.frame({ui::ev::AccessAction{associate->id}});
                EXPECT_FALSE(a.propose_association);
            }
            EXPECT_EQ(a.notice, std::string("Fichiers .pdb associés dans le registre, mais l’entrée de bureau n’a pas "
                                             "pu être écrite : ") +
                                    std::strerror(c.error));
            EXPECT_EQ(read_value(COMMAND_KEY, "").status, reg::ERROR_SUCCESS) << "the registry part is done";
            EXPECT_TRUE(logged(log, "desktop entry not written: "));
            // The registry part succeeded, so no registry failure is logged. Only the desktop
            // entry's cause is.
            EXPECT_FALSE(logged(log, "association of .pdb files"));
            EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
            EXPECT_FALSE(a.settings.save_deadline);
        }
    }
}

// Removed from the registry while the entry stays (a folder full of files in its place): the
// policy becomes "never" as after any removal, and the notice tells that the entry is still
// there. A folder on the way that is a file holds no entry: that removal is whole.
TEST(SetFileAssociation, ADesktopEntryNotRemovedIsToldWithItsCause) {
    const struct {
        const char* what;
        std::function<void(const Desktop&)> make;
        std::string notice;
    } cases[] = {
        {"a folder in its place",
         [](const Desktop& d) {
             // A non-empty folder at the entry's path cannot be removed as the entry: ENOTEMPTY.
             std::filesystem::create_directories(d.entry);
             fixtures::write_bytes(d.entry / "kept", "");
         },
         std::string("Association des fichiers .pdb retirée du registre, mais l’entrée de bureau n’a pas pu être "
                     "supprimée : ") +
             std::strerror(ENOTEMPTY)},
        {"its folder is a file", unwritable()[0].make, "Association des fichiers .pdb retirée"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop d;
        AppFixture f;
        app::App& a = f.make_with(std::nullopt);
        a.set_file_association(true);
        ASSERT_EQ(a.notice, "Fichiers .pdb associés à Quorvin Reader");
        // The entry written by the association goes away with the whole data folder, so make
        // starts from nothing.
        std::filesystem::remove_all(d.dir.path / "data");
        c.make(d);
        fixtures::LogCapture log;
        a.set_file_association(false);
        EXPECT_EQ(a.notice, c.notice);
        EXPECT_EQ(read_value(OPEN_WITH, "Quorvin.Reader.pdb").status, reg::ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Never);
        EXPECT_TRUE(a.settings.save_deadline);
        // The "not removed" log line appears exactly when the notice is not the plain one.
        EXPECT_EQ(logged(log, "desktop entry not removed: "), c.notice != "Association des fichiers .pdb retirée");
    }
}

// The program's path as the association asks for it. Unknown before the registry is touched,
// the association is refused; unknown or not UTF-8 when the desktop entry is written, the
// registry holds the association and the notice tells why the desktop does not show it.
TEST(SetFileAssociation, TheProgramsPathIsToldWhenItCannotBeHad) {
    const std::string not_written =
        "Fichiers .pdb associés dans le registre, mais l’entrée de bureau n’a pas pu être écrite : ";
    const std::string gone = std::string("chemin du programme introuvable : ") + std::strerror(ENOENT);
    const struct {
        const char* what;
        std::vector<sys::PathResult> answers;  // the path's answers in turn, the last one kept
        std::string notice;
        bool registered;
    } cases[] = {
        {"gone from the start", {{{}, ENOENT}}, "Association impossible : " + gone, false},
        {"gone once registered", {{"/opt/qr/quorvin-reader", 0}, {{}, ENOENT}}, not_written + gone, true},
        {"not UTF-8", {{"/opt/qr\xff/quorvin-reader", 0}}, not_written + "le chemin du programme n’est pas en UTF-8",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop d;
        AppFixture f;
        app::App& a = f.make_with(std::nullopt);
        std::size_t asked = 0;
        const sys::ScopedExecutablePath program(
            [&] { return c.answers[std::min(asked++, c.answers.size() - 1)]; });
        a.set_file_association(true);
        EXPECT_EQ(a.notice, c.notice);
        EXPECT_EQ(read_value(COMMAND_KEY, "").status == reg::ERROR_SUCCESS, c.registered);
        // In none of the cases is a desktop entry left on disk.
        EXPECT_FALSE(std::filesystem::exists(d.entry));
        EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
    }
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
    // The three buttons sit left to right, "Associer", "Plus tard", "Ne plus demander", each
    // ending before the next begins.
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
        // Only "Associer" registers. Only "Ne plus demander" with saving on schedules a save.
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
        // Frames run again so the closed window has left the accessibility tree before it is
        // looked up.
        settle(f);
        EXPECT_FALSE(f.h.ctx.access().find(ui::AccessRole::Window, "Associer les fichiers .pdb"));
        if (!c.saving) {
            // With saving off, nothing writes the settings file, although the policy in memory is
            // Never.
            EXPECT_FALSE(std::filesystem::exists(f.settings_file()));
        }
    }
}

TEST(AssocPrompt, EscapeIsLaterUnlessAButtonWasClickedInTheSameFrame) {
    // A press and release of Escape in one frame.
    const auto escape = [] { return std::vector<ui::Event>{uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)}; };
    {
        // With the options window open too: both close, the question is put off.
        Desktop d;
        AppFixture f;
        app::AppStart start = assoc_start();
        start.dialog_options = true;
        app::App& a = f.make_with(std::nullopt, std::move(start));
        settle(f);
        // One Escape closes both windows and acts as "Plus tard": the policy stays Ask and no save
        // is scheduled.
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
        // The click is placed before the Escape events in the same frame, and it decides the
        // answer: Never.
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
    // The store goes away only after the window is up, so the press reaches an association that
    // fails.
    const reg::ScopedStore nowhere(std::nullopt);
    const auto associate = button(f, "Associer");
    ASSERT_TRUE(associate);
    f.frame({ui::ev::AccessAction{associate->id}});
    EXPECT_FALSE(a.propose_association);
    ASSERT_TRUE(a.notice);
    // Only the start of the failure list is checked, up to the first entry for PROG_KEY.
    EXPECT_TRUE(a.notice->starts_with("Association impossible : " + PROG_KEY + ": code 3 ; ")) << *a.notice;
    // Even a failed association closes the window, but the policy stays Ask.
    EXPECT_EQ(a.settings.settings.assoc, config::AssocPolicy::Ask);
}

}  // namespace
