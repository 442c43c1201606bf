// The "load" thread: its one result, a cancel between steps, an opening given up while its
// thread still reads, and a thread that never starts or never answers. Built in the
// ThreadSanitizer tree too.
#include "loading/loading.h"

#include "support/held_loader.h"
#include "support/temp_dir.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using loading::LoadError;
using loading::LoadProgress;
using loading::LoadResult;
using namespace std::chrono_literals;

constexpr auto LONG_WAIT = 60s;  // a failure, never a pace

using fixtures::Gate;
using fixtures::counted;
using fixtures::held_by;
using fixtures::stepped_document;

LoadResult wait_result(loading::Loader& loader) {
    sys::Received<LoadResult> got = loader.receiver.recv_for(LONG_WAIT);
    if (got.status != sys::RecvStatus::Value) return LoadError(LoadError::Io{"(no result)"});
    return std::move(*got.value);
}

std::string error_of(const LoadResult& r) {
    const auto* e = std::get_if<LoadError>(&r);
    return e != nullptr ? e->fmt() : "(opened)";
}

TEST(LoaderThread, SendsOneResultThenAsksForAFrame) {
    fixtures::TempDir dir;
    const auto p = stepped_document(dir.path, "doc.pdb");
    auto gate = std::make_shared<Gate>();
    loading::Loader loader = loading::start_loader(p, 0, counted(gate));
    const LoadResult r = wait_result(loader);
    EXPECT_EQ(error_of(r), "(opened)");
    gate->wait_repaints(1);
    // One opening, one message: the thread is gone and nothing follows.
    EXPECT_EQ(loader.receiver.recv_for(LONG_WAIT).status, sys::RecvStatus::Disconnected);
    EXPECT_EQ(loader.progress->bytes_read.load(), std::filesystem::file_size(p));
}

TEST(LoaderThread, ACancelFromTheWindowStopsItBetweenSteps) {
    fixtures::TempDir dir;
    const auto p = stepped_document(dir.path, "doc.pdb");
    auto gate = std::make_shared<Gate>();
    loading::Loader loader = loading::start_loader(p, 0, counted(gate), held_by(gate));
    gate->wait_reached();
    loader.progress->cancel = true;
    gate->let_go();
    EXPECT_EQ(error_of(wait_result(loader)), "opening cancelled");
    EXPECT_EQ(loader.progress->bytes_read.load(), loading::HEADER_BYTES + loading::READ_STEP);
}

TEST(LoaderThread, AnOpeningGivenUpNeverDeliversAndItsThreadEndsAlone) {
    fixtures::TempDir dir;
    const auto first_path = stepped_document(dir.path, "first.pdb");
    const auto second_path = stepped_document(dir.path, "second.pdb");
    auto first_gate = std::make_shared<Gate>();
    auto second_gate = std::make_shared<Gate>();
    std::optional<loading::Loader> first = loading::start_loader(first_path, 0, counted(first_gate),
                                                                 held_by(first_gate));
    first_gate->wait_reached();
    // A second opening gives the first up as the window does: cancel raised, its ends dropped.
    loading::Loader second = loading::start_loader(second_path, 0, counted(second_gate));
    first->progress->cancel = true;
    first.reset();
    first_gate->let_go();
    const LoadResult r = wait_result(second);
    ASSERT_EQ(error_of(r), "(opened)");
    EXPECT_EQ(std::get<0>(r)->path, second_path);
    // The first thread still finishes on its own, its send failing quietly.
    first_gate->wait_repaints(1);
}

TEST(LoaderThread, TheWindowMayGoWhileTheThreadReads) {
    fixtures::TempDir dir;
    const auto p = stepped_document(dir.path, "doc.pdb");
    auto gate = std::make_shared<Gate>();
    {
        // Everything the window held of the opening goes, without the cancel flag.
        loading::Loader loader = loading::start_loader(p, 0, counted(gate), held_by(gate));
        gate->wait_reached();
    }
    gate->let_go();
    gate->wait_repaints(1);
}

TEST(LoaderThread, AThreadThatCannotStartFailsThroughItsResult) {
    fixtures::TempDir dir;
    const auto p = stepped_document(dir.path, "doc.pdb");
    loading::LoadHooks hooks;
    hooks.spawn = [](std::string, std::function<void()>) { return sys::SpawnResult{{}, EAGAIN}; };
    loading::Loader loader = loading::start_loader(p, 0, {}, hooks);
    sys::Received<LoadResult> got = loader.receiver.try_recv();
    ASSERT_EQ(got.status, sys::RecvStatus::Value);
    EXPECT_EQ(error_of(*got.value), "cannot read the file: Resource temporarily unavailable");
    EXPECT_EQ(loader.receiver.try_recv().status, sys::RecvStatus::Disconnected);
}

TEST(LoaderThread, AThreadThatEndsWithoutAResultClosesTheChannel) {
    fixtures::TempDir dir;
    const auto p = stepped_document(dir.path, "doc.pdb");
    loading::LoadHooks hooks;
    // Started, then gone before its body ran.
    hooks.spawn = [](std::string, std::function<void()>) { return sys::SpawnResult{}; };
    loading::Loader loader = loading::start_loader(p, 0, {}, hooks);
    EXPECT_EQ(loader.receiver.try_recv().status, sys::RecvStatus::Disconnected);
}

}  // namespace
