// Runs a call that must not block on a thread of its own: a call still running
// after the bound fails the test instead of hanging it (the thread is left
// behind, blocked, until the process ends).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace convtest {

template <class F>
auto within_a_second(F call) -> std::optional<decltype(call())> {
    using R = decltype(call());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    std::thread([promise, call = std::move(call)]() mutable { promise->set_value(call()); }).detach();
    if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << "still running after a second";
        return std::nullopt;
    }
    return future.get();
}

}  // namespace convtest
