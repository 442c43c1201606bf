/*
 * Checks how a window's SettingsState saves to one settings file that other windows share. Each
 * window is loaded from the file and runs on a clock the fixture moves by hand. save() merges what
 * that window changed into the file as it stands now, writes the result, and takes the file's
 * values back into the window. The tests then read the file and the windows to check the merge of
 * plain values, recent files and document entries. They also cover the retry schedule after failed
 * writes, unreadable files set aside, links, read errors, another window's lock, saves that are
 * skipped, and loading. A last test checks that reusing a window's own last-written file gives the
 * same files and windows as parsing it every time.
 */
#include "config/settings_state.h"

#include "sys/file_lock.h"
#include "sys/sys.h"

#include "support/file_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using config::Bookmark;
using config::DocumentKey;
using config::SaveOutcome;
using config::Settings;
using config::SettingsState;
using fixtures::read_bytes;
using fixtures::TempDir;
using fixtures::write_bytes;
using Status = SaveOutcome::Status;

// Windows of one user in one process: each its own state over the same file, on a clock the test moves.
class SettingsSaving : public ::testing::Test {
protected:
    // The settings folder is not made here: a test that saves without creating it relies on save()
    // making it.
    TempDir dir;
    fs::path path = dir.path / "Quorvin Reader" / "quorvin-reader-settings.txt";
    // Tests compare whole captured log lines, so the wording of a log message is part of what they
    // check.
    fixtures::LogCapture log;
    // Fake time that every window built by window() reads; tests move it to make save_due() change
    // at exact instants.
    std::chrono::nanoseconds now = 1000s;

    // The second argument of load_from is true here; the screenshot test passes false to get a
    // window that never writes. The clock captures this, so a window must not outlive the fixture.
    SettingsState window() {
        SettingsState w = SettingsState::load_from(path, true);
        w.clock = [this] { return now; };
        return w;
    }
    // A failed read is only an EXPECT failure and returns default Settings, so the test goes on
    // and reports its own mismatches.
    Settings file() {
        auto r = config::load(path);
        EXPECT_TRUE(r.settings) << (r.error ? r.error->text() : "no file");
        return r.settings.value_or(Settings{});
    }
    // An ASSERT inside a helper only leaves the helper, so the calling test keeps running after a
    // failed save.
    static void saved(SettingsState& w) { ASSERT_EQ(w.save().status, Status::Written); }
    // Log lines print the path in its native form, so expected lines are built from this.
    std::string shown_path() const { return path.native(); }
};

TEST_F(SettingsSaving, EachWindowWritesOnlyTheValuesItChanged) {
    // Both windows read the file before either writes, so b's save must merge in a's write instead
    // of replacing it.
    SettingsState a = window(), b = window();
    a.dark = true;
    a.settings.fonts.names[0] = "Georgia";
    saved(a);
    // text_size and dark live on the window, not in settings; the save carries them into the file.
    b.text_size = {false, 4, 1};
    b.settings.tab = config::SidebarTab::Sommaire;
    b.settings.panel = false;
    b.settings.panel_width = 350;
    b.settings.assoc = config::AssocPolicy::Never;
    saved(b);

    Settings f = file();
    EXPECT_TRUE(f.dark);
    EXPECT_EQ(f.fonts.names[0], "Georgia");
    EXPECT_EQ(f.text_size, (config::TextSize{false, 4, 1}));
    EXPECT_EQ(f.tab, config::SidebarTab::Sommaire);
    EXPECT_FALSE(f.panel);
    EXPECT_EQ(f.panel_width, 350);
    EXPECT_EQ(f.assoc, config::AssocPolicy::Never);
    // B keeps showing its own theme and faces.
    EXPECT_FALSE(b.dark);
    EXPECT_FALSE(b.settings.dark);
    // b never touched its faces or theme, so it keeps its defaults ("Verdana", light) even though
    // the file now holds a's.
    EXPECT_EQ(b.settings.fonts.names[0], "Verdana");

    // A saves again without a change of its own: B's values survive, and A takes
    // the file's policy but keeps its own tab and text size.
    saved(a);
    // a's save changed nothing of its own, so every value b wrote is still in the file.
    f = file();
    EXPECT_EQ(f.text_size, (config::TextSize{false, 4, 1}));
    EXPECT_EQ(f.tab, config::SidebarTab::Sommaire);
    EXPECT_FALSE(f.panel);
    EXPECT_EQ(f.panel_width, 350);
    // A window that did not change the policy takes it from the file, but the tab, panel, width
    // and text size it shows stay its own defaults.
    EXPECT_EQ(a.settings.assoc, config::AssocPolicy::Never);
    EXPECT_EQ(a.settings.tab, config::SidebarTab::Signets);
    EXPECT_TRUE(a.settings.panel);
    EXPECT_EQ(a.settings.panel_width, 280);
    EXPECT_EQ(a.settings.text_size, (config::TextSize{}));
    // saved_settings never holds documents; changed document entries are tracked in
    // changed_documents instead.
    EXPECT_TRUE(a.saved_settings.documents.empty());
}

