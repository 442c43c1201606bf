// A document that exports its page names, as a converter run with every name kept writes
// it: two pages, "accueil.html" and "chapitre.html", each with an anchor.
#pragma once

#include "names.h"
#include "page_doc.h"

namespace fixtures {

inline testsupport::Bytes named_document() {
    testsupport::Text t;
    t.add("Accueil\n");
    t.add("La page d'accueil du document.\n");
    const std::uint32_t second = t.add("Chapitre\n");
    const std::uint32_t section = t.add("La seconde page, que --path chapitre.html ouvre.\n");
    testsupport::PageDoc d;
    d.db.name = "Named pages";
    d.text = t.bytes;
    d.sections[1] = testsupport::rows({0, second}, {0, 0});
    d.section16 = {testsupport::namecraft::plain_chunk({{"accueil.html", {{"", 0}, {"haut", 0}}},
                                                        {"chapitre.html", {{"", second}, {"section", section}}}})
                       .build()};
    return d.build();
}

}  // namespace fixtures
