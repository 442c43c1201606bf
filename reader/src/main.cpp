#include "main.h"

#include "read/doc.h"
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
    // Until the window exists, open the document with the reader and say what it holds,
    // so the run path is exercised end to end.
    const std::string& path = args[0];
    auto r = sys::read_file(path, std::uint64_t{4} << 30);
    if (!r.ok()) {
        std::fprintf(stderr, "error: cannot read %s\n", path.c_str());
        return 1;
    }
    auto opened = qr::read::doc::classify_document(std::move(r.bytes));
    if (!opened) {
        std::printf("%s: %s\n", path.c_str(), opened.error().fmt().c_str());
        return 1;
    }
    const auto& d = **opened;
    std::printf("%s: %s \"%s\", %u records, %u bytes of text; the reading window is not built yet\n", path.c_str(),
                d.is_palmdoc() ? "PalmDoc text" : "vAzir document", d.name.c_str(), d.record_count, d.text_length);
    return 0;
}

}  // namespace main_
