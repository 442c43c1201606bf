// Opening a crafted document in a test, and a result's error as text for messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "read/doc.h"
#include "vazir.h"

namespace testsupport {

template <class T>
std::string text_of(const qr::read::Result<T>& r) {
    return r ? "ok" : r.error().fmt();
}

// The document the reader builds from `db`; a failure is reported and gives null.
inline std::shared_ptr<const qr::read::doc::Document> open(const VazirDb& db) {
    auto r = qr::read::doc::classify_document(db.build());
    EXPECT_TRUE(r) << r.error().fmt();
    return r ? *r : nullptr;
}

}  // namespace testsupport
