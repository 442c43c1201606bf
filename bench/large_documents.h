// The 100 MB documents the opening benchmarks read, written once per run to temporary files:
// a vAzir document of plain text blocks and PalmDoc texts stored plain or compressed.
#pragma once

#include "lz77_encoder.h"
#include "page_doc.h"
#include "palmdb.h"
#include "sys/huge_pages.h"
#include "text_encoder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_support {

using testsupport::Bytes;

inline constexpr std::size_t TEXT_BYTES = 100u << 20;
inline constexpr std::size_t PAGE_BYTES = 64u << 10;

inline std::string write_temporary(const Bytes& bytes) {
    char name[] = "/tmp/qr-open-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return name;
}

// Text blocks stored plain: the opening decodes only the first page, and compressing 100 MB
// here would only slow the set-up.
inline Bytes vazir_document() {
    namespace te = testsupport::textenc;
    testsupport::PageDoc d;
    d.db.name = "Generated 100 MB";
    d.text = te::generate(te::Kind::Prose, TEXT_BYTES, 7);
    std::vector<std::uint32_t> starts;
    for (std::size_t at = 0; at < d.text.size(); at += PAGE_BYTES) starts.push_back(static_cast<std::uint32_t>(at));
    d.sections[1] = testsupport::rows(starts, std::vector<std::uint32_t>(starts.size(), 0));
    d.encoding.store_chance = 1.0;
    return d.build();
}

// A PalmDoc text of 4096-byte records, stored plain or compressed. Compressed records repeat the
// first 16 in turn: the compressor is slow, and decoding costs the same on any record.
inline Bytes palmdoc_document(bool compressed) {
    namespace te = testsupport::textenc;
    const Bytes text = te::generate(te::Kind::Prose, TEXT_BYTES, 11);
    testsupport::PalmDb db;
    db.name = "Generated PalmDoc";
    db.type = "TEXt";
    db.creator = "REAd";
    const auto records = static_cast<std::uint16_t>((text.size() + 4095) / 4096);
    Bytes r0;
    testsupport::put_u16(r0, compressed ? 2 : 1);
    testsupport::put_u16(r0, 0);
    testsupport::put_u32(r0, static_cast<std::uint32_t>(text.size()));
    testsupport::put_u16(r0, records);
    testsupport::put_u16(r0, 4096);
    testsupport::put_u32(r0, 0);
    db.add(r0);
    std::vector<Bytes> packed;
    for (std::size_t at = 0, i = 0; at < text.size(); at += 4096, ++i) {
        const Bytes plain(text.begin() + at, text.begin() + std::min(text.size(), at + 4096));
        if (!compressed) {
            db.add(plain);
        } else if (plain.size() < 4096) {
            db.add(testsupport::lz77::compress(plain));
        } else {
            if (packed.size() < 16) packed.push_back(testsupport::lz77::compress(plain));
            db.add(packed[i % 16]);
        }
    }
    return db.build();
}

struct Fixture {
    std::string path;
    explicit Fixture(const Bytes& bytes) : path(write_temporary(bytes)) {}
    ~Fixture() { ::unlink(path.c_str()); }
};

inline const Fixture& vazir() {
    static const Fixture f(vazir_document());
    return f;
}
inline const Fixture& palmdoc() {
    static const Fixture f(palmdoc_document(false));
    return f;
}
inline const Fixture& palmdoc_lz77() {
    static const Fixture f(palmdoc_document(true));
    return f;
}

// What any opening must do at least: the file's bytes from disk into one buffer of its size, in 4 MiB
// steps, on the large pages the opening asks for (faulting is not the work compared). Empty when the
// file cannot be opened.
inline std::vector<std::uint8_t> read_in_steps(const std::string& path) {
    std::vector<std::uint8_t> buffer;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return buffer;
    }
    buffer.reserve(static_cast<std::size_t>(st.st_size));
    sys::advise_huge_pages(buffer.data(), buffer.capacity());
    const std::size_t step = std::size_t{4} << 20;
    for (std::size_t done = 0; done < static_cast<std::size_t>(st.st_size);) {
        const std::size_t want = std::min(step, static_cast<std::size_t>(st.st_size) - done);
        buffer.resize(done + want);
        const ssize_t n = ::read(fd, buffer.data() + done, want);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        buffer.resize(done);
    }
    ::close(fd);
    return buffer;
}

// The read above as a benchmark's loop.
inline void read_in_steps(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = read_in_steps(path);
        if (bytes.empty()) {
            state.SkipWithError("cannot open the file");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}

}  // namespace bench_support
