// Starting named threads whose failures never take the process down.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <string>

namespace sys {

// An exception that escaped a thread's body.
struct ThreadFailure {
    std::string thread;   // the name the thread was started with
    std::string message;  // what() of a std::exception, else "unknown exception"
};
using ThreadFailureHandler = std::function<void(const ThreadFailure&)>;

// Replaces the process-wide handler told of failures of threads started without
// their own, and returns the previous one. An empty handler restores the default,
// which writes "exception in thread '<name>': <message>" to standard error.
ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler);

struct ThreadOptions {
    std::size_t stack_size = std::size_t{2} << 20;  // bytes; 0 leaves the system's default
    ThreadFailureHandler on_failure;                // empty: the process-wide handler
};

struct SpawnResult;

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
    friend SpawnResult spawn_thread(std::string, std::function<void()>, ThreadOptions);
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
SpawnResult spawn_thread(std::string name, std::function<void()> body, ThreadOptions options = {});

// The calling thread's name: as given to spawn_thread, "main" on the process's
// main thread, "unnamed" on any other thread.
std::string thread_name();

}  // namespace sys
