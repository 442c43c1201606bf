// File kinds from the extension table and the media types it names.
#include "conv/kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using conv::kind::ContentKind;
using conv::kind::Family;
using conv::kind::kind_of;

const ContentKind kHtml{ContentKind::Html};
const ContentKind kText{ContentKind::Text};
const ContentKind kOther{ContentKind::Other};
ContentKind refused(Family f) { return {ContentKind::Unconverted, f}; }

// Every row of the table, through a file URL.
TEST(FileKinds, EveryExtension) {
    const std::pair<std::string, ContentKind> rows[] = {
        {"asf", kOther},   {"avi", kOther},   {"bmp", refused(Family::Image)},
        {"css", kOther},   {"doc", kOther},   {"dot", kOther},
        {"epub", kOther},  {"gif", refused(Family::Image)},  {"htm", kHtml},
        {"html", kHtml},   {"ixl", kOther},   {"jpe", refused(Family::Image)},
        {"jpeg", refused(Family::Image)},     {"jpg", refused(Family::Image)}, {"mov", kOther},
        {"mp2", kOther},   {"mp2v", kOther},  {"mp3", kOther},
        {"mpa", kOther},   {"mpe", kOther},   {"mpeg", kOther},
        {"mpg", kOther},   {"mpv2", kOther},  {"pct", kOther},
        {"pdb", refused(Family::PalmDatabase)}, {"pdf", kOther}, {"pic", kOther},
        {"pict", kOther},  {"png", refused(Family::Image)},  {"prc", refused(Family::PalmDatabase)},
        {"rtf", kOther},   {"shtm", kHtml},   {"shtml", kHtml},
        {"tif", kOther},   {"tiff", kOther},  {"txt", kText},
        {"vcf", refused(Family::VCard)},      {"vcs", refused(Family::VCard)}, {"xhtm", kHtml},
        {"xhtml", kHtml},  {"xml", refused(Family::Xml)},    {"xsl", refused(Family::Xml)},
        {"zip", kOther},
    };
    EXPECT_EQ(std::size(rows), 43u);
    for (const auto& [extension, expected] : rows) {
        EXPECT_EQ(kind_of("file:///C%3A/d/name." + extension), expected) << extension;
        std::string upper = extension;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(kind_of("FILE:///d/N." + upper), expected) << upper;
    }
}

TEST(FileKinds, EdgeCases) {
    const std::pair<std::string, ContentKind> cases[] = {
        {"file:///C%3A/d/Page.HTML", kHtml},
        {"file:///C%3A/d/page.html#top", kHtml},      // the fragment is cut first
        {"file:///C%3A/d/page.txt#x.png", kText},
        {"file:///C%3A/my.dir/readme", kOther},       // the scan stops at the slash
        {"file:///C%3A/my.txt\\readme", kOther},      // and at a backslash
        {"file:///C:page.html", kHtml},
        {"file:///C%3Apage", kOther},                 // and at a colon
        {"file:///C%3A/d/archive.", kOther},
        {"file:///C%3A/d/style.css", kOther},         // a sheet by itself is converted as text
        {"file:///C%3A/d/scan.tif", kOther},
        {"file:///C%3A/d/scan.png", refused(Family::Image)},
        {"file:///d/notes.v2.txt", kText},            // the last dot starts the extension
        {"file:///d/.txt", kText},
        {"file:///d/a.TxT", kText},
        {"file:///d/a.tx", kOther},
        {"file:///d/a.txt?x=1", kOther},              // a query is part of the name here
        {"file:///d/a%2Etxt", kText},                 // escapes are decoded first
        {"file:///" + std::string(300, 'a') + ".txt", kOther},  // no path: over 259 bytes
        {"http://host/page.html", refused(Family::WebAddress)},
        {"HTTPS://host/a.txt", refused(Family::WebAddress)},
        {"http:x", refused(Family::WebAddress)},
        {"mailto:a@b.txt", kOther},
        {"ftp://host/a.txt", kOther},
        {"a.txt", kOther},
        {"", kOther},
        {"file:", kOther},
        {"file:" + std::string(70000, 'a') + ".txt", kOther},  // too long to parse
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(kind_of(url), expected) << url.substr(0, 60);
}

}  // namespace
