// The settings file under real processes: saves killed at any instant, and
// windows saving at once.
#include "config/settings_state.h"

#include "support/progress_pipe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using config::DocumentKey;
using config::SaveOutcome;
using config::Settings;
using config::SettingsState;
using fixtures::TempDir;

// Document n of the growing list: its key carries n, and so does its reading position.
DocumentKey counted_key(std::uint32_t n) {
    std::string path = "/documents/";
    path += std::to_string(n);
    path += ".pdb";
    return DocumentKey{path, n, n};
}

// The settings a saver holds after its n-th document: n to n - 499, newest first.
bool is_version(const Settings& s) {
    if (s.documents.empty()) return false;
    const std::uint32_t n = s.documents.front().last.value_or(0);
    const std::size_t expected = std::min<std::size_t>(n, config::DOCUMENTS_KEPT);
    if (n == 0 || s.documents.size() != expected) return false;
    for (std::size_t i = 0; i < expected; ++i) {
        const auto k = counted_key(n - static_cast<std::uint32_t>(i));
        const config::DocEntry& e = s.documents[i];
        if (e.path != k.path || e.size != k.size || e.modified != k.time || e.last != n - i) return false;
    }
    return true;
}

// Tells each version once it is written.
[[noreturn]] void save_forever(const fs::path& path, fixtures::ProgressPipe& progress) {
    SettingsState w = SettingsState::load_from(path, true);
    std::uint32_t n = w.settings.documents.empty() ? 0 : w.settings.documents.front().last.value_or(0);
    for (;;) {
        ++n;
        const DocumentKey key = counted_key(n);
        w.settings.document_entry(key).last = n;
        w.changed_documents.insert(key);
        if (w.save().status != SaveOutcome::Status::Written) ::_exit(3);
        progress.tell(n);
    }
}

