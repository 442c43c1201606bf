/*
 * Tests sys::spawn_thread and the Thread handle it returns. A body that throws is caught and
 * passed to a failure handler, set per thread through ThreadOptions or process-wide, with standard
 * error as the last resort. Names are kept in full for thread_name, while the kernel's copy is cut
 * to fit. A thread that cannot start reports errno and runs nothing, and a handle joins its thread
 * when replaced or destroyed. Handlers run on the failing thread, so each test joins before
 * reading what they recorded.
 */
#include "sys/channel.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Copies each failure into a vector under a mutex; the handler captures this, so the Recorder must
// outlive every thread that may call it.
struct Recorder {
    std::mutex mutex;
    std::vector<sys::ThreadFailure> failures;
    sys::ThreadFailureHandler handler() {
        return [this](const sys::ThreadFailure& f) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(f);
        };
    }
};

// The flag set after the body shows whether control came back. A throw must stop the body there
// and yield exactly one failure carrying the thread's name and the exception's what() text. A
// plain return yields none, and a thrown value of a type that is not an exception class is
// reported as unknown exception.
TEST(SysThread, WhateverEscapesTheBodyIsReportedNotFatal) {
    struct Case {
        const char* what;
        std::function<void()> body;
        std::optional<std::string> message;  // none: no failure expected
    };
    const Case cases[] = {
        {"returns", [] {}, std::nullopt},
        {"standard exception", [] { throw std::runtime_error("index broke"); }, "index broke"},
        {"derived from logic_error", [] { throw std::out_of_range("slot 9"); }, "slot 9"},
        {"not an exception class", [] { throw 42; }, "unknown exception"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
    };
    for (const Case& c : cases) {
        Recorder rec;
        std::atomic<bool> after_throw_ran{false};
        sys::ThreadOptions options;
        options.on_failure = rec.handler();
        auto r = sys::spawn_thread("worker", [&] {
            c.body();
            after_throw_ran = true;
        }, options);
        ASSERT_TRUE(r.ok()) << c.what;
        // Joining first makes the handler's push_back and the flag's store visible before they are
        // read.
        r.thread.join();
        EXPECT_EQ(after_throw_ran.load(), !c.message.has_value()) << c.what;
        if (c.message) {
            ASSERT_EQ(rec.failures.size(), 1u) << c.what;
            EXPECT_EQ(rec.failures[0].thread, "worker") << c.what;
            EXPECT_EQ(rec.failures[0].message, *c.message) << c.what;
        } else {
            EXPECT_TRUE(rec.failures.empty()) << c.what;
        }
    }
}

TEST(SysThread, ProcessWideHandlerAndAThrowingHandler) {
    Recorder rec;
    // The returned handler is the one replaced; it is put back at the end so later tests see the
    // process-wide setting as before.
    auto previous = sys::set_thread_failure_handler(rec.handler());
    auto r = sys::spawn_thread("find-3", [] { throw std::runtime_error("no range"); });
    ASSERT_TRUE(r.ok());
    r.thread.join();
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_EQ(rec.failures[0].thread, "find-3");
    EXPECT_EQ(rec.failures[0].message, "no range");

    // A handler that throws in turn leaves the process running, and the failure
    // still reaches standard error.
    sys::set_thread_failure_handler([](const sys::ThreadFailure&) { throw std::logic_error("handler"); });
    // Capture starts after the throwing handler is installed and before the thread starts, so the
    // only text expected is the fallback line with the thread's name and message.
    testing::internal::CaptureStderr();
    auto again = sys::spawn_thread("load", [] { throw std::runtime_error("bad page"); });
    ASSERT_TRUE(again.ok());
    again.thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "exception in thread 'load': bad page\n");
    sys::set_thread_failure_handler(previous);
}