TEST_F(SettingsSaving, RecentFilesMergeByWhatEachWindowDid) {
    {
        // Inside a block, so this window is gone before a and b load the file it wrote.
        SettingsState first = window();
        first.settings.recent = {"/x", "/y"};
        saved(first);
    }
    SettingsState a = window(), b = window();
    a.settings.recent.insert(a.settings.recent.begin(), "/new");
    saved(a);
    EXPECT_EQ(file().recent, (std::vector<fs::path>{"/new", "/x", "/y"}));

    // B removed /y: it goes; A's /new stays behind B's changed list.
    b.settings.recent = {"/x"};
    // The merge puts b's changed list first, then entries from the file that b never saw (/new),
    // leaving out what b removed (/y).
    saved(b);
    EXPECT_EQ(file().recent, (std::vector<fs::path>{"/x", "/new"}));
    // The window takes the merged list back, so its next save starts from the file's order.
    EXPECT_EQ(b.settings.recent, (std::vector<fs::path>{"/x", "/new"}));

    // A adds another, its whole list first (it never saw B drop /y); B, whose list is
    // untouched since, keeps the file's order.
    a.settings.recent.insert(a.settings.recent.begin(), "/newer");
    // a still holds /y from before b's save and now writes its whole list, so /y comes back after
    // /x.
    saved(a);
    const std::vector<fs::path> after_a = {"/newer", "/new", "/x", "/y"};
    EXPECT_EQ(file().recent, after_a);
    b.dark = true;
    // b changed only the theme since its last save, so its recent list counts as untouched and the
    // file's order stands.
    saved(b);
    EXPECT_EQ(file().recent, after_a);
    EXPECT_EQ(b.settings.recent, after_a);

    // At most ten.
    for (int i = 0; i < 12; ++i) b.settings.recent.insert(b.settings.recent.begin(), "/r" + std::to_string(i));
    // Twelve added in front of four entries gives sixteen; the cap keeps the first ones, so /r11
    // leads.
    saved(b);
    EXPECT_EQ(file().recent.size(), config::MAX_RECENTS);
    EXPECT_EQ(file().recent.front(), "/r11");
    EXPECT_EQ(b.settings.recent.size(), config::MAX_RECENTS) << "the window's own list is capped too";
}