// How long a saver takes from its start to its first save written, so the kills
// can be spread over whole saves on a machine of any speed (sanitizers included).
std::chrono::microseconds one_save(const fs::path& path) {
    std::vector<std::chrono::microseconds> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            SettingsState w = SettingsState::load_from(path, true);
            w.dark = !w.settings.dark;
            ::_exit(w.save().status == SaveOutcome::Status::Written ? 0 : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

// In memory: a kill tests the replacement by rename, not the disk, and a save then
// takes a millisecond instead of two disk syncs.
std::string memory_folder() { return fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"; }

TEST(SettingsProcesses, ASaverKilledAtAnyInstantLeavesAVersionItWrote) {
    // 200 kills in all, of savers on five files at once: the waits overlap. Each
    // saver is killed at a random instant after a save it told of, which the file
    // must then hold, or a later one.
    constexpr int LANES = 5, ROUNDS = 40;
    TempDir dir("qr-settings", memory_folder());
    const auto span = one_save(dir.path / "timing.txt");
    std::mt19937 rng(500);
    struct Lane {
        fs::path path;
        std::uint32_t highest = 0;
        pid_t saver = -1;
        std::unique_ptr<fixtures::ProgressPipe> progress;
        std::uint64_t told = 0;  // the last version the saver said it wrote
        std::chrono::steady_clock::time_point kill_at;
    };
    std::vector<Lane> lanes(LANES);
    for (int l = 0; l < LANES; ++l) lanes[l].path = dir.path / ("settings-" + std::to_string(l) + ".txt");
    // A failed assertion leaves no saver running.
    struct Reaper {
        std::vector<Lane>& lanes;
        ~Reaper() {
            for (Lane& lane : lanes)
                if (lane.saver > 0) {
                    ::kill(lane.saver, SIGKILL);
                    ::waitpid(lane.saver, nullptr, 0);
                }
        }
    } reaper{lanes};

    for (int round = 0; round < ROUNDS; ++round) {
        for (Lane& lane : lanes) {
            lane.progress = std::make_unique<fixtures::ProgressPipe>();
            ASSERT_TRUE(lane.progress->ok());
            lane.saver = ::fork();
            ASSERT_GE(lane.saver, 0);
            if (lane.saver == 0) {
                lane.progress->child_side();
                save_forever(lane.path, *lane.progress);
            }
            lane.progress->parent_side();
        }
        for (Lane& lane : lanes) {
            const auto told = lane.progress->next_step();
            ASSERT_TRUE(told) << "round " << round << ": no save within " << fixtures::HANG_CAP.count() << " s";
            lane.told = *told;
            lane.kill_at = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % span.count());
        }
        std::vector<Lane*> by_time;
        for (Lane& lane : lanes) by_time.push_back(&lane);
        std::sort(by_time.begin(), by_time.end(), [](const Lane* a, const Lane* b) { return a->kill_at < b->kill_at; });
        for (Lane* lane : by_time) {
            std::this_thread::sleep_until(lane->kill_at);
            ::kill(lane->saver, SIGKILL);
        }
        for (Lane& lane : lanes) {
            int status = 0;
            ::waitpid(lane.saver, &status, 0);
            lane.saver = -1;
            ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself, status " << status;
            lane.told = std::max(lane.told, lane.progress->last_step().value_or(0));
            const config::SettingsRead r = config::load(lane.path);
            ASSERT_TRUE(r.settings) << "round " << round << ": " << (r.error ? r.error->text() : "no file");
            ASSERT_TRUE(is_version(*r.settings)) << "round " << round;
            const std::uint32_t n = *r.settings->documents.front().last;
            ASSERT_GE(n, lane.told) << "round " << round << ": a save the saver finished was lost";
            ASSERT_GT(n, lane.highest) << "round " << round << ": the saves did not go on from the last one";
            lane.highest = n;
        }
    }
}

TEST(SettingsProcesses, WindowsSavingAtOnceKeepEachOthersChanges) {
    constexpr int WINDOWS = 8, ROUNDS = 100;
    TempDir dir("qr-settings", memory_folder());
    const fs::path path = dir.path / "settings.txt";
    const auto own_key = [](int w) { return DocumentKey{"/shared/" + std::to_string(w) + ".pdb", 1000u + w, 7}; };
    const auto own_recent = [](int w) { return fs::path("/recent/" + std::to_string(w) + ".pdb"); };

    std::vector<pid_t> children;
    for (int w = 0; w < WINDOWS; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        SettingsState state = SettingsState::load_from(path, true);
        state.settings.recent.insert(state.settings.recent.begin(), own_recent(w));
        for (int round = 0; round < ROUNDS; ++round) {
            const DocumentKey key = own_key(w);
            state.settings.document_entry(key).insert_bookmark(
                config::Bookmark{"round " + std::to_string(round), static_cast<std::uint64_t>(round),
                                 static_cast<std::uint32_t>(round)});
            state.changed_documents.insert(key);
            // A save that waited too long for the lock fails and is tried again, as a window would.
            int failures = 0;
            while (state.save().status != SaveOutcome::Status::Written)
                if (++failures == 20) ::_exit(3);
        }
        ::_exit(0);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const config::SettingsRead r = config::load(path);
    ASSERT_TRUE(r.settings);
    for (int w = 0; w < WINDOWS; ++w) {
        EXPECT_TRUE(config::contains_path(own_recent(w).native(), r.settings->recent)) << w;
        const DocumentKey key = own_key(w);
        const auto entry = std::find_if(r.settings->documents.begin(), r.settings->documents.end(),
                                        [&](const config::DocEntry& e) { return e.belongs_to({key.path.native(), key.size, key.time}); });
        ASSERT_NE(entry, r.settings->documents.end()) << w;
        ASSERT_EQ(entry->bookmarks.size(), static_cast<std::size_t>(ROUNDS)) << w;
        EXPECT_EQ(entry->bookmarks.back().label, "round " + std::to_string(ROUNDS - 1)) << w;
    }
}

}  // namespace