// The kernel keeps at most 15 bytes of a name, cut where a character starts. In the last case, 14
// ASCII bytes are followed by É, which fills bytes 15 and 16, so the cut leaves 14 bytes rather
// than half of É.
TEST(SysThread, NamesAsGivenAndAsTheKernelKeepsThem) {
    struct Case {
        std::string name;
        std::string kernel;  // at most 15 bytes, never a broken character
    };
    const Case cases[] = {
        {"load", "load"},
        {"recent-probe", "recent-probe"},
        {"exactly-15-byte", "exactly-15-byte"},
        {"0123456789abcdefXYZ", "0123456789abcde"},
        {"abcdefghijklmn\xc3\x89", "abcdefghijklmn"},  // É would straddle byte 15
    };
    for (const Case& c : cases) {
        std::string seen_name, seen_kernel;
        auto r = sys::spawn_thread(c.name, [&] {
            seen_name = sys::thread_name();
            char buf[64] = {};
            ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
            seen_kernel = buf;
        });
        ASSERT_TRUE(r.ok()) << c.name;
        r.thread.join();
        EXPECT_EQ(seen_name, c.name);
        EXPECT_EQ(seen_kernel, c.kernel) << c.name;
    }
    // The test runner's own thread reads as main, while one started directly with std::thread,
    // bypassing spawn_thread, reads as unnamed.
    EXPECT_EQ(sys::thread_name(), "main");
    std::string other;
    std::thread([&] { other = sys::thread_name(); }).join();
    EXPECT_EQ(other, "unnamed");
}

TEST(SysThread, DetachedThreadReportsThroughAChannel) {
    auto [tx, rx] = sys::channel<std::string>();
    auto owned = std::make_unique<std::string>(" owned");  // a body may own what cannot be copied
    // The lambda owns the only sender and a move-only unique_ptr, so spawn_thread must accept a
    // body that cannot be copied.
    auto r = sys::spawn_thread("open-url", [tx = std::move(tx), owned = std::move(owned)] {
        tx.send(sys::thread_name() + *owned);
    });
    ASSERT_TRUE(r.ok());
    r.thread.detach();
    EXPECT_FALSE(r.thread.joinable());
    // Waits up to ten seconds for the value sent before the detached thread ends.
    auto got = rx.recv_for(10s);
    ASSERT_EQ(got.status, sys::RecvStatus::Value);
    EXPECT_EQ(*got.value, "open-url owned");
    // The body and its sender are gone with the thread.
    EXPECT_EQ(rx.recv_for(10s).status, sys::RecvStatus::Disconnected);
}

TEST(SysThread, AThreadThatCannotStartSaysWhyAndRunsNothing) {
    std::atomic<bool> ran{false};
    sys::ThreadOptions options;
    // pthread rejects a stack below its minimum with EINVAL, so the result carries that errno and
    // an empty handle.
    options.stack_size = 1;  // below any system's minimum
    auto r = sys::spawn_thread("tiny", [&] { ran = true; }, options);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error_number, EINVAL);
    EXPECT_FALSE(r.thread.joinable());
    EXPECT_FALSE(ran.load());
}

TEST(SysThread, DestructorJoinsAndMoveHandsOver) {
    std::atomic<int> done{0};
    std::atomic<bool> release_b{false};
    {
        auto a = sys::spawn_thread("a", [&] {
            std::this_thread::sleep_for(20ms);
            ++done;
        });
        ASSERT_TRUE(a.ok());
        sys::Thread moved = std::move(a.thread);
        EXPECT_FALSE(a.thread.joinable());
        EXPECT_TRUE(moved.joinable());
        auto b = sys::spawn_thread("b", [&] {
            while (!release_b) std::this_thread::sleep_for(1ms);
            ++done;
        });
        ASSERT_TRUE(b.ok());
        moved = std::move(b.thread);  // waits for "a" first
        // Only "a" can have counted here, because "b" is still held in its loop by release_b.
        EXPECT_EQ(done.load(), 1);
        // Released before the scope closes, since moved's destructor joins "b" there and would
        // otherwise wait forever.
        release_b = true;
    }
    EXPECT_EQ(done.load(), 2);  // "b" waited for on leaving the scope
}

}  // namespace
