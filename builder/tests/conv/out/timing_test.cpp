// Stage timings on a clock the test moves: nested stages count only their own
// time, stops run on every exit, and each thread keeps its own nesting.
#include "conv/out/timing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using conv::out::StageTimer;
using conv::out::stage_nanoseconds;
namespace timing = conv::out::testing;

thread_local std::uint64_t t_now = 0;
std::uint64_t fake_now() { return t_now; }

class StageTimings : public ::testing::Test {
protected:
    void SetUp() override {
        timing::force_timings(true);
        timing::set_clock(&fake_now);
        timing::reset_counters();
        t_now = 0;
    }
    void TearDown() override {
        timing::force_timings(std::nullopt);
        timing::set_clock(nullptr);
        timing::reset_counters();
    }
};

TEST(StageTimingSwitch, OnlyOneTurnsThemOn) {
    EXPECT_TRUE(conv::out::timings_switch("1"));
    for (const char* off : {"", "0", " 1", "1 ", "01", "11", "true", "yes", "on"})
        EXPECT_FALSE(conv::out::timings_switch(off)) << '"' << off << '"';
    EXPECT_FALSE(conv::out::timings_switch(std::nullopt));
}

TEST_F(StageTimings, NestedStagesAreSubtracted) {
    {
        const StageTimer outer(3);
        t_now += 10;
        {
            const StageTimer read(0);
            t_now += 5;
        }
        t_now += 2;
        {
            const StageTimer names(5);
            t_now += 3;
            {
                const StageTimer deeper(7);
                t_now += 1;
            }
        }
        t_now += 1;
    }
    EXPECT_EQ(stage_nanoseconds(3), 13u);  // 22 in all, less 5 and 4 nested
    EXPECT_EQ(stage_nanoseconds(0), 5u);
    EXPECT_EQ(stage_nanoseconds(5), 3u);
    EXPECT_EQ(stage_nanoseconds(7), 1u);
    // The same stage nested in itself counts each level's own time once.
    timing::reset_counters();
    {
        const StageTimer a(3);
        t_now += 4;
        {
            const StageTimer b(3);
            t_now += 6;
        }
    }
    EXPECT_EQ(stage_nanoseconds(3), 10u);
}

TEST_F(StageTimings, UnwindingStopsTheTimer) {
    try {
        const StageTimer outer(3);
        t_now += 2;
        const StageTimer inner(7);
        t_now += 4;
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(stage_nanoseconds(7), 4u);
    EXPECT_EQ(stage_nanoseconds(3), 2u);
    // The running total is back to where it was: a later stage counts in full.
    {
        const StageTimer later(3);
        t_now += 3;
    }
    EXPECT_EQ(stage_nanoseconds(3), 5u);
}

TEST_F(StageTimings, OffCountsNothing) {
    timing::force_timings(false);
    {
        const StageTimer t(4);
        t_now += 100;
    }
    EXPECT_EQ(stage_nanoseconds(4), 0u);
}

// Another thread's stages neither nest in this thread's nor subtract from them.
TEST_F(StageTimings, EachThreadNestsItsOwnStages) {
    {
        const StageTimer outer(3);
        std::thread([] {
            const StageTimer read(0);
            t_now += 100;
        }).join();
        t_now += 10;
    }
    EXPECT_EQ(stage_nanoseconds(0), 100u);
    EXPECT_EQ(stage_nanoseconds(3), 10u);
}

}  // namespace
