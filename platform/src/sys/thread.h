// Starting named threads whose failures never take the process down.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <type_traits>
#include <utility>

namespace sys {

// An exception that escaped a thread's body.
struct ThreadFailure {
    std::string thread;   // the name the thread was started with
    std::string message;  // what() of a std::exception, else "unknown exception"
};
using ThreadFailureHandler = std::function<void(const ThreadFailure&)>;

// Replaces the process-wide handler told of failures of threads started without
// their own, and returns the previous one. An empty handler restores the default,
// which writes "exception in thread '<name>': <message>" to standard error; so
// does a handler that throws.
ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler);

struct ThreadOptions {
    std::size_t stack_size = std::size_t{2} << 20;  // bytes; 0 leaves the system's default
    ThreadFailureHandler on_failure;                // empty: the process-wide handler
};

struct SpawnResult;

namespace thread_detail {

// The body, type-erased but movable only, so it may own a receiver or a unique_ptr.
struct Body {
    virtual ~Body() = default;
    virtual void run() = 0;
};

template <class F>
struct BodyOf final : Body {
    F f;
    explicit BodyOf(F&& fn) : f(std::move(fn)) {}
    explicit BodyOf(const F& fn) : f(fn) {}
    void run() override { f(); }
};

SpawnResult spawn(std::string name, std::unique_ptr<Body> body, ThreadOptions options);

}  // namespace thread_detail

// A started thread. Joined by its destructor unless joined or detached before,
// so a thread that borrows the caller's data cannot outlive it by accident.
class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;  // joins the thread it held
    ~Thread();

    bool joinable() const { return joinable_; }
    void join();    // no effect when not joinable
    void detach();  // no effect when not joinable

private:
    friend SpawnResult thread_detail::spawn(std::string, std::unique_ptr<thread_detail::Body>, ThreadOptions);
    pthread_t handle_{};
    bool joinable_ = false;
};

struct SpawnResult {
    Thread thread;
    int error_number = 0;  // errno-style code when the thread could not be started
    bool ok() const { return error_number == 0; }
};

// Starts `body` on a new thread named `name` (the kernel keeps its first 15
// bytes; thread_name() inside keeps it whole). Whatever the body throws is
// caught and handed to the failure handler; the thread then ends normally.
// The body is moved (or copied) into the thread, which destroys it when it ends.
template <class F>
SpawnResult spawn_thread(std::string name, F&& body, ThreadOptions options = {}) {
    using Fn = std::decay_t<F>;
    static_assert(std::is_invocable_v<Fn&>, "spawn_thread needs a body callable without arguments");
    return thread_detail::spawn(std::move(name), std::make_unique<thread_detail::BodyOf<Fn>>(std::forward<F>(body)),
                                std::move(options));
}

// The calling thread's name: as given to spawn_thread, "main" on the process's
// main thread, "unnamed" on any other thread.
std::string thread_name();

// The same name for a signal handler: no allocation, no lock. The text lives as long as
// the thread.
const char* thread_name_in_signal() noexcept;

}  // namespace sys
