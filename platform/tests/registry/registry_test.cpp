/*
 * Drives a registry kept in a text file through handle-style calls (create, open, query, set, and
 * deletion of values, keys and trees) that return the status codes and value types of the Windows
 * registry API. The fixture points these calls at a file in a temporary directory through
 * ScopedStore, and its helpers open a key, act on it and close it as a caller would. Other tests
 * use reg::store directly, building keys and values in memory and checking that text() and parse()
 * reproduce the same store. Concurrency is checked with forked processes that write to the same
 * keys at once, and the bounds of depth, key count, value count and byte size are checked against
 * parse's error messages.
 */
#include "registry/registry.h"
#include "registry/store.h"

#include "sys/atomic_file.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace reg;
using fixtures::read_bytes;
using fixtures::TempDir;
using fixtures::write_bytes;

// Each test gets its own temporary directory. store is declared last, so it is built from file and
// points the registry calls there for the fixture's lifetime.
class Registry : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir.path / "Quorvin Reader" / "quorvin-reader-registry.txt";
    ScopedStore store{file};

    // The value's type and bytes, or the error of the query.
    struct Queried {
        Status status = ERROR_SUCCESS;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };
    // Opens the key for reading and asks for at most 4096 bytes. On success, data is cut to the
    // size the call reported; on any error it is emptied, so status alone tells which case held.
    static Queried query(std::string_view key_path, std::string_view name) {
        Queried q;
        Hkey key;
        q.status = reg_open_key_ex(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key);
        if (q.status != ERROR_SUCCESS) return q;
        std::uint32_t size = 4096;
        q.data.resize(size);
        q.status = reg_query_value_ex(key, name, &q.type, q.data.data(), &size);
        q.data.resize(q.status == ERROR_SUCCESS ? size : 0);
        reg_close_key(key);
        return q;
    }
    static Status set(std::string_view key_path, std::string_view name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
        Hkey key;
        // reg_create_key opens the key, making it and any missing parents as needed. The key is
        // closed whatever reg_set_value_ex returns.
        if (const Status s = reg_create_key(HKEY_CURRENT_USER, key_path, &key); s != ERROR_SUCCESS) return s;
        const Status s = reg_set_value_ex(key, name, type, data);
        reg_close_key(key);
        return s;
    }
};

TEST_F(Registry, ValuesKeepTheirTypeAndBytes) {
    const auto sz = sz_data("Quorvin Reader document é");
    // UTF-16LE with its terminating zero; the size counts it.
    EXPECT_EQ(sz.size(), (25 + 1) * 2u);
    EXPECT_EQ(sz[0], 'Q');
    EXPECT_EQ(sz[1], 0);
    // The é is code unit 24, which starts at byte 48, and its low byte is 0xE9.
    EXPECT_EQ(sz[48], 0xE9);
    EXPECT_EQ(sz[sz.size() - 2], 0);
    EXPECT_EQ(sz.back(), 0);

    ASSERT_EQ(set("Software\\Classes\\Quorvin.Reader.pdb", "", REG_SZ, sz), ERROR_SUCCESS);
    ASSERT_EQ(set("Software\\Classes\\Quorvin.Reader.pdb", "FriendlyTypeName", REG_SZ, sz_data("other")),
              ERROR_SUCCESS);
    // A REG_NONE value with no bytes is still a value. It is stored and found, unlike the default
    // value of .pdb, which was never set.
    ASSERT_EQ(set("Software\\Classes\\.pdb\\OpenWithProgids", "Quorvin.Reader.pdb", REG_NONE, {}), ERROR_SUCCESS);

    const Queried def = query("Software\\Classes\\Quorvin.Reader.pdb", "");
    EXPECT_EQ(def.status, ERROR_SUCCESS);
    EXPECT_EQ(def.type, REG_SZ);
    EXPECT_EQ(def.data, sz);
    EXPECT_EQ(query("Software\\Classes\\Quorvin.Reader.pdb", "FriendlyTypeName").data, sz_data("other"));
    const Queried none = query("Software\\Classes\\.pdb\\OpenWithProgids", "Quorvin.Reader.pdb");
    EXPECT_EQ(none.status, ERROR_SUCCESS);
    EXPECT_EQ(none.type, REG_NONE);
    EXPECT_TRUE(none.data.empty());
    // The .pdb key itself got no default value.
    EXPECT_EQ(query("Software\\Classes\\.pdb", "").status, ERROR_FILE_NOT_FOUND);

    // Setting again replaces.
    ASSERT_EQ(set("Software\\Classes\\Quorvin.Reader.pdb", "friendlytypename", REG_SZ, sz_data("third")),
              ERROR_SUCCESS);
    // The set above used "friendlytypename", matched the existing value without regard to case,
    // and replaced its bytes. The text keeps the name as first written. Each value line holds the
    // name, the type number and the bytes in lowercase hex; a value with no bytes has no hex
    // field, and backslashes in key paths are doubled.
    EXPECT_EQ(query("Software\\Classes\\Quorvin.Reader.pdb", "FriendlyTypeName").data, sz_data("third"));

    // The text form, as written: keys made on the way to a listed one are not listed.
    EXPECT_EQ(read_bytes(file),
              "quorvin-reader-registry 1\n"
              "key \"Software\\\\Classes\\\\Quorvin.Reader.pdb\"\n"
              "value \"\" 1 510075006f007200760069006e002000520065006100640065007200200064006f00630075006d0065006e00740020"
              "00e9000000\n"
              "value \"FriendlyTypeName\" 1 740068006900720064000000\n"
              "key \"Software\\\\Classes\\\\.pdb\\\\OpenWithProgids\"\n"
              "value \"Quorvin.Reader.pdb\" 0\n");
}

