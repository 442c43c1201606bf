// The name-table records of links into other documents: every anchor such a
// link targets gets a number (its leaf number), and the records list the
// (document, page, anchor) names under those numbers for the reader.
#pragma once

#include "conv/failure.h"
#include "css/externals.h"

#include <cstdint>
#include <string>
#include <vector>

namespace conv::link_names {

using Bytes = std::vector<std::uint8_t>;

// The conversion's registry of the documents its links lead into.
struct ExternalDocuments {
    enum class Lookup : std::uint8_t { ByName, Other };
    struct Page {
        std::string key;
        std::vector<std::string> leaves;  // anchor names
    };
    struct Document {
        std::string name;
        Lookup lookup = Lookup::ByName;
        std::vector<Page> pages;
    };
    // In link order: the document and how many pages and leaves follow
    // in the page and leaf references.
    struct LinkGroup {
        std::uint32_t document = 0;
        std::uint32_t pages = 0;
        std::uint32_t leaves = 0;
    };
    struct PageRef {
        std::uint32_t document = 0;
        std::uint32_t page = 0;
        std::uint32_t leaves = 0;
    };
    struct LeafRef {
        bool by_name = true;
        std::uint32_t document = 0;
        std::uint32_t page = 0;
        std::uint32_t leaf = 0;
    };

    std::vector<Document> documents;
    std::vector<LinkGroup> groups;
    std::vector<PageRef> page_refs;
    std::vector<LeafRef> leaf_refs;
};

inline constexpr std::uint32_t kStatusNoDocument = 0x85030001;
inline constexpr std::uint32_t kStatusReferencesDisagree = 0x85030003;

inline constexpr std::string_view kLabel = "link names";

// Longest page key or anchor name a link may carry, and longest chunk.
inline constexpr std::size_t kMaxName = 4096;
inline constexpr std::size_t kMaxChunk = 4096;
// Chunks of all three kinds one record holds.
inline constexpr std::size_t kChunksPerRecord = 8;

// The conversion's registry in this form: its numbered documents in the
// order they were numbered, so that leaf k is the link key numbered k. A page
// targeted without anchor is a leaf not looked up by name; a document whose
// lookup word is not 0 is not found by its name.
ExternalDocuments from_registry(const css::externals::ExternalDocuments& registry);

// The framed 04 10 records, leaf numbers growing from 0; none without a
// registry or without a targeted leaf.
Result<std::vector<Bytes>> write_link_names(const ExternalDocuments* registry);

}  // namespace conv::link_names
