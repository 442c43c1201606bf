// The UI side of the search: messages drained into the ranges' results, the find
// request answered in document order (waiting on earlier ranges still searched,
// wrapping at either end), hit ordinals, the summary line and the frame statistics.
#include "find/state.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace std::chrono_literals;
using find::Answer;
using find::Direction;
using find::Hit;

// The test keeps the sender and pushes messages by hand; drain reads them from the receiver held
// in the state.
struct Search {
    sys::Sender<find::SearchMessage> tx;
    find::SearchState state;
};

// Three ranges of 2 units each: [0, 65536), [65536, 131072), [131072, 196608).
Search three_ranges() {
    // Ranges are given in units; the views show a unit covers 65536 positions, so range 1 starts
    // at 65536.
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    auto s = find::new_search(std::move(rx), {"x", false, false}, {{0, 2}, {2, 4}, {4, 6}},
                              std::make_shared<find::SearchShared>(), 0ns);
    // No threads are spawned; two workers are only recorded, and each empty message lowers
    // workers_alive by one.
    s.workers_alive = s.workers_started = 2;
    return {std::move(tx), std::move(s)};
}

void hits(Search& s, std::uint64_t range, std::vector<Hit> h) {
    find::SearchMessage m;
    m.kind = find::SearchMessage::Kind::Hits;
    m.range = range;
    m.hits = std::move(h);
    s.tx.send(std::move(m));
}

void finished(Search& s, std::uint64_t range, std::optional<std::string> error = std::nullopt) {
    find::SearchMessage m;
    m.kind = find::SearchMessage::Kind::Finished;
    m.range = range;
    m.error = std::move(error);
    s.tx.send(std::move(m));
}

// A default message counts as one worker's exit.
void exited(Search& s) { s.tx.send(find::SearchMessage{}); }

std::string show(const Answer& a) {
    switch (a.kind) {
    case Answer::Kind::Wait: return "wait";
    case Answer::Kind::NotFound: return "none";
    case Answer::Kind::Hit: return std::to_string(a.hit.start) + (a.wrapped ? " wrapped" : "");
    }
    return "?";
}

}  // namespace

TEST(FindState, DrainStoresHitsProgressAndTheFirstError) {
    Search s = three_ranges();
    // With no message waiting, drain reports no change.
    EXPECT_FALSE(find::drain(s.state));
    hits(s, 1, {{70000, 70001}, {70010, 70011}});
    find::SearchMessage p;
    p.kind = find::SearchMessage::Kind::Progress;
    p.range = 1;
    // Progress is clamped to the range's size: 9 becomes 2.
    p.units_done = 9;  // never above the range's units
    s.tx.send(std::move(p));
    finished(s, 0, "damaged file: one");
    finished(s, 2, "damaged file: two");
    // An unknown range is dropped, but drain still counts the message as a change.
    hits(s, 7, {{1, 2}});  // no such range: ignored, but a change
    exited(s);
    EXPECT_TRUE(find::drain(s.state));
    EXPECT_EQ(s.state.ranges[1].hits.size(), 2u);
    EXPECT_EQ(s.state.ranges[1].units_done, 2u);
    EXPECT_EQ(s.state.hits_stored, 2u);
    // The first error is kept and the second one dropped.
    EXPECT_EQ(s.state.error, "damaged file: one");
    EXPECT_TRUE(s.state.ranges[0].done && !s.state.ranges[1].done && s.state.ranges[2].done);
    EXPECT_EQ(s.state.workers_alive, 1u);
    ASSERT_EQ(s.state.views.size(), 3u);
    EXPECT_EQ(s.state.views[1].hits.size(), 2u);
    EXPECT_EQ(s.state.views[1].start, 65536u);

    // Once cancelled, only the tasks' ends are read.
    s.state.halt(5ms);
    EXPECT_TRUE(s.state.cancelled);
    EXPECT_TRUE(s.state.shared->stop.load());
    hits(s, 2, {{140000, 140001}});
    exited(s);
    EXPECT_TRUE(find::drain(s.state));
    EXPECT_EQ(s.state.hits_stored, 2u);
    EXPECT_EQ(s.state.workers_alive, 0u);
    EXPECT_EQ(s.state.status(), find::SearchStatus::Cancelled);
}