TEST_F(SettingsSaving, EachWindowWritesTheDocumentsItChangedWhole) {
    // Two documents told apart by path, size and time.
    const DocumentKey x{"/docs/x.pdb", 10, 1}, y{"/docs/y.pdb", 20, 2};
    {
        SettingsState first = window();
        first.settings.document_entry(x).last = 1;
        first.settings.document_entry(y).insert_bookmark(Bookmark{"y", 1, 7});
        first.changed_documents.insert(x);
        first.changed_documents.insert(y);
        // Both entries are marked changed, or this first save would not write them.
        saved(first);
    }
    // Both windows start from the file holding x and y.
    SettingsState a = window(), b = window();
    a.settings.document_entry(x).insert_bookmark(Bookmark{"A's", 5, 50});
    a.changed_documents.insert(x);
    b.settings.document_entry(y).last = 900;
    b.changed_documents.insert(y);
    // The order matters: b saves last, so its entry ends up in front.
    saved(a);
    saved(b);

    const Settings f = file();
    ASSERT_EQ(f.documents.size(), 2u);
    // B's entry first (it changed it last), then A's as A wrote it.
    EXPECT_EQ(f.documents[0].path, "/docs/y.pdb");
    EXPECT_EQ(f.documents[0].last, 900u);
    EXPECT_EQ(f.documents[0].bookmarks.size(), 1u);
    EXPECT_EQ(f.documents[1].path, "/docs/x.pdb");
    EXPECT_EQ(f.documents[1].last, 1u);
    ASSERT_EQ(f.documents[1].bookmarks.size(), 1u);
    EXPECT_EQ(f.documents[1].bookmarks[0].label, "A's");
    // B now holds A's bookmark too, and has nothing left to write.
    EXPECT_EQ(b.settings.documents, f.documents);
    EXPECT_TRUE(b.changed_documents.empty());
    EXPECT_TRUE(b.saved_settings.documents.empty());
}

TEST_F(SettingsSaving, FailedWritesAreRetriedLaterAndLaterWithOneNotice) {
    SettingsState w = window();
    bool fail = true;
    int writes = 0;
    // Replaces the disk write: a nonzero error number fails the save without touching the disk,
    // and clearing fail lets the real save_text run. It also counts calls.
    w.settings_writer = [&](const fs::path& p, const Settings& s, const config::SettingsText& text) {
        ++writes;
        return fail ? EACCES : config::save_text(p, s, text);
    };
    w.dark = true;
    // Scheduling sets the deadline 1500 ms ahead; the checks below show it is due at exactly 1500
    // ms and not at 1499 ms.
    w.schedule_save();
    EXPECT_TRUE(w.save_wanted());
    EXPECT_FALSE(w.save_due());
    now += 1499ms;
    EXPECT_FALSE(w.save_due());
    now += 1ms;
    EXPECT_TRUE(w.save_due());

    // The first failure gives a notice that names the error and the 2 s wait, and it keeps the
    // save pending.
    SaveOutcome out = w.save();
    EXPECT_EQ(out.status, Status::Failed);
    EXPECT_EQ(out.notice, "réglages non enregistrés : " + sys::error_text(EACCES) + " (nouvel essai dans 2 s)");
    EXPECT_EQ(w.save_deadline, now + 2s);
    EXPECT_TRUE(w.save_pending);
    // The wait doubles from 2 s to 4, 8, 16 and 32 s, then stays at 60 s instead of 64; these
    // failures give no notice.
    for (const auto delay : {4s, 8s, 16s, 32s, 60s, 60s}) {
        now = *w.save_deadline;
        ASSERT_TRUE(w.save_due());
        out = w.save();
        EXPECT_EQ(out.status, Status::Failed);
        EXPECT_FALSE(out.notice);
        EXPECT_EQ(w.save_deadline, now + delay);
    }
    // One first failure plus six retries.
    EXPECT_EQ(w.save_failures, 7u);
    // A change while retrying comes back sooner but keeps the count.
    w.schedule_save();
    // The 1500 ms delay replaces the 60 s wait, but the failure count is not reset.
    EXPECT_EQ(w.save_deadline, now + 1500ms);
    now += 1500ms;
    out = w.save();
    EXPECT_FALSE(out.notice);
    // The eighth failure is still past the cap, so the wait is 60 s again.
    EXPECT_EQ(w.save_deadline, now + 60s);
    EXPECT_EQ(w.save_failures, 8u);
    // Every write so far went to the failing hook, so no file exists yet.
    EXPECT_FALSE(fs::exists(path));

    fail = false;
    now = *w.save_deadline;
    EXPECT_EQ(w.save().status, Status::Written);
    // A written save clears the count, the pending flag and the deadline.
    EXPECT_EQ(w.save_failures, 0u);
    EXPECT_FALSE(w.save_pending);
    EXPECT_FALSE(w.save_deadline);
    EXPECT_FALSE(w.save_wanted());
    EXPECT_TRUE(file().dark);

    // A later failure tells the user again.
    fail = true;
    w.schedule_save();
    now += 2s;
    EXPECT_TRUE(w.save().notice);
    // Ten calls: seven failures, one more after the early retry, one success, and this last
    // failure. The nine failures give nine log lines and the success gives none.
    EXPECT_EQ(writes, 10);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 9u) << "one line per failure";
    EXPECT_EQ(lines[0], "settings not written to " + shown_path() + ": " + sys::error_text(EACCES));
}

