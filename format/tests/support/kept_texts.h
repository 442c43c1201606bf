// Texts for runs made by hand. A run's text views its page's buffer, so a test
// that makes runs without a page keeps their texts here for as long as the runs
// are used. Header-only.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace testsupport {

class KeptTexts {
public:
    // A view of the text, valid until clear(): a deque never moves what it holds.
    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }
    void clear() { texts_.clear(); }

private:
    std::deque<std::string> texts_;
};

// The test program's store, for runs kept until it ends (or it is cleared).
inline KeptTexts& kept_texts() {
    static KeptTexts kept;
    return kept;
}

}  // namespace testsupport