TEST(FindState, TheStoreStopsAtTheHitLimit) {
    Search s = three_ranges();
    std::vector<Hit> batch(find::SEARCH_BATCH);
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = {std::uint32_t(i), std::uint32_t(i + 1)};
    // Fills the store in whole batches up to MAX_SEARCH_HITS; the extra batch on range 1 goes past
    // it, so the store must stop partway.
    for (std::uint64_t n = 0; n + batch.size() <= find::MAX_SEARCH_HITS; n += batch.size()) hits(s, 0, batch);
    hits(s, 1, batch);
    find::drain(s.state);
    EXPECT_EQ(s.state.hits_stored, find::MAX_SEARCH_HITS);
    EXPECT_TRUE(s.state.capped);
    EXPECT_TRUE(s.state.shared->stop.load());
    // Range 1 holds only what fits below the limit, which is zero when the limit is a multiple of
    // the batch.
    EXPECT_EQ(s.state.ranges[0].hits.size() + s.state.ranges[1].hits.size(), find::MAX_SEARCH_HITS);
}

// Ranges: 0 holds 100 and 200, 1 holds 70000, 2 holds 140000; which are done and
// whether the search is over decide whether an answer waits.
TEST(FindState, AnswersInDocumentOrder) {
    struct Case {
        const char* name;
        std::array<bool, 3> done;
        bool over;
        Direction direction;
        std::uint32_t from;
        std::string want;
    };
    // A forward answer waits while any earlier range is not done, since a hit between from and
    // that range's end may still come. A wrap may use range 0's first hit before range 0 is done,
    // because hits arrive in ascending order.
    const Case cases[] = {
        {"forward in its range", {false, false, false}, false, Direction::Forward, 150, "200"},
        {"forward waits on an earlier range though a later one holds a hit", {false, false, false}, false,
         Direction::Forward, 201, "wait"},
        {"forward once range 0 is done", {true, false, false}, false, Direction::Forward, 201, "70000"},
        {"forward from the last hit wraps", {true, true, true}, true, Direction::Forward, 140001, "100 wrapped"},
        // Hits come in ascending order: range 0's first hit is final before the range is done.
        {"forward wrap to a range still searched", {false, true, true}, false, Direction::Forward, 140001,
         "100 wrapped"},
        {"backward in its range", {false, false, false}, false, Direction::Backward, 200, "100"},
        {"backward waits while all its hits lie below", {true, false, false}, false, Direction::Backward, 80000,
         "wait"},
        {"backward once done", {true, true, false}, false, Direction::Backward, 80000, "70000"},
        {"backward from the first hit wraps", {true, true, true}, true, Direction::Backward, 100, "140000 wrapped"},
        {"backward wrap waits on the last range", {true, true, false}, false, Direction::Backward, 100, "wait"},
        {"past the text falls in the last range", {true, true, true}, true, Direction::Backward, 0xFFFFFFFF,
         "140000"},
    };
    for (const Case& c : cases) {
        Search s = three_ranges();
        hits(s, 0, {{100, 101}, {200, 201}});
        hits(s, 1, {{70000, 70001}});
        hits(s, 2, {{140000, 140001}});
        for (std::uint64_t k = 0; k < 3; ++k)
            if (c.done[k]) finished(s, k);
        // Two exits bring workers_alive to zero, which makes the search over.
        if (c.over) exited(s), exited(s);
        find::drain(s.state);
        EXPECT_EQ(show(find::answer(s.state, {c.direction, c.from})), c.want) << c.name;
    }
}

TEST(FindState, NoHitAnywhereOnceOver) {
    Search s = three_ranges();
    // Before any message nothing is known, so the answer waits.
    EXPECT_EQ(show(find::answer(s.state, {Direction::Forward, 0})), "wait");
    for (std::uint64_t k = 0; k < 3; ++k) finished(s, k);
    find::drain(s.state);
    EXPECT_EQ(show(find::answer(s.state, {Direction::Forward, 0})), "none");
    EXPECT_EQ(show(find::answer(s.state, {Direction::Backward, 0})), "none");
    // The only hit: backward from it wraps round to itself.
    hits(s, 0, {{5, 6}});
    exited(s), exited(s);
    find::drain(s.state);
    // Backward looks strictly below from; the only hit is at 5, so the answer wraps round to
    // itself.
    EXPECT_EQ(show(find::answer(s.state, {Direction::Backward, 5})), "5 wrapped") << "5 itself is not below 5";
    EXPECT_EQ(show(find::answer(s.state, {Direction::Backward, 6})), "5");
    EXPECT_EQ(show(find::answer(s.state, {Direction::Backward, 3})), "5 wrapped");
}

TEST(FindState, OrdinalsCountEveryStoredHitBefore) {
    Search s = three_ranges();
    hits(s, 0, {{100, 101}, {200, 201}});
    hits(s, 2, {{140000, 140001}});
    find::drain(s.state);
    // A hit that is not stored, and no hit at all, both give 0; stored hits count from 1 in
    // document order.
    EXPECT_EQ(find::ordinal_of(s.state, std::nullopt), 0u);
    EXPECT_EQ(find::ordinal_of(s.state, Hit{100, 101}), 1u);
    EXPECT_EQ(find::ordinal_of(s.state, Hit{140000, 140001}), 3u);
    EXPECT_EQ(find::ordinal_of(s.state, Hit{150, 151}), 0u);
}

