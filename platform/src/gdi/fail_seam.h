// The mechanism behind the layers' test seams: while a FailScope lives, the calls
// of its kind fail after a given number of successes. One counter pair per call kind.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace gdi::testing {

template <class Call>
struct FailState {
    static constexpr auto CALLS = static_cast<std::size_t>(Call::Count);
    static inline std::array<std::atomic<int>, CALLS> fail_after{};
    static inline std::array<std::atomic<bool>, CALLS> failing{};
};

template <class Call>
class FailScope {
public:
    explicit FailScope(Call call, int after = 0) : call_(call) {
        auto i = static_cast<std::size_t>(call);
        FailState<Call>::fail_after[i] = after;
        FailState<Call>::failing[i] = true;
    }
    ~FailScope() { FailState<Call>::failing[static_cast<std::size_t>(call_)] = false; }
    FailScope(const FailScope&) = delete;
    FailScope& operator=(const FailScope&) = delete;

private:
    Call call_;
};

// Whether this call of kind `call` must fail; counts it against the scope's allowance.
template <class Call>
bool should_fail(Call call) {
    auto i = static_cast<std::size_t>(call);
    return FailState<Call>::failing[i] && FailState<Call>::fail_after[i].fetch_sub(1) <= 0;
}

}  // namespace gdi::testing
