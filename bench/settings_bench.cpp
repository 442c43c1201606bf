// A settings save of a window (re-read, merge, write) on a file near its 8 MiB
// limit, against reading the same bytes and replacing the file with them. A save
// runs inside a frame, so its cost over the bare file work is what a user waits.
// Usually the file is as the window last left it; after another window's save it
// is parsed again.
// Benchmarks come in pairs named <group>/subject and <group>/baseline; scripts/bench prints their ratio.
#include "config/settings_state.h"
#include "sys/atomic_file.h"
#include "sys/sys.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Settings whose file text stays just under the limit: entries of 20 bookmarks each.
config::Settings large_settings() {
    config::Settings s;
    s.recent = {"/home/u/Documents/a.pdb", "/home/u/Documents/b.pdb"};
    for (std::uint32_t d = 0;; ++d) {
        config::DocEntry e;
        e.path = "/home/u/Documents/Bibliothèque/livre " + std::to_string(d) + ".pdb";
        e.size = 1'000'000 + d;
        e.modified = 1'700'000'000 + d;
        e.last = d * 37;
        for (std::uint32_t m = 0; m < 20; ++m)
            e.bookmarks.push_back({"Chapitre " + std::to_string(m) + " : « un signet » d’exemple", 1'700'000'000, m * 1000});
        s.documents.push_back(std::move(e));
        if (d % 256 == 0 && config::settings_text(s).text.size() > config::MAX_SETTINGS_BYTES - 64 * 1024) break;
    }
    return s;
}

struct Fixture {
    fs::path folder;
    fs::path subject, baseline;
    std::string bytes;
    Fixture() {
        char tmpl[] = "/tmp/qr-bench-settings-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        folder = tmpl;
        subject = folder / "subject.txt";
        baseline = folder / "baseline.txt";
        const config::Settings s = large_settings();
        bytes = config::settings_text(s).text;
        if (config::save(subject, s) != 0 || sys::write_atomically(baseline, bytes) != 0) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One document changed per save, as a window scrolling in one book; with
// `after_other`, another window saves first (untimed), so the file is parsed again.
void save_loop(benchmark::State& state, bool after_other) {
    Fixture& f = fixture();
    config::SettingsState window = config::SettingsState::load_from(f.subject, true);
    config::SettingsState other = config::SettingsState::load_from(f.subject, true);
    std::uint32_t n = 0;
    for (auto _ : state) {
        if (after_other) {
            state.PauseTiming();
            other.settings.panel_width = other.settings.panel_width == 300 ? 301 : 300;
            if (other.save().status != config::SaveOutcome::Status::Written) state.SkipWithError("other save failed");
            state.ResumeTiming();
        }
        const config::DocumentKey key{"/home/u/Documents/Bibliothèque/livre 7.pdb", 1'000'007, 1'700'000'007};
        window.settings.document_entry(key).last = ++n;
        window.changed_documents.insert(key);
        if (window.save().status != config::SaveOutcome::Status::Written) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_SettingsSave(benchmark::State& state) { save_loop(state, false); }
BENCHMARK(BM_SettingsSave)->Name("settings_save/subject")->Unit(benchmark::kMillisecond);

void BM_SettingsSaveAfterOther(benchmark::State& state) { save_loop(state, true); }
BENCHMARK(BM_SettingsSaveAfterOther)->Name("settings_save_after_other/subject")->Unit(benchmark::kMillisecond);

void BM_ReadAndReplace(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const sys::ReadResult r = sys::read_file(f.baseline, config::MAX_SETTINGS_BYTES);
        if (!r.ok() || sys::write_atomically(f.baseline, r.bytes) != 0) state.SkipWithError("file work failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_ReadAndReplace)->Name("settings_save/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndReplace)->Name("settings_save_after_other/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
