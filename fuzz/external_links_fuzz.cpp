// Any bytes as an HTML page converted with external documents registered and the
// links left without target sent to their sites' documents: links into them get
// key numbers, the link-name records describe the documents, pages and anchors,
// and the document must open as html_convert's do.
#include "plain_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const conv::out::ConversionSettings settings = plaincheck::external_settings();
    plaincheck::run(
        {data, size},
        [](const std::string& what) {
            std::fprintf(stderr, "external_links_fuzz: %s\n", what.c_str());
            std::abort();
        },
        QR_FUZZ_PAGE, settings);
    return 0;
}
