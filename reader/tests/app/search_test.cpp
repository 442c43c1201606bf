// The window's search: find next and previous moving to hits on other pages, the
// counter, the notices and log lines, continuing against starting anew, halting and
// stopping, a pool without workers, the start-up search's frame, and the App going
// away while tasks still search.
#include "app/app.h"
#include "app/status_bar.h"

#include "page_doc.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "sys/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

using app::Command;
using fixtures::AppFixture;
using namespace std::chrono_literals;

// One page per text.
std::filesystem::path pages(AppFixture& f, const std::string& name, const std::vector<std::string>& texts) {
    testsupport::Text t;
    std::vector<std::uint32_t> starts;
    for (const std::string& s : texts) starts.push_back(t.add(s));
    testsupport::PageDoc d;
    d.db.name = name;
    d.text = t.bytes;
    d.sections[1] = testsupport::rows(starts, std::vector<std::uint32_t>(starts.size(), 0));
    const testsupport::Bytes bytes = d.build();
    const std::filesystem::path path = f.dir.path / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// 32 760 bytes of one word over and over: a page of a text unit less its last 8 bytes.
std::string filler(const std::string& word) {
    std::string s;
    while (s.size() + word.size() <= 32768 - 8) s += word;
    s.resize(32768 - 8, ' ');
    return s;
}

// Three short pages; "needle" on the third at offset 30.
const std::vector<std::string> THREE = {"Alpha one page.\n", "Beta two.\n", "Gamma needle three.\n"};
constexpr std::uint32_t NEEDLE = 16 + 10 + 6;

app::App& window(AppFixture& f, const std::filesystem::path& document) {
    app::App& a = f.make_with(std::nullopt);
    a.opening.synchronous = true;
    f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, document, false); });
    return a;
}

void command(AppFixture& f, Command c) {
    f.h.frame({}, [&](ui::Context& ctx) { f.app->run_command(ctx, c); });
}

// Frames until `done` holds; false after a minute, which only a search that never ends
// takes (a loaded machine may keep its tasks, below the window's priority, waiting for seconds).
template <class Done>
bool frames_until(AppFixture& f, Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        f.frame();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Frames until the search has answered and ended.
void settle(AppFixture& f) {
    ASSERT_TRUE(frames_until(f, [&] { return f.app->search.settled(); }));
    f.frame();
}

std::size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re(pattern);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, re); });
}

// A pool whose one worker is held until the test lets it go, so a search stays running.
struct HeldPool {
    sys::WorkerPool pool{"held", 1};
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    HeldPool() {
        pool.post(1, [this](std::size_t) {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return open; });
        });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    ~HeldPool() { release(); }
};

}  // namespace

TEST(AppSearch, FindNextMovesToAHitOnALaterPageAndCountsIt) {
    AppFixture f;
    fixtures::LogCapture log;
    app::App& a = window(f, pages(f, "three.pdb", THREE));
    a.search.bar.query = "NEEDLE";
    command(f, Command::FindNext);
    settle(f);
    ASSERT_TRUE(a.search.current_hit);
    EXPECT_EQ(a.search.current_hit->start, NEEDLE);
    EXPECT_EQ(a.search.current_hit->end, NEEDLE + 6);
    EXPECT_EQ(a.document.loaded()->current_page, 2u);
    EXPECT_EQ(a.search.bar.counter, "1 / 1");
    EXPECT_FALSE(a.notice);
    EXPECT_TRUE(a.history.can_go_back()) << "the move is recorded";
    const auto lines = log.lines();
    EXPECT_EQ(count_matching(lines, "^find «NEEDLE» \\(case false, whole word false\\) from 0$"), 1u);
    EXPECT_EQ(count_matching(lines, "^find: hit 1 \\(of those found so far\\) at 32$"), 1u);
    EXPECT_EQ(count_matching(lines, "^find «NEEDLE»: 1 hits in [0-9]+ ms on 1 threads, Done; [0-9]+ frames during the "
                                    "search, longest [0-9]+ ms, longest gap [0-9]+ ms$"),
              1u);
    // The page view and the status bar read the same search.
    const pageview::SearchView view = a.search.view();
    EXPECT_EQ(view.key.found, 1u);
    EXPECT_EQ(view.key.current_start, NEEDLE);
    ASSERT_EQ(view.ranges.size(), 1u);
    EXPECT_EQ(view.ranges[0].hits.size(), 1u);
    const std::optional<app::SearchSummary> summary = app::search_summary(a);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->hits, 1u);
    EXPECT_FALSE(summary->running);
    EXPECT_EQ(summary->ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
}