TEST(FindState, SummaryLine) {
    Search s = three_ranges();
    hits(s, 0, {{100, 101}});
    exited(s), exited(s);
    find::drain(s.state);
    s.state.elapsed = 1234567890ns;
    // 1234567890 ns prints as 1234 ms and 17.9 ms as 17 ms: both are cut, not rounded. The thread
    // count is workers_started.
    find::FrameStats stats{12, 17ms + 900us, 40ms, std::nullopt};
    EXPECT_EQ(find::summary_line(s.state, stats), "find «x»: 1 hits in 1234 ms on 2 threads, Done; 12 frames during "
                                                  "the search, longest 17 ms, longest gap 40 ms");
    // capped adds "(stopped)", cancelled changes the status, and with no elapsed time the summary
    // prints 0 ms.
    s.state.capped = true;
    s.state.cancelled = true;
    s.state.elapsed.reset();
    EXPECT_EQ(find::summary_line(s.state, {}), "find «x»: 1 hits (stopped) in 0 ms on 2 threads, Cancelled; 0 frames "
                                               "during the search, longest 0 ms, longest gap 0 ms");
}

// Whole up to 200 bytes; past them cut at a character's start (never inside one of 2, 3 or
// 4 bytes), with the length; broken text is cut at 200 bytes.
TEST(FindState, QueriesAsTheLogShowsThem) {
    const std::string a200(200, 'a');
    const std::string e = "\u00e9", euro = "\u20ac", clef = "\U0001d11e";
    const std::string broken(300, '\x80');
    struct Case {
        std::string query, want;
    };
    const Case cases[] = {
        {"", "«»"},
        {"needle", "«needle»"},
        {a200, "«" + a200 + "»"},
        {a200 + "b", "«" + a200 + "…» (201 bytes)"},
        {std::string(198, 'a') + e, "«" + std::string(198, 'a') + e + "»"},
        {std::string(199, 'a') + e, "«" + std::string(199, 'a') + "…» (201 bytes)"},
        {std::string(198, 'a') + euro + "b", "«" + std::string(198, 'a') + "…» (202 bytes)"},
        {std::string(197, 'a') + clef + "b", "«" + std::string(197, 'a') + "…» (202 bytes)"},
        {std::string(196, 'a') + clef + "b", "«" + std::string(196, 'a') + clef + "…» (201 bytes)"},
        {broken, "«" + broken.substr(0, 200) + "…» (300 bytes)"},
        {std::string(24576, 'q'), "«" + std::string(200, 'q') + "…» (24576 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(find::logged_query(c.query), c.want) << c.query.size();
}

// Frames on an injected clock: the first measured frame has no gap; a long wait between
// frames is a gap, not a long frame; a cancelled search is not measured.
TEST(FindState, FrameStatistics) {
    Search s = three_ranges();
    find::FrameStats stats;
    // With no search given, the frame is not counted.
    find::measure_frame(stats, nullptr, 0ms, 5ms);
    EXPECT_EQ(stats.frames, 0u);
    find::measure_frame(stats, &s.state, 100ms, 104ms);
    EXPECT_EQ(stats.frames, 1u);
    EXPECT_EQ(stats.longest_frame, 4ms);
    EXPECT_EQ(stats.longest_gap, 0ms);
    // The gap is the distance between the two frames' starts, 600 − 100 = 500 ms; the 2 ms frame
    // does not raise the longest frame.
    find::measure_frame(stats, &s.state, 600ms, 602ms);  // waited for input
    EXPECT_EQ(stats.frames, 2u);
    EXPECT_EQ(stats.longest_frame, 4ms);
    EXPECT_EQ(stats.longest_gap, 500ms);
    // An end before the start counts as a frame of 0 ms, so the frame count goes to 3 and neither
    // maximum changes.
    find::measure_frame(stats, &s.state, 610ms, 600ms);  // the clock went back: a frame of 0
    EXPECT_EQ(stats.longest_frame, 4ms);
    EXPECT_EQ(stats.longest_gap, 500ms);
    s.state.halt(620ms);
    // After halt the search is cancelled, so this 80 ms frame is neither counted nor measured.
    find::measure_frame(stats, &s.state, 620ms, 700ms);
    EXPECT_EQ(stats.frames, 3u);
    EXPECT_EQ(stats.longest_frame, 4ms);
}
