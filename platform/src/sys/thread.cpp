/*
 * Starts named pthreads that run a type-erased body, catch whatever it throws and pass it to a
 * failure handler instead of letting it end the process. spawn packs the name, body and per-thread
 * handler into a heap Start that the new thread's run function takes over. run records the full
 * name in thread-local storage, names the kernel thread, and sends exceptions to report, which
 * prefers the thread's own handler over the process-wide one kept under a mutex. Thread owns the
 * pthread handle and joins it on destruction or move assignment unless it was joined or detached
 * first.
 */
#include "sys/thread.h"

#include "sys/utf8.h"

#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace sys {

namespace {

// Guards only g_handler; report copies the handler under it and calls the copy after the lock is
// gone, so a handler may itself call set_thread_failure_handler.
std::mutex g_handler_mutex;
ThreadFailureHandler g_handler;

// The whole name, so thread_name can return more than the kernel's 15 bytes; t_named stays false
// on threads not started through run.
thread_local std::string t_name;
thread_local bool t_named = false;

struct Start {
    std::string name;
    std::unique_ptr<thread_detail::Body> body;
    ThreadFailureHandler on_failure;
};

// When the chosen handler throws, control leaves the catch and falls through to the default line
// on standard error, as it does when no handler is set.
void report(const Start& s, std::string message) {
    ThreadFailure failure{s.name, std::move(message)};
    ThreadFailureHandler handler = s.on_failure;
    if (!handler) {
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        handler = g_handler;
    }
    // A handler that itself throws must not end the process either.
    try {
        if (handler) {
            handler(failure);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "exception in thread '%s': %s\n", failure.thread.c_str(), failure.message.c_str());
}

// The kernel takes at most 15 bytes; cut on a character boundary.
std::string kernel_name(const std::string& name) {
    // A name of 15 bytes or more is cut at byte 15, then back to a character boundary, so a
    // multi-byte character crossing that byte is dropped whole.
    return name.substr(0, utf8::boundary_at_or_before(name, name.size() < 15 ? name.size() : 15));
}

void* run(void* arg) {
    // Taken over first, so the Start is freed however run leaves, cancellation unwinding included.
    std::unique_ptr<Start> s(static_cast<Start*>(arg));
    t_name = s->name;
    t_named = true;
    ::pthread_setname_np(::pthread_self(), kernel_name(s->name).c_str());
    try {
        s->body->run();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (const std::exception& e) {
        report(*s, e.what());
    } catch (...) {
        report(*s, "unknown exception");
    }
    // The body's captures die here, on the thread that used them.
    s->body.reset();
    return nullptr;
}

}  // namespace

ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler) {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    std::swap(g_handler, handler);
    return handler;
}

// The moved-from Thread keeps its handle but is no longer joinable, so its destructor joins
// nothing.
Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) {
    other.joinable_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The thread held so far is joined before its handle is overwritten, never leaked.
        join();
        handle_ = other.handle_;
        joinable_ = other.joinable_;
        other.joinable_ = false;
    }
    return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
    if (!joinable_) return;
    // Cleared before joining, so a second join, detach or the destructor does nothing.
    joinable_ = false;
    ::pthread_join(handle_, nullptr);
}

void Thread::detach() {
    if (!joinable_) return;
    joinable_ = false;
    ::pthread_detach(handle_);
}

SpawnResult thread_detail::spawn(std::string name, std::unique_ptr<Body> body, ThreadOptions options) {
    SpawnResult result;
    pthread_attr_t attr;
    if (int e = ::pthread_attr_init(&attr); e != 0) {
        result.error_number = e;
        return result;
    }
    if (options.stack_size != 0) {
        if (int e = ::pthread_attr_setstacksize(&attr, options.stack_size); e != 0) {
            ::pthread_attr_destroy(&attr);
            result.error_number = e;
            return result;
        }
    }
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(body), std::move(options.on_failure)});
    pthread_t handle;
    // If creation fails, start still owns the Start, so the body is destroyed here on return.
    int e = ::pthread_create(&handle, &attr, run, start.get());
    ::pthread_attr_destroy(&attr);
    if (e != 0) {
        result.error_number = e;
        return result;
    }
    start.release();  // the thread owns it now
    result.thread.handle_ = handle;
    result.thread.joinable_ = true;
    return result;
}

std::string thread_name() {
    if (t_named) return t_name;
    // A thread id equals the process id only on the process's main thread.
    if (::gettid() == ::getpid()) return "main";
    return "unnamed";
}

const char* thread_name_in_signal() noexcept {
    // The pointer is into this thread's own string, with no copy made.
    if (t_named) return t_name.c_str();
    if (::gettid() == ::getpid()) return "main";
    return "unnamed";
}

}  // namespace sys
