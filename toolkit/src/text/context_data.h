// Values that modules hang on the toolkit's context under a 64-bit identifier, shared between
// threads behind one reader-writer lock. Temporary values are dropped by clear_temporary().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace text {

class ContextData {
public:
    // The map behind the lock; reached through read() and write() only.
    class Map {
    public:
        template <class T>
        std::shared_ptr<T> get(std::uint64_t id) const {
            auto it = values_.find(id);
            if (it == values_.end() || it->second.tag != tag_of<T>()) return nullptr;
            return std::static_pointer_cast<T>(it->second.value);
        }
        template <class T>
        void insert(std::uint64_t id, std::shared_ptr<T> value, bool temporary = false) {
            values_[id] = Entry{std::static_pointer_cast<void>(std::move(value)), tag_of<T>(), temporary};
        }
        bool remove(std::uint64_t id) { return values_.erase(id) != 0; }
        void clear_temporary() {
            for (auto it = values_.begin(); it != values_.end();) it = it->second.temporary ? values_.erase(it) : std::next(it);
        }
        std::size_t size() const { return values_.size(); }

    private:
        // One address per type stands in for run-time type information.
        template <class T>
        static const void* tag_of() {
            static const char tag = 0;
            return &tag;
        }
        struct Entry {
            std::shared_ptr<void> value;
            const void* tag = nullptr;
            bool temporary = false;
        };
        std::map<std::uint64_t, Entry> values_;
    };

    // Runs f(const Map&) under the read lock and returns its result.
    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mutex_);
        return f(static_cast<const Map&>(map_));
    }
    // Runs f(Map&) under the write lock and returns its result.
    template <class F>
    auto write(F&& f) {
        std::unique_lock lock(mutex_);
        return f(map_);
    }
    // Shorthands taking the lock once each. get() answers null for a missing id or another type.
    template <class T>
    std::shared_ptr<T> get(std::uint64_t id) const {
        return read([&](const Map& m) { return m.get<T>(id); });
    }
    template <class T>
    void insert(std::uint64_t id, std::shared_ptr<T> value, bool temporary = false) {
        write([&](Map& m) { m.insert<T>(id, std::move(value), temporary); });
    }
    bool remove(std::uint64_t id) {
        return write([&](Map& m) { return m.remove(id); });
    }
    void clear_temporary() {
        write([](Map& m) { m.clear_temporary(); });
    }

private:
    mutable std::shared_mutex mutex_;
    Map map_;
};

}  // namespace text
