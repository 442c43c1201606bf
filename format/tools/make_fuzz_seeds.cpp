// Writes the crafted seeds of the fuzz targets (tests/support/fuzz_seeds.h) into
// a corpus folder, one file per seed: make_fuzz_seeds <repository>/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    for (const auto& seed : testsupport::seeds::crafted()) {
        const auto path = corpus / seed.target / seed.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), seed.bytes.size());
    }
    return 0;
}