TEST_F(SettingsSaving, AFileThisVersionCannotReadIsSetAsideAndOverwritten) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The second case is the header plus MAX_SETTINGS_BYTES spaces, which is over the limit by the
    // length of the header line.
    const Case cases[] = {
        {"unrelated text", "unrelated text\n", "not a settings file of this version"},
        {"too large", "quorvin-reader-settings 1\n" + std::string(config::MAX_SETTINGS_BYTES, ' '),
         "settings file too large"},
    };
    // Each case writes over the same file and the same ".unreadable" copy, so the check below sees
    // only that case's bytes.
    for (const Case& c : cases) {
        fs::create_directories(path.parent_path());
        write_bytes(path, c.bytes);
        // A window loaded from an unreadable file starts from the defaults, so the rewritten file
        // holds only this window's values.
        SettingsState w = window();
        w.dark = true;
        w.settings.recent = {"/mine"};
        EXPECT_EQ(w.save().status, Status::Written) << c.what;
        // The old bytes are kept unchanged beside the settings file before it is overwritten.
        EXPECT_EQ(read_bytes(path.native() + ".unreadable"), c.bytes) << c.what;
        const Settings f = file();
        EXPECT_TRUE(f.dark) << c.what;
        EXPECT_EQ(f.recent, (std::vector<fs::path>{"/mine"})) << c.what;
        EXPECT_EQ(log.lines().back(), "settings at " + shown_path() + " unreadable (" + c.error +
                                          "): written from this window only")
            << c.what;
    }
}

// Settings kept as a link to a file elsewhere (as dotfile managers keep them): each save goes
// to that file, with its mode, and the link stays, relative as it was written.
TEST_F(SettingsSaving, ASettingsFileThatIsALinkStaysOne) {
    fs::create_directories(path.parent_path());
    fs::create_directories(dir.path / "dots");
    const fs::path real = dir.path / "dots" / "settings.txt";
    {
        SettingsState first = window();
        first.settings.recent = {"/x"};
        saved(first);
    }
    // The saved file is moved into dots, and the link's text is relative to the link's own folder.
    fs::rename(path, real);
    // A mode differing from what a new file would get, so the check after the saves shows the
    // saves kept the target's mode.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink("../dots/settings.txt", path);

    SettingsState w = window();
    EXPECT_EQ(w.settings.recent, std::vector<fs::path>{"/x"}) << "read through the link";
    // Two saves, so the second one also finds the link and writes through it.
    for (const bool dark : {true, false}) {
        w.dark = dark;
        saved(w);
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), "../dots/settings.txt");
        EXPECT_EQ(config::load(real).settings.value_or(Settings{}).dark, dark);
        EXPECT_EQ(file().recent, std::vector<fs::path>{"/x"});
    }
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Only the target remains in dots: no temporary file and no copy set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "dots"), {}), 1) << "no temporary file stays";

    // A file this version cannot read is set aside where it is, and the link leads to the new one.
    write_bytes(real, "unrelated text\n");
    // A fresh window reads the rewritten target through the link and starts from the defaults.
    SettingsState again = window();
    again.dark = true;
    saved(again);
    EXPECT_EQ(fs::read_symlink(path), "../dots/settings.txt");
    EXPECT_EQ(read_bytes(real.native() + ".unreadable"), "unrelated text\n");
    EXPECT_TRUE(config::load(real).settings.value_or(Settings{}).dark);
    // symlink_status is used so that a dangling link would also count as something set aside
    // beside the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.native() + ".unreadable")));
}