// Lookups in any case, including the non-ASCII É, find the key made as "ÉTÉ", and key.path reports
// the spelling given at creation.
TEST_F(Registry, NamesCompareWithoutRegardToCaseAndKeepTheirCase) {
    ASSERT_EQ(set("Software\\Classes\\ÉTÉ", "Name", REG_SZ, sz_data("x")), ERROR_SUCCESS);
    Hkey key;
    ASSERT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "SOFTWARE\\classes\\été", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(key.path, "Software\\Classes\\ÉTÉ");
    EXPECT_EQ(query("software\\CLASSES\\été", "NAME").data, sz_data("x"));
    // Creating it again under another case makes no second key.
    ASSERT_EQ(set("software\\classes\\été\\Sub", "", REG_SZ, sz_data("y")), ERROR_SUCCESS);
    // The new subkey is listed under the parent's first spelling, not the one used in this call.
    EXPECT_NE(read_bytes(file).find("key \"Software\\\\Classes\\\\ÉTÉ\\\\Sub\""), std::string::npos);
}

TEST_F(Registry, QueriesGiveSizesAndRefuseShortBuffers) {
    const std::vector<std::uint8_t> long_value(5000, 0x41);
    ASSERT_EQ(set("K", "big", REG_SZ, long_value), ERROR_SUCCESS);
    Hkey key;
    ASSERT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::uint8_t> buffer(4096);
    std::uint32_t size = 4096, type = 99;
    // 5000 bytes do not fit in 4096, so the call fails with ERROR_MORE_DATA and writes the needed
    // size into size.
    EXPECT_EQ(reg_query_value_ex(key, "big", &type, buffer.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5000u);
    size = 0;
    // With a null buffer the call succeeds and reports only the size and the type.
    EXPECT_EQ(reg_query_value_ex(key, "big", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(reg_query_value_ex(key, "big", &type, buffer.data(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg_query_value_ex(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A key opened for reading cannot be written through.
    EXPECT_EQ(reg_set_value_ex(key, "x", REG_NONE, {}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg_close_key(key), ERROR_SUCCESS);
    // After the first close the handle is no longer valid, so a second close is refused.
    EXPECT_EQ(reg_close_key(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, DeletionsTellWhatWasThere) {
    ASSERT_EQ(set("A\\B\\C", "v", REG_SZ, sz_data("1")), ERROR_SUCCESS);
    ASSERT_EQ(set("A\\B", "w", REG_SZ, sz_data("2")), ERROR_SUCCESS);
    Hkey b;
    ASSERT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "A\\B", 0, KEY_WRITE | KEY_READ, &b), ERROR_SUCCESS);
    // Value names match without regard to case, so "W" removes "w" and the next call finds
    // nothing.
    EXPECT_EQ(reg_delete_value(b, "W"), ERROR_SUCCESS);
    EXPECT_EQ(reg_delete_value(b, "w"), ERROR_FILE_NOT_FOUND);

    // A key with subkeys is not deleted alone.
    EXPECT_EQ(reg_delete_key(HKEY_CURRENT_USER, "A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg_delete_key(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
    EXPECT_EQ(reg_delete_key(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(set("A\\B\\C\\D", "v", REG_SZ, sz_data("1")), ERROR_SUCCESS);
    ASSERT_EQ(set("A2", "v", REG_SZ, sz_data("kept")), ERROR_SUCCESS);
    // The path matches without regard to case. B goes together with C, D and its own values.
    EXPECT_EQ(reg_delete_tree(HKEY_CURRENT_USER, "a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(query("A\\B\\C\\D", "v").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query("A\\B", "").status, ERROR_FILE_NOT_FOUND);
    // The tree is gone with its key, so deleting the key next finds nothing.
    EXPECT_EQ(reg_delete_key(HKEY_CURRENT_USER, "A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg_delete_tree(HKEY_CURRENT_USER, "A\\B"), ERROR_FILE_NOT_FOUND);
    // A sibling whose name starts alike stays, and so does the parent.
    EXPECT_EQ(query("A2", "v").data, sz_data("kept"));
    Hkey a;
    EXPECT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "A", 0, KEY_READ, &a), ERROR_SUCCESS);
    // The handle of a deleted key reports it.
    EXPECT_EQ(reg_delete_value(b, "x"), ERROR_KEY_DELETED);
}

TEST_F(Registry, BadPathsAndMissingStoresAreRefused) {
    Hkey key;
    // A leading, trailing or doubled backslash leaves an empty name in the path. Each is refused
    // before anything is written.
    for (const char* path : {"\\A", "A\\", "A\\\\B"})
        EXPECT_EQ(reg_create_key(HKEY_CURRENT_USER, path, &key), ERROR_INVALID_PARAMETER) << path;
    EXPECT_FALSE(fs::exists(file)) << "nothing written for a refused call";

    {
        // While this ScopedStore names no file, each call fails with ERROR_PATH_NOT_FOUND. The
        // fixture's store is back when the block ends.
        ScopedStore nowhere(std::nullopt);
        EXPECT_EQ(reg_create_key(HKEY_CURRENT_USER, "A", &key), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(reg_delete_tree(HKEY_CURRENT_USER, "A"), ERROR_PATH_NOT_FOUND);
    }

    // A file that is not a store is never overwritten.
    fs::create_directories(file.parent_path());
    write_bytes(file, "something else\n");
    // A file whose first line is not the store header gives ERROR_BADDB to reads and writes alike.
    EXPECT_EQ(reg_create_key(HKEY_CURRENT_USER, "A", &key), ERROR_BADDB);
    EXPECT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(read_bytes(file), "something else\n");
}

// Nothing past what a store may hold is written, and a file past it is refused and kept.
TEST_F(Registry, AStorePastItsBoundsIsNeitherWrittenNorRead) {
    ASSERT_EQ(set("A", "v", REG_SZ, sz_data("1")), ERROR_SUCCESS);
    const std::string before = read_bytes(file);
    // Written in hexadecimal, this value alone would pass the text's bound.
    EXPECT_EQ(set("A", "big", REG_NONE, std::vector<std::uint8_t>(store::MAX_TEXT_BYTES / 2, 7)),
              ERROR_REGISTRY_QUOTA_LIMIT);
    // "K" plus MAX_DEPTH more levels is one level deeper than allowed: 513 against 512, as the
    // store test below reports.
    std::string deep = "K";
    for (std::size_t i = 1; i <= store::MAX_DEPTH; ++i) deep += "\\K";
    Hkey key;
    EXPECT_EQ(reg_create_key(HKEY_CURRENT_USER, deep, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(query("A", "v").data, sz_data("1"));

    // Two invalid files replace the store: the same deep path, and the valid text padded with
    // newlines to one byte past MAX_TEXT_BYTES. Open, set and delete_tree must each fail with
    // ERROR_BADDB and leave the bytes unchanged.
    const std::string too_deep = "quorvin-reader-registry 1\nkey " + deep + "\n";
    std::string too_large = before;
    too_large.resize(store::MAX_TEXT_BYTES + 1, '\n');
    for (const std::string& content : {too_deep, too_large}) {
        write_bytes(file, content);
        EXPECT_EQ(reg_open_key_ex(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_BADDB);
        EXPECT_EQ(set("A", "w", REG_SZ, sz_data("2")), ERROR_BADDB);
        EXPECT_EQ(reg_delete_tree(HKEY_CURRENT_USER, ""), ERROR_BADDB);
        EXPECT_TRUE(read_bytes(file) == content) << "the file was changed";
    }
}

TEST_F(Registry, AWriteThatFailsIsReportedAndLaterCallsStillRun) {
    ASSERT_EQ(set("A", "v", REG_SZ, sz_data("1")), ERROR_SUCCESS);
    // A folder in place of the file's temporary name stops the write; the store stays as it was.
    std::string temp = file.native();
    temp += '.';
    temp += std::to_string(::getpid());
    temp += '.';
    temp += std::to_string(sys::TEMP_COUNTER.load());
    temp += ".tmp";
    fs::create_directories(temp);
    // The failed write reports ERROR_INVALID_FUNCTION and the old value stays. The following set
    // succeeds while the directory is still there, so one failure does not block later writes.
    EXPECT_EQ(set("A", "v", REG_SZ, sz_data("2")), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(query("A", "v").data, sz_data("1"));
    EXPECT_EQ(set("A", "v", REG_SZ, sz_data("3")), ERROR_SUCCESS);
    EXPECT_EQ(query("A", "v").data, sz_data("3"));
}

// A store kept as a link to a file elsewhere (as dotfile managers keep it): a change goes to
// that file, with its mode, and the link stays.
TEST_F(Registry, AStoreThatIsALinkStaysOne) {
    fs::create_directories(file.parent_path());
    fs::create_directories(dir.path / "dots");
    const fs::path real = dir.path / "dots" / "registry.txt";
    ASSERT_EQ(set("A", "v", REG_SZ, sz_data("1")), ERROR_SUCCESS);
    // The store is moved into dots, made readable and writable by the owner only, and replaced by
    // a relative link to its new place.
    fs::rename(file, real);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink("../dots/registry.txt", file);

    // After this write, the link and its relative target, both values and the 0600 mode must all
    // be unchanged, and dots must hold only the real file.
    ASSERT_EQ(set("A", "w", REG_SZ, sz_data("2")), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "../dots/registry.txt");
    EXPECT_NE(read_bytes(real).find("w"), std::string::npos) << read_bytes(real);
    EXPECT_EQ(query("A", "v").data, sz_data("1"));
    EXPECT_EQ(query("A", "w").data, sz_data("2"));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "dots"), {}), 1) << "no temporary file stays";
}

// "p<process>v<value>", and the key it goes under.
std::string value_name(int process, int value) {
    std::string name = "p";
    name += std::to_string(process);
    name += 'v';
    name += std::to_string(value);
    return name;
}
// Spreads values over three keys by value index, so every process writes to the same keys at the
// same time. For example, value 7 of any process goes under "Shared\1".
std::string shared_key(int value) {
    std::string key = "Shared\\";
    key += std::to_string(value % 3);
    return key;
}

TEST(RegistryProcesses, WritingAtOnceLoseNothing) {
    constexpr int PROCESSES = 4, VALUES = 25;
    // In memory: the test is of the lock, and disk syncs would only slow it down.
    TempDir dir("qr-registry", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    const fs::path file = dir.path / "quorvin-reader-registry.txt";
    ScopedStore store(file);
    // Each child sets a REG_SZ value whose bytes are its own name, and the checks below compare
    // against sz_data of that name.
    const auto set = [](const std::string& key_path, const std::string& name) {
        Hkey key;
        if (const Status s = reg_create_key(HKEY_CURRENT_USER, key_path, &key); s != ERROR_SUCCESS) return s;
        return reg_set_value_ex(key, name, REG_SZ, sz_data(name));
    };
    const auto query = [](const std::string& key_path, const std::string& name) {
        Hkey key;
        std::vector<std::uint8_t> data(4096);
        std::uint32_t size = 4096;
        if (reg_open_key_ex(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS ||
            reg_query_value_ex(key, name, nullptr, data.data(), &size) != ERROR_SUCCESS)
            return std::vector<std::uint8_t>{};
        data.resize(size);
        return data;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        // A child leaves through _exit, with status 1 at the first failed set. _exit skips
        // destructors and exit handlers, so the child never tears down the parent's TempDir or
        // ScopedStore.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int v = 0; v < VALUES; ++v) {
                const std::string name = value_name(p, v);
                if (set(shared_key(v), name) != ERROR_SUCCESS) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 100 values (4 processes times 25) must be present. A write that overwrote another
    // process's change would drop some.
    for (int p = 0; p < PROCESSES; ++p)
        for (int v = 0; v < VALUES; ++v) {
            const std::string name = value_name(p, v);
            EXPECT_EQ(query(shared_key(v), name), sz_data(name)) << name;
        }
    // The final file parses and is written back byte for byte, so the concurrent writes left
    // well-formed text.
    const auto parsed = reg::store::parse(read_bytes(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(reg::store::text(*parsed), read_bytes(file));
}

TEST(RegistryStore, TextReadsBackAsWritten) {
    // Lines that are not understood are skipped; keys above a listed key exist too.
    const auto parsed = reg::store::parse(
        "quorvin-reader-registry 1\r\n"
        "value \"orphan\" 1 00\n"
        "key \"A\\\\B\"\n"
        "value \"odd\" 1 abc\n"
        "value \"nohex\" 1 zz\n"
        "value \"v\" 4294967295 0aFF\n"
        "value \"v2\" 4294967296\n"
        "key \"\\\\bad\"\n"
        "value \"after bad key\" 0\n"
        "key \"\"\n"
        "value \"\" 0\n"
        "unknown line\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(reg::store::text(*parsed),
              "quorvin-reader-registry 1\n"
              "key \"\"\n"
              "value \"\" 0\n"
              "key \"A\\\\B\"\n"
              "value \"v\" 4294967295 0aff\n");
    // A different version number and an empty text are both refused.
    EXPECT_FALSE(reg::store::parse("quorvin-reader-registry 2\n"));
    EXPECT_FALSE(reg::store::parse(""));
}

// Keys made, removed and given values in any order write a text that reads back as
// the same store: the same keys in the same order, spelled as first made.
TEST(RegistryStore, ChangesInAnyOrderReadBackAsTheSameStore) {
    reg::store::Store s;
    // create makes A and A\B on the way to A\B\C. made reports whether the final key was new, and
    // a repeat in another case returns the existing key.
    ASSERT_NE(s.create("A\\B\\C"), nullptr);
    bool made = true;
    EXPECT_EQ(s.create("a\\b", &made), s.find("A\\B"));
    EXPECT_FALSE(made);
    ASSERT_NE(s.create("a\\d", &made), nullptr);
    EXPECT_TRUE(made);
    ASSERT_TRUE(s.set_value(*s.find("A"), "v", REG_SZ, {1}));
    ASSERT_NE(s.create("E\\F\\G"), nullptr);
    ASSERT_NE(s.create("E\\H"), nullptr);
    // remove accepts only a key without subkeys and refuses the root. Removing G leaves E\F with
    // no subkeys.
    EXPECT_TRUE(s.remove(*s.find("e\\f\\g")));
    EXPECT_FALSE(s.remove(*s.find("A\\B"))) << "it has a subkey";
    EXPECT_FALSE(s.remove(*s.find("")));
    EXPECT_TRUE(s.has_subkeys(*s.find("a\\B")));
    s.remove_tree(*s.find("a\\B"));
    EXPECT_EQ(s.find("A\\B\\C"), nullptr);
    EXPECT_FALSE(s.has_subkeys(*s.find("E\\F")));
    // path spells each level as first created: "A" from "A\B\C" and "d" from "a\d".
    EXPECT_EQ(s.path(*s.find("a\\D")), "A\\d");
    for (const char* bad : {"\\A", "A\\", "A\\\\B"}) EXPECT_EQ(s.create(bad), nullptr) << bad;

    // Keys with values or without subkeys are listed. E, made only on the way to its children, is
    // not listed and is recreated when the text is read.
    const std::string text = reg::store::text(s);
    EXPECT_EQ(text,
              "quorvin-reader-registry 1\n"
              "key \"A\"\n"
              "value \"v\" 1 01\n"
              "key \"A\\\\d\"\n"
              "key \"E\\\\F\"\n"
              "key \"E\\\\H\"\n");
    const auto read = reg::store::parse(text);
    ASSERT_TRUE(read);
    // == compares the whole store, so keys that were not listed must come back as well.
    EXPECT_TRUE(*read == s);

    // Values are found by name after one before them goes, and the root's tree is every key.
    reg::store::Key& a = *s.find("A");
    for (const char* name : {"w", "X", "y"}) ASSERT_TRUE(s.set_value(a, name, REG_NONE, {}));
    // "V" removes "v" without regard to case. Finding "Y" afterwards checks that lookups still
    // work once an earlier value is gone, and that "y" keeps its written case.
    EXPECT_TRUE(s.remove_value(a, "V"));
    EXPECT_FALSE(s.remove_value(a, "v"));
    ASSERT_NE(s.find_value(a, "Y"), nullptr);
    EXPECT_EQ(s.find_value(a, "Y")->name, "y");
    EXPECT_EQ(s.value_count(), 3u);
    ASSERT_TRUE(s.set_value(*s.find(""), "root", REG_NONE, {}));
    // remove_tree on the root removes every other key and every value, the root's own included.
    // The root stays as the one key left, so the text is the header alone.
    s.remove_tree(*s.find(""));
    EXPECT_EQ(s.keys().size(), 1u);
    EXPECT_EQ(s.value_count(), 0u);
    EXPECT_EQ(reg::store::text(s), "quorvin-reader-registry 1\n");
}

// A text past what a store may hold is refused with the reason; one at the bounds reads.
TEST(RegistryStore, ATextPastWhatAStoreMayHoldIsRefusedWithTheReason) {
    using namespace reg::store;
    const std::string header = "quorvin-reader-registry 1\n";
    // Builds one key path of the given depth.
    const auto deep = [&](std::size_t levels) {
        std::string t = header + "key k";
        for (std::size_t i = 1; i < levels; ++i) t += "\\k";
        return t + '\n';
    };
    // Keys made a whole path at a time, each line naming one as deep as a key may be.
    const auto keys = [&](std::size_t count) {
        std::string t = header;
        for (std::size_t made = 0; made < count; made += MAX_DEPTH) {
            t += "key k" + std::to_string(made);
            for (std::size_t level = 1; level < std::min(MAX_DEPTH, count - made); ++level) t += "\\k";
            t += '\n';
        }
        return t;
    };
    const auto values = [&](std::size_t count) {
        std::string t = header + "key k\n";
        for (std::size_t i = 0; i < count; ++i) t += "value v" + std::to_string(i) + " 0\n";
        return t;
    };
    // One byte over MAX_TEXT_BYTES (8388608) is refused by size alone; the reason names no line.
    std::string large = header;
    large.resize(MAX_TEXT_BYTES + 1, '\n');
    const struct {
        std::string what, text, error;  // no error: read
    } cases[] = {
        {"deepest key", deep(MAX_DEPTH), ""},
        {"key too deep", deep(MAX_DEPTH + 1), "line 2: a key 513 levels deep, more than 512"},
        {"most keys", keys(MAX_KEYS - 1), ""},
        {"a key too many", keys(MAX_KEYS), "line 129: more than 65536 keys"},
        {"most values", values(MAX_VALUES), ""},
        {"a value too many", values(MAX_VALUES + 1), "line 65539: more than 65536 values"},
        {"too large", large, "a registry store of 8388609 bytes, more than 8388608"},
        {"not a store", "quorvin-reader-registry\n",
         "not a registry store: the first line is not \"quorvin-reader-registry 1\""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto store = parse(c.text, &error);
        EXPECT_EQ(store.has_value(), c.error.empty()) << c.what;
        // error must be left empty when the text is read, and must hold exactly the expected
        // reason when it is refused.
        EXPECT_EQ(error, c.error) << c.what;
        if (!store) continue;
        // Written back no longer than read, apart from quotes and escapes: one line per listed key.
        const std::string written = text(*store);
        EXPECT_LT(written.size(), 2 * c.text.size()) << c.what;
        EXPECT_TRUE(parse(written) == store) << c.what;
    }
}

}  // namespace