TEST(AppSearch, RepeatingContinuesAndWrapsAnotherFlagStartsAnew) {
    AppFixture f;
    fixtures::LogCapture log;
    app::App& a = window(f, pages(f, "three.pdb", THREE));
    a.search.bar.query = "needle";
    command(f, Command::FindNext);
    settle(f);
    const std::uint64_t generation = a.search.generation;

    // The hit is on the page shown: the next one is looked for after it, and wraps.
    command(f, Command::FindNext);
    settle(f);
    EXPECT_EQ(a.notice, "fin du document atteinte : recherche reprise au début");
    EXPECT_EQ(a.search.generation, generation) << "the same search";
    command(f, Command::FindPrevious);
    settle(f);
    EXPECT_EQ(a.notice, "début du document atteint : recherche reprise à la fin");
    const std::string summary = "^find «needle»: 1 hits in ";
    auto lines = log.lines();
    EXPECT_EQ(count_matching(lines, "^find «needle» \\("), 1u);
    EXPECT_EQ(count_matching(lines, "^find: hit 1 \\(of those found so far\\) at 32, wrapped$"), 2u);
    EXPECT_EQ(count_matching(lines, summary), 1u) << "one summary for the one search";

    // Only the whole-word flag changes: a new search, through the toolbar's restart request.
    a.search.bar.whole_word = true;
    a.search.bar.options_changed = true;
    f.frame();
    settle(f);
    lines = log.lines();
    EXPECT_EQ(count_matching(lines, "^find «needle» \\(case false, whole word true\\)"), 1u);
    EXPECT_EQ(count_matching(lines, summary), 2u) << "the new search's summary too";
    EXPECT_GT(a.search.generation, generation);
    EXPECT_EQ(a.search.bar.counter, "1 / 1");
}

TEST(AppSearch, NothingFoundAndNoWorker) {
    AppFixture f;
    app::App& a = window(f, pages(f, "three.pdb", THREE));
    a.search.bar.query = "absent";
    command(f, Command::FindNext);
    settle(f);
    EXPECT_EQ(a.notice, "« absent » introuvable dans le document");
    EXPECT_EQ(a.search.bar.counter, "0 / 0");
    EXPECT_FALSE(a.search.current_hit);
    EXPECT_EQ(a.document.loaded()->current_page, 0u);

    sys::WorkerPool none("none", 0);
    a.search.pool = &none;
    a.search.bar.query = "needle";
    command(f, Command::FindNext);
    ASSERT_TRUE(a.search.state);
    EXPECT_EQ(a.search.state->error, "aucun fil de recherche n\u2019a pu démarrer");
    EXPECT_EQ(a.search.state->workers_started, 0u);
    EXPECT_TRUE(a.search.state->over());
    EXPECT_TRUE(a.search.settled());
    EXPECT_EQ(a.notice, "« needle » introuvable dans le document");
}