TEST_F(SettingsSaving, AReadErrorThatMayPassWritesNothing) {
    fs::create_directories(path.parent_path());
    // A FIFO where the file should be: a read error, not unreadable content, so it is neither set
    // aside nor overwritten.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    SettingsState w = window();
    int writes = 0;
    // The comma expression counts the call and returns 0, a success, so any write would show in
    // writes.
    w.settings_writer = [&](const fs::path&, const Settings&, const config::SettingsText&) { return ++writes, 0; };
    const SaveOutcome out = w.save();
    EXPECT_EQ(out.status, Status::Failed);
    EXPECT_EQ(out.notice, "réglages non enregistrés : not a regular file (nouvel essai dans 2 s)");
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_FALSE(fs::exists(path.native() + ".unreadable"));
    // The same 2 s first retry as for a failed write.
    EXPECT_EQ(w.save_deadline, now + 2s);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"settings not written to " + shown_path() + ": not a regular file"}));
}

TEST_F(SettingsSaving, ASaveWaitsForAnotherWindowsLockThenGivesUp) {
    fs::create_directories(path.parent_path());
    // This lock, taken with no wait, stands for another window's. The lock file sits beside the
    // settings file, so the folder has to exist first.
    sys::LockResult other = sys::lock_exclusively(sys::lock_path_for(path), 0ms);
    ASSERT_TRUE(other.ok());
    SettingsState w = window();
    // Keeps the wait short; the save gives up after it and nothing is written.
    w.lock_wait = 30ms;
    w.dark = true;
    const SaveOutcome out = w.save();
    EXPECT_EQ(out.status, Status::Failed);
    EXPECT_EQ(out.notice,
              "réglages non enregistrés : another window keeps the settings file locked (nouvel essai dans 2 s)");
    EXPECT_FALSE(fs::exists(path));
    // Assigning an empty result drops the held lock; the next save succeeds, which shows the lock
    // went with it.
    other = sys::LockResult{};
    saved(w);
    EXPECT_TRUE(file().dark);
}

TEST_F(SettingsSaving, NothingIsWrittenWithoutAPathOrInAScreenshotRun) {
    int writes = 0;
    const config::SettingsWriter counting = [&](const fs::path&, const Settings&, const config::SettingsText&) {
        return ++writes, 0;
    };

    // false makes this window one that never writes, as for a screenshot run.
    SettingsState screenshot = SettingsState::load_from(path, false);
    screenshot.settings_writer = counting;
    screenshot.schedule_save();
    EXPECT_FALSE(screenshot.save_wanted());
    // Forces the save to be due, so the skip below does not come from timing; the skip also clears
    // the deadline.
    screenshot.save_deadline = 0ns;
    EXPECT_EQ(screenshot.save().status, Status::Skipped);
    EXPECT_FALSE(screenshot.save_deadline);

    // No path at all: the settings live in memory only.
    SettingsState memory = SettingsState::load_from(std::nullopt, true);
    memory.settings_writer = counting;
    memory.dark = true;
    memory.schedule_save();
    EXPECT_EQ(memory.save().status, Status::Skipped);
    // A skipped save still copies the window's theme into its settings.
    EXPECT_TRUE(memory.settings.dark) << "the window's theme still reaches its settings";
    EXPECT_EQ(writes, 0);
    // Nothing was written, and not even the settings folder was made.
    EXPECT_FALSE(fs::exists(path.parent_path()));
}

