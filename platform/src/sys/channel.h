// An unbounded channel: many sending ends, one receiving end.
//
// A send fails once the receiver is gone; the receiver sees "disconnected" once
// every sender is gone and the values already sent have been taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sys {

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver = true;
};

}  // namespace channel_detail

enum class RecvStatus {
    Value,         // a value was taken
    Empty,         // nothing there (or nothing arrived within the wait); senders remain
    Disconnected,  // nothing there and no sender is left: nothing will ever come
};

template <class T>
struct Received {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;  // set exactly when status is Value
};

template <class T>
class Receiver;

template <class T>
class Sender;

template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

// Copyable: every copy is one more sending end. A moved-from sender sends nothing.
template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value; false (the value is dropped) when the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (!state_->receiver) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void release() noexcept {
        if (!state_) return;
        bool last;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();  // a waiting receiver must learn it
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// Move-only. Dropping it makes later sends fail and drops the values still queued.
template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Never waits.
    Received<T> try_recv() {
        if (!state_) return {RecvStatus::Disconnected, std::nullopt};
        std::lock_guard<std::mutex> lock(state_->mutex);
        return take();
    }

    // Waits at most `timeout` for a value or for the last sender to go.
    template <class Rep, class Period>
    Received<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return {RecvStatus::Disconnected, std::nullopt};
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take();
    }

    // Waits until a value comes (Value) or no sender is left (Disconnected).
    Received<T> recv() {
        if (!state_) return {RecvStatus::Disconnected, std::nullopt};
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    // Caller holds the lock.
    Received<T> take() {
        if (!state_->queue.empty()) {
            Received<T> r{RecvStatus::Value, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
    }

    void release() noexcept {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->receiver = false;
            dropped.swap(state_->queue);
        }
        // Values die outside the lock: their destructors may send elsewhere.
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel: one sending end (copy it for more producers) and the receiving end.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sys