// Ten units on two processors: eight ranges and two tasks, held so the search runs.
// Halting keeps the state and drops the request; stopping forgets it all.
TEST(AppSearch, RangesHaltAndStop) {
    AppFixture f;
    fixtures::LogCapture log;
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(filler("xxxxxxx ") + " needle ");
    app::App& a = window(f, pages(f, "ten.pdb", texts));
    HeldPool held;
    a.search.pool = &held.pool;
    a.search.processors = 2;
    a.search.bar.query = "needle";
    command(f, Command::FindNext);
    ASSERT_TRUE(a.search.state);
    EXPECT_EQ(a.search.state->ranges.size(), 8u);
    EXPECT_EQ(a.search.state->ranges[1].start_offset, 2u * 32768);
    EXPECT_EQ(a.search.state->ranges[2].end_offset, 5u * 32768);
    EXPECT_EQ(a.search.state->workers_started, 2u);
    EXPECT_FALSE(a.search.settled()) << "a request waits on the first range";

    a.search.bar.escape_pressed = true;  // Escape in the search field halts
    f.frame();
    ASSERT_TRUE(a.search.state);
    EXPECT_TRUE(a.search.state->cancelled);
    EXPECT_TRUE(a.search.state->shared->stop.load());
    EXPECT_EQ(a.search.request, find::FindRequest{});
    EXPECT_TRUE(a.search.settled());
    held.release();
    EXPECT_TRUE(frames_until(f, [&] { return a.search.state->workers_alive == 0; }));
    EXPECT_EQ(a.search.state->workers_alive, 0u);
    EXPECT_EQ(a.search.state->hits_stored, 0u) << "what a halted search's tasks send is dropped";
    EXPECT_EQ(count_matching(log.lines(), "^find «needle»: 0 hits in [0-9]+ ms on 2 threads, Cancelled; "), 1u);

    // A halted search is never continued.
    const std::uint64_t generation = a.search.generation;
    command(f, Command::FindNext);
    EXPECT_EQ(a.search.generation, generation + 1);
    settle(f);
    EXPECT_EQ(a.search.bar.counter, "1 / 10");
    f.h.frame({}, [&](ui::Context& ctx) { a.close_document(ctx); });
    EXPECT_FALSE(a.search.state);
    EXPECT_FALSE(a.search.current_hit);
    EXPECT_EQ(a.search.generation, generation + 2);
    f.frame();
    EXPECT_EQ(a.search.bar.counter, "");
}

// --find waits for frame 3, whatever the input.
TEST(AppSearch, TheStartUpSearchStartsInFrameThree) {
    AppFixture f;
    app::AppStart start;
    start.find = "needle";
    app::App& a = f.make_with(pages(f, "three.pdb", THREE), std::move(start));
    for (int i = 0; f.h.ctx.frame_nr() < 3; ++i) {
        ASSERT_LT(i, 10);
        EXPECT_FALSE(a.search.state);
        EXPECT_FALSE(a.search.settled());
        f.frame();
    }
    f.frame();
    EXPECT_TRUE(a.search.state);
    EXPECT_EQ(a.search.bar.query, "needle");
    settle(f);
    EXPECT_EQ(a.document.loaded()->current_page, 2u);
}

// A query of 24 KB (a --find text here) is logged by its first 200 bytes, cut before the
// character they end inside, and its length; no line holds it whole.
TEST(AppSearch, ALongQueryIsLoggedByItsStartAndItsLength) {
    AppFixture f;
    fixtures::LogCapture log;
    std::string query = "a";
    while (query.size() < 24575) query += "\u00e9";
    query += "a";
    ASSERT_EQ(query.size(), 24576u);
    app::AppStart start;
    start.find = query;
    app::App& a = f.make_with(pages(f, "three.pdb", THREE), std::move(start));
    while (f.h.ctx.frame_nr() <= 3) f.frame();
    settle(f);
    EXPECT_EQ(a.search.bar.query, query);
    // 'a' then 99 é: the 100th é would end at byte 201.
    std::string shown = "a";
    for (int i = 0; i < 99; ++i) shown += "\u00e9";
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "find «" + shown + "…» (24576 bytes) (case false, whole word false) from 0"),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.starts_with("find «" + shown + "…» (24576 bytes): 0 hits"); }),
              1);
    for (const std::string& l : lines) EXPECT_LT(l.size(), 400u) << l.substr(0, 80);
}

// Eight tasks stopped mid-range with messages in flight, then the App destroyed: the
// tasks end on their own and nothing they hold dangles (run under ThreadSanitizer too).
TEST(AppSearch, TheAppGoesWhileEightTasksSearch) {
    AppFixture f;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(filler("aaaaaaa ") + " needle ");
    app::App& a = window(f, pages(f, "forty.pdb", texts));
    sys::WorkerPool pool("eight", 8);
    a.search.pool = &pool;
    a.search.processors = 8;
    a.search.bar.query = "a";
    command(f, Command::FindNext);
    EXPECT_EQ(a.search.state->workers_started, 8u);
    f.frame();
    a.search.halt(a.settings.now());
    f.frame();
    command(f, Command::FindNext);  // a new search, stopping the halted one
    f.app.reset();
    // The pool's end waits for its tasks, which see the stop flag before their next unit.
}
