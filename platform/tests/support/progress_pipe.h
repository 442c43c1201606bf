// A child process tells its parent each step it finished through a pipe, so a
// test waits for what the child did rather than for a time, and knows the last
// step done before it killed the child.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace fixtures {

// Only a hang reaches it, on a loaded machine under sanitizers.
inline constexpr std::chrono::seconds HANG_CAP{120};

class ProgressPipe {
public:
    ProgressPipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~ProgressPipe() {
        close_end(0);
        close_end(1);
    }
    ProgressPipe(const ProgressPipe&) = delete;
    ProgressPipe& operator=(const ProgressPipe&) = delete;

    bool ok() const { return fds_[0] >= 0; }

    // In the child, right after the fork.
    void child_side() { close_end(0); }
    // A step done: eight bytes, which a pipe never splits.
    void tell(std::uint64_t step) { (void)!::write(fds_[1], &step, sizeof step); }

    // In the parent, right after the fork.
    void parent_side() { close_end(1); }

    // The latest step told, once at least one more than before has come; none when
    // the child ended first or `cap` passed.
    std::optional<std::uint64_t> next_step(std::chrono::milliseconds cap = HANG_CAP) {
        const auto give_up = std::chrono::steady_clock::now() + cap;
        const std::uint64_t before = told_;
        while (told_ == before) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fds_[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            if (ready < 0 && errno != EINTR) return std::nullopt;
            if (ready > 0 && !read_some()) break;
        }
        return told_ == before ? std::nullopt : last_;
    }

    // Once the child is gone: the last step it told, if any.
    std::optional<std::uint64_t> last_step() {
        while (read_some()) {
        }
        return last_;
    }

private:
    void close_end(int end) {
        if (fds_[end] >= 0) ::close(fds_[end]);
        fds_[end] = -1;
    }

    // False at the end of the pipe or on an error.
    bool read_some() {
        char buf[512];
        const ssize_t n = ::read(fds_[0], buf, sizeof buf);
        if (n < 0) return errno == EINTR;
        if (n == 0) return false;
        pending_.append(buf, static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (; at + sizeof(std::uint64_t) <= pending_.size(); at += sizeof(std::uint64_t)) {
            std::uint64_t step;
            std::memcpy(&step, pending_.data() + at, sizeof step);
            last_ = step;
            ++told_;
        }
        pending_.erase(0, at);
        return true;
    }

    int fds_[2];
    std::string pending_;
    std::optional<std::uint64_t> last_;
    std::uint64_t told_ = 0;
};

}  // namespace fixtures