// A settings path without a file name: the lock file and the save would land in the
// working folder or inside the named one. Nothing is written or locked, and it is said once.
TEST_F(SettingsSaving, APathWithoutAFileNameKeepsTheSettingsInMemory) {
    fs::create_directories(dir.path / "work" / "named");
    const fs::path before = fs::current_path();
    // Only EXPECTs run until the working folder is restored, so it is always put back.
    fs::current_path(dir.path / "work");
    for (const fs::path& p : {fs::path(""), fs::path("named/")}) {
        SettingsState w = SettingsState::load_from(p, true);
        w.clock = [this] { return now; };
        // Neither path has a file name, so the window keeps no settings path.
        EXPECT_FALSE(w.settings_path) << p;
        w.dark = true;
        w.schedule_save();
        EXPECT_EQ(w.save().status, Status::Skipped) << p;
    }
    fs::current_path(before);
    // One log line for each path, showing the path as given in quotes.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "settings: no file name given (\"\"): the settings live in memory only",
                               "settings: no file name given (\"named/\"): the settings live in memory only"}));
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "work")) made.push_back(e.path());
    // No lock file or settings file was made in the working folder or the named one.
    EXPECT_EQ(made, std::vector<fs::path>{dir.path / "work" / "named"}) << "nothing but the folder made by the test";
}

TEST_F(SettingsSaving, AWindowStartsFromTheFileOrTheDefaults) {
    fs::create_directories(path.parent_path());
    // One line per setting, and a document line followed by its last position.
    write_bytes(path, "quorvin-reader-settings 1\ntheme dark\nfont-size 1 absolute 2\nrecent /a\ndoc /d 1 1\nlast 3\n");
    SettingsState w = SettingsState::load_from(path, true);
    EXPECT_TRUE(w.dark);
    // The file's font-size line loads as TextSize{true, 1, 2}.
    EXPECT_EQ(w.text_size, (config::TextSize{true, 1, 2}));
    EXPECT_EQ(w.settings.documents.size(), 1u);
    // What a window last saw of the file is its settings without the documents.
    EXPECT_EQ(w.saved_settings, config::without_documents(w.settings));
    EXPECT_EQ(w.saved_settings.recent, (std::vector<fs::path>{"/a"}));

    write_bytes(path, "garbage");
    // Content that cannot be read gives a window with the default settings.
    EXPECT_EQ(SettingsState::load_from(path, true).settings, Settings{});
}

