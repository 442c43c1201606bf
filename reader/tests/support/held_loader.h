// A PalmDoc file a little over two of the loader's read steps, and a gate that holds the
// loader after its first step until the test lets it go.
#pragma once

#include "loading/loading.h"
#include "palmdb.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace fixtures {

inline std::filesystem::path stepped_document(const std::filesystem::path& folder, const std::string& name) {
    using namespace testsupport;
    PalmDb db;
    db.name = "Stepped";
    db.type = "TEXt";
    db.creator = "REAd";
    Bytes r0;
    put_u16(r0, 1);  // not compressed
    put_u16(r0, 0);
    put_u32(r0, 5);  // text length
    put_u16(r0, 1);  // text records
    put_u16(r0, 4096);
    put_u32(r0, 0);
    db.add(r0).add(bytes_of("Hello"));
    db.add(Bytes(static_cast<std::size_t>(2 * loading::READ_STEP), 0));
    const Bytes file = db.build();
    const std::filesystem::path p = folder / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
    return p;
}

// Holds the loader after its first step until the test lets it go; counts repaints and
// the loader threads that ended.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
    int repaints = 0;
    int finished = 0;

    void wait_reached() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return reached; }));
    }
    void let_go() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait_repaints(int n) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return repaints >= n; }));
    }
    void wait_finished(int n) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= n; }));
    }
};

// Hooks that count the loader threads that end in `gate`, and stop the first of them
// after its first step when `hold`.
inline loading::LoadHooks held_by(const std::shared_ptr<Gate>& gate, bool hold = true) {
    loading::LoadHooks hooks;
    hooks.spawn = [gate](std::string name, std::function<void()> body) {
        return sys::spawn_thread(std::move(name), [gate, body = std::move(body)] {
            body();
            std::lock_guard lock(gate->mutex);
            ++gate->finished;
            gate->changed.notify_all();
        });
    };
    if (!hold) return hooks;
    hooks.after_step = [gate, first = std::make_shared<bool>(true)](const loading::LoadProgress&) {
        if (!*first) return;
        *first = false;
        std::unique_lock lock(gate->mutex);
        gate->reached = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
    };
    return hooks;
}

inline loading::Repaint counted(const std::shared_ptr<Gate>& gate) {
    return [gate] {
        std::lock_guard lock(gate->mutex);
        ++gate->repaints;
        gate->changed.notify_all();
    };
}

}  // namespace fixtures
