#include "main.h"

#include "sys/sys.h"

#include <cstdio>

namespace main_ {

std::string version_line() { return std::string("Quorvin Reader ") + QR_VERSION; }

int run(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::printf("%s\n", version_line().c_str());
        return 0;
    }
    std::printf("%s\n", version_line().c_str());
    if (args.empty()) {
        std::printf("no document given; the reading window is not built yet\n");
        return 0;
    }
    // Until the document reader and the window exist, show what a file holds at the
    // container level so the run path is exercised end to end.
    const std::string& path = args[0];
    auto r = sys::read_file(path, std::uint64_t{4} << 30);
    if (!r.ok()) {
        std::fprintf(stderr, "error: cannot read %s\n", path.c_str());
        return 1;
    }
    const auto& b = r.bytes;
    if (b.size() < 78) {
        std::printf("%s: not a Palm database (%zu bytes)\n", path.c_str(), b.size());
        return 0;
    }
    std::string type(b.begin() + 60, b.begin() + 64);
    unsigned records = (unsigned(b[76]) << 8) | b[77];
    const char* kind = type == "TEXt" ? "PalmDoc" : type == "ZUvu" ? "vAzir" : "other";
    std::printf("%s: %s, %zu bytes, %u records; the reading window is not built yet\n", path.c_str(), kind,
                b.size(), records);
    return 0;
}

}  // namespace main_
