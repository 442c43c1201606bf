// Registry store files of any bytes. What the reader accepts must write a text
// that reads back as the same keys and values and writes the same text again;
// what it refuses must say why. Then the file goes under the registry calls:
// a refused one is never changed; on an accepted one, keys and values drawn from
// it are opened, queried, set, created and deleted, each call answering as the
// same change made on the store in memory, and the file ends as that store.
#include "registry/registry.h"
#include "registry/store.h"
#include "sys/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace reg;

void check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "registry_fuzz: check failed at line %u\n", line);
    std::abort();
}

// The store's file, in memory where there is a memory folder: the calls write it whole each time.
struct Place {
    fs::path folder, file;
    Place() {
        std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        pattern += "/qr-registry-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        file = folder / "quorvin-reader-registry.txt";
    }
    ~Place() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Place& place() {
    static Place p;
    static ScopedStore scoped(p.file);
    return p;
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    check(std::fclose(f) == 0);
}

std::string read_file(const fs::path& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    check(f != nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Numbers drawn from a generator seeded by the input.
class Draws {
public:
    explicit Draws(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) seed_ = (seed_ ^ b) * 0x100000001B3ull;
    }
    std::uint64_t operator()(std::uint64_t bound) {
        seed_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = seed_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (z ^ (z >> 31)) % bound;
    }

private:
    std::uint64_t seed_ = 0xCBF29CE484222325ull;
};

// The path as a caller may spell it: ASCII letters in another case now and then.
std::string spelled(std::string path, Draws& next) {
    if (next(2) == 0) return path;
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
}

// What the store in memory says a change gives: quota when the text would pass its bound.
Status written(const store::Store& s, Status status) {
    if (status == ERROR_SUCCESS && store::text(s).size() > store::MAX_TEXT_BYTES) return ERROR_REGISTRY_QUOTA_LIMIT;
    return status;
}

void query_every_value(store::Store& model, store::Key& k, Draws& next) {
    Hkey key;
    check(reg_open_key_ex(HKEY_CURRENT_USER, spelled(model.path(k), next), 0, KEY_READ, &key) == ERROR_SUCCESS);
    for (const store::Value& v : k.values) {
        std::uint32_t type = 0, size = 0;
        check(reg_query_value_ex(key, spelled(v.name, next), &type, nullptr, &size) == ERROR_SUCCESS);
        check(type == v.type && size == v.data.size());
        std::vector<std::uint8_t> data(size);
        check(reg_query_value_ex(key, v.name, nullptr, data.data(), &size) == ERROR_SUCCESS);
        check(data == v.data);
    }
    const Status missing = model.find_value(k, "n9") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    check(reg_query_value_ex(key, "N9", nullptr, nullptr, nullptr) == missing);
    reg_close_key(key);
}

// One call on a key drawn from the model, made on the model too.
void one_call(store::Store& model, Draws& next) {
    const std::size_t index = next(model.keys().size());
    const std::string path = model.path(model.keys()[index]);
    const std::string as_called = spelled(path, next);
    store::Store before = model;
    store::Key& k = model.key_at(index);
    Status expected = ERROR_SUCCESS, got = ERROR_SUCCESS;
    switch (next(6)) {
        case 0:
            query_every_value(model, k, next);
            return;
        case 1: {
            const bool fresh = k.values.empty() || next(2) == 0;
            const std::string name =
                spelled(fresh ? "n" + std::to_string(next(4)) : k.values[next(k.values.size())].name, next);
            const std::vector<std::uint8_t> data(next(5), static_cast<std::uint8_t>(next(256)));
            expected = written(model, model.set_value(k, name, 1, data) ? ERROR_SUCCESS : ERROR_REGISTRY_QUOTA_LIMIT);
            Hkey key;
            got = reg_open_key_ex(HKEY_CURRENT_USER, as_called, 0, KEY_ALL_ACCESS, &key);
            check(got == ERROR_SUCCESS);
            got = reg_set_value_ex(key, name, 1, data);
            break;
        }
        case 2: {
            const std::string name = k.values.empty() || next(4) == 0 ? "n0" : k.values[next(k.values.size())].name;
            expected = written(model, model.remove_value(k, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
            Hkey key;
            check(reg_open_key_ex(HKEY_CURRENT_USER, as_called, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS);
            got = reg_delete_value(key, spelled(name, next));
            break;
        }
        case 3: {
            const std::string sub = "s" + std::to_string(next(3));
            // A new key takes the caller's spelling, keys above keep theirs.
            const std::string full = spelled(path.empty() ? sub : path + "\\" + sub, next);
            const store::Key* made = model.create(full);
            expected = store::depth(full) > store::MAX_DEPTH ? ERROR_INVALID_PARAMETER
                       : written(model, made ? ERROR_SUCCESS : ERROR_REGISTRY_QUOTA_LIMIT);
            const std::string made_path = made ? model.path(*made) : std::string();
            Hkey key;
            got = reg_create_key(HKEY_CURRENT_USER, full, &key);
            if (got == ERROR_SUCCESS) check(key.path == made_path);
            break;
        }
        case 4:
            expected = index == 0 ? ERROR_INVALID_PARAMETER : model.remove(k) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
            expected = written(model, expected);
            got = reg_delete_key(HKEY_CURRENT_USER, as_called);
            break;
        default:
            model.remove_tree(k);
            expected = written(model, ERROR_SUCCESS);
            got = reg_delete_tree(HKEY_CURRENT_USER, as_called);
            break;
    }
    check(got == expected);
    if (got != ERROR_SUCCESS) model = std::move(before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::string why;
    auto first = store::parse(sys::utf8::as_text(bytes), &why);
    const Place& at = place();
    write_file(at.file, bytes);
    if (!first) {
        check(!why.empty());
        Hkey key;
        check(reg_open_key_ex(HKEY_CURRENT_USER, "", 0, KEY_READ, &key) == ERROR_BADDB);
        check(reg_create_key(HKEY_CURRENT_USER, "A", &key) == ERROR_BADDB);
        check(read_file(at.file) == sys::utf8::as_text(bytes));
        return 0;
    }
    const std::string text = store::text(*first);
    const auto second = store::parse(text);
    check(second.has_value());
    check(*second == *first);
    check(store::text(*second) == text);

    Draws next(bytes);
    store::Store& model = *first;
    for (int i = 0; i < 6; ++i) one_call(model, next);
    check(store::parse(read_file(at.file)) == model);
    return 0;
}