// Two worlds take the same steps: in one a window that finds the file as it last
// left it merges without parsing it again, in the other every save parses it.
// Files and windows must stay alike, whatever the windows do between saves.
TEST(SettingsReuse, AWindowsOwnFileMergesAsAParsedOneWould) {
    // Both worlds save into the same temporary folder, each in its own subfolder.
    TempDir dir;
    fixtures::LogCapture log;
    const auto key = [](int i) {
        std::string path = "/docs/";
        path += std::to_string(i);
        path += ".pdb";
        // Size i + 1 and time i + 1000 give every index its own key.
        return DocumentKey{path, static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(i) + 1000};
    };
    // Past the entries kept without bookmarks, so moves and additions prune.
    Settings start;
    // 505 entries, and every seventh one (0, 7, 14, ...) has a bookmark, so pruning meets entries
    // both with and without bookmarks.
    for (int i = 0; i < 505; ++i) {
        config::DocEntry& e = start.documents.emplace_back();
        e.path = key(i).path;
        e.size = key(i).size;
        e.modified = key(i).time;
        if (i % 7 == 0) e.bookmarks.push_back(Bookmark{std::to_string(i), 1, 10});
    }
    struct World {
        fs::path path;
        std::vector<SettingsState> windows;
        bool fail = false;
        int parsed = 0, saves = 0;
    };
    World worlds[2];
    for (int w = 0; w < 2; ++w) {
        World& world = worlds[w];
        world.path = dir.path / (w == 0 ? "reused" : "parsed") / "settings.txt";
        fs::create_directories(world.path.parent_path());
        // Both worlds start from the same file written straight from start.
        ASSERT_EQ(config::save(world.path, start), 0);
        for (int n = 0; n < 2; ++n) {
            SettingsState s = SettingsState::load_from(world.path, true);
            // Only the first world may reuse the file its window last wrote; the second parses it
            // on every save.
            s.reuse_own_file = w == 0;
            // The hook captures its world by reference; the worlds array outlives every window.
            // fail is set for each save so the hook can return EIO.
            s.settings_writer = [&world](const fs::path& p, const Settings& st, const config::SettingsText& t) {
                return world.fail ? EIO : config::save_text(p, st, t);
            };
            world.windows.push_back(std::move(s));
        }
    }
    // Labels with quotes, backslashes, a line break and a raw high byte make the written text
    // differ from plain ASCII.
    const std::string labels[] = {"plain", "« guillemets »", "quote \" and \\", "line\nbreak", "caf\xe9"};
    std::mt19937 random(7);
    for (int step = 0; step < 600; ++step) {
        // All random draws are made once per step, before the worlds loop, so both worlds apply
        // the same operation to the same window.
        const std::size_t w = random() % 2;
        const int what = static_cast<int>(random() % 8);
        // Indexes up to 519 go past the 505 starting entries, so some steps add new documents.
        const DocumentKey k = key(static_cast<int>(random() % 520));
        const std::uint32_t n = static_cast<std::uint32_t>(random() % 5000);
        const std::string& label = labels[random() % std::size(labels)];
        for (World& world : worlds) {
            SettingsState& s = world.windows[w];
            switch (what) {
                case 0:
                    s.settings.document_entry(k).last = n;
                    s.changed_documents.insert(k);
                    break;
                case 1:
                    s.settings.document_entry(k).insert_bookmark(Bookmark{label, n, n % 97});
                    s.changed_documents.insert(k);
                    break;
                case 2:  // moved to the front, added or pruned without a change recorded
                    s.settings.document_entry(k);
                    break;
                case 3:
                    s.settings.recent.insert(s.settings.recent.begin(), k.path);
                    // Keeps the list at MAX_RECENTS, as a window would.
                    if (s.settings.recent.size() > config::MAX_RECENTS) s.settings.recent.pop_back();
                    break;
                case 4: s.dark = !s.dark; break;
                case 5:
                // Both cases save; case 6 makes the writer fail, and that save still counts as one
                // and may still parse.
                case 6: {
                    world.fail = what == 6;
                    const SaveOutcome out = s.save();
                    ASSERT_EQ(out.status, world.fail ? Status::Failed : Status::Written) << step;
                    world.saves += 1;
                    // file_parsed is added as 0 or 1.
                    world.parsed += out.file_parsed;
                    break;
                }
                // Only what == 7 reaches here; it sets the tab to one of three values from n % 3.
                default: s.settings.tab = static_cast<config::SidebarTab>(n % 3); break;
            }
        }
        // Checked after every step: both files must have the same bytes.
        ASSERT_EQ(read_bytes(worlds[0].path), read_bytes(worlds[1].path)) << "step " << step;
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(worlds[0].windows[i].settings, worlds[1].windows[i].settings) << "step " << step;
            ASSERT_EQ(worlds[0].windows[i].saved_settings, worlds[1].windows[i].saved_settings) << "step " << step;
            // Only the sizes of the changed sets are compared, not their contents.
            ASSERT_EQ(worlds[0].windows[i].changed_documents.size(), worlds[1].windows[i].changed_documents.size())
                << "step " << step;
        }
    }
    // In the parsing world every save parsed the file, failed ones included.
    EXPECT_EQ(worlds[1].parsed, worlds[1].saves);
    // Both ways were taken often: many saves found the file as their window left
    // it, others not (the other window wrote, an entry moved unrecorded, a label
    // not UTF-8 was written).
    EXPECT_GT(worlds[0].saves - worlds[0].parsed, 20);
    EXPECT_GT(worlds[0].parsed, 20);
}

}  // namespace
