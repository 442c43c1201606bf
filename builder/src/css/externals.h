// The documents outside a conversion that its links lead into: each known by
// a URL prefix, each collecting the pages and anchors that links target, and
// numbered once the pages are converted so that every external link carries
// a key number the link-name records describe.
//
// Key numbers are dense over the whole registry, in the order documents are
// numbered, and within a document from its last page target to its first (a
// page's own key before its anchors, anchors from the last to the first).
#pragma once

#include "css/rules.h"
#include "vazir/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace css::externals {

// Bits of a document's option word.
inline constexpr std::uint32_t kLookupWord = 0xFFFF;       // how the reader finds the document; 0: by its name
inline constexpr std::uint32_t kKeepsPrefix = 0x10000;     // the page key keeps the prefix
inline constexpr std::uint32_t kMatchesWholeUrl = 0x20000;  // the prefix may be the whole URL

// Bits of a document's state.
inline constexpr std::uint8_t kLinkMatched = 0x01;
inline constexpr std::uint8_t kNumbered = 0x04;

// Serials of pages and anchors: 0 not referenced, kReferenced not yet
// numbered, n > 0 numbered with key number n - 1.
inline constexpr std::int32_t kReferenced = INT32_MIN;

// Page keys and anchors longer than this cannot be looked up.
inline constexpr std::size_t kMaxLookupKey = 512;
inline constexpr std::int32_t kLookupFailed = -1;
inline constexpr std::uint32_t STATUS_NO_DOCUMENT = 0x80000000u;

struct ExternalDocument {
    std::string name;    // a document with an empty name never matches
    std::string prefix;  // what link URLs are matched against
    std::string third;   // kept for the link-name records
    std::uint8_t state = 0;
    std::int32_t target_set = -1;  // none yet
    std::uint32_t options = 0;

    std::uint32_t lookup_word() const { return options & kLookupWord; }
};

struct Anchor {
    std::string name;
    std::int32_t serial = 0;
};

// One targeted page of an external document.
struct ExternalTarget {
    std::string page_key;  // as first added, its case kept
    std::optional<std::vector<Anchor>> anchors;  // exists once a first anchor is added
    rules::NameIndex anchor_index;               // anchor bytes, case kept
    std::int32_t serial = 0;
};

struct TargetSet {
    std::vector<ExternalTarget> pages;
    rules::NameIndex page_index;  // page keys lower-cased in ASCII
};

struct DocumentCount {
    std::uint32_t document = 0;
    std::uint32_t pages = 0;  // pages that got keys
    std::uint32_t keys = 0;
};

struct PageCount {
    std::uint64_t target_set = 0;
    std::uint64_t page = 0;
    std::uint32_t keys = 0;
};

// One numbered key. A page's own key keeps its target set and page too.
struct NumberedKey {
    enum class Kind : std::uint8_t { Page = 0, Anchor = 1 };
    Kind kind = Kind::Page;
    std::uint64_t target_set = 0;
    std::uint64_t page = 0;
    std::uint64_t anchor = 0;
};

// Where a matching prefix ends in the URL, and whose it is.
struct PrefixMatch {
    std::size_t position = 0;
    std::uint32_t document = 0;
    bool operator==(const PrefixMatch&) const = default;
};

struct DocumentEntry {
    std::string_view name;
    std::string_view prefix;
    std::string_view third;
    std::uint32_t options = 0;
};

class ExternalDocuments {
public:
    // Appends a document; its index.
    std::uint32_t add_document(const DocumentEntry& entry);

    // The first document whose prefix begins the URL (after its leading
    // ".", "/" and "\"), ASCII letters without case; marks it matched.
    std::optional<PrefixMatch> match_prefix(std::string_view url);

    // Records a link's target (`anchor` empty: the page itself). Whether a
    // page or anchor new to the document was added while its lookup word is
    // not 0; or a status: STATUS_NO_DOCUMENT, kLookupFailed for a key too long.
    vazir::Result<bool, std::int32_t> add_target(std::uint32_t document, std::string_view page_key,
                                                 std::string_view anchor);

    // The key number of a numbered target; none for a target not referenced
    // or not numbered; or a status as add_target gives.
    vazir::Result<std::optional<std::uint32_t>, std::int32_t> find_target(std::uint32_t document,
                                                                         std::string_view page_key,
                                                                         std::string_view anchor) const;

    // Numbers the referenced targets of `document` once: 0, or 1 for an index
    // past the documents.
    int number_targets(std::uint32_t document);

    // A key's value in `index`, lower-cased in ASCII first with `fold`; none
    // when absent; kLookupFailed past kMaxLookupKey bytes.
    static vazir::Result<std::optional<std::uint32_t>, std::int32_t> lookup_key(const rules::NameIndex& index,
                                                                                std::string_view key, bool fold);

    std::vector<ExternalDocument> documents;
    std::vector<TargetSet> target_sets;
    std::vector<DocumentCount> document_counts;
    std::vector<PageCount> page_counts;
    std::vector<NumberedKey> numbering;  // in key-number order
};

}  // namespace css::externals
