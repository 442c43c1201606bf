// Threads left running when the process exits (a loader, a search worker) may still lay
// text out: the registries they read stay alive through the exit.
#include "layout/fonts.h"
#include "layout/variants.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

TEST(Registries, OutliveTheExitOfTheProcess) {
    for (int round = 0; round < 3; ++round) {
        const fixtures::ChildResult r = fixtures::run_child([] {
            std::atomic<bool> running{false};
            std::thread([&running] {
                for (std::uint64_t i = 0;; ++i) {
                    layout::VARIANT_REGISTRY.intern("quorvin-sans#ct#000000#ffffff#" + std::to_string(i % 5000));
                    layout::FONT_REGISTRY.with_face(i % layout::FACE_COUNT, [](const layout::FaceMetrics*) { return 0; });
                    running = true;
                }
            }).detach();
            while (!running) std::this_thread::yield();
            // Static destructors run now, the thread still at work.
            std::exit(0);
            return 0;
        });
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

}  // namespace
