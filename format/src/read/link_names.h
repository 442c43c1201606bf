// Link names (04 10 records): the three names a stored link value stands for
// when it points into another document, and the resolution of a stored value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::names {

// An immutable byte string shared by reference count (atomic), so resolved
// links can outlive a page without copying their names.
using SharedText = std::shared_ptr<const std::string>;

// The table's estimate of its own size may not pass this many bytes per byte of file.
inline constexpr std::uint64_t LINK_NAME_BUDGET_FACTOR = 32;

struct LinkNameLeaf {
    std::string name;
    std::uint32_t first_level = 0;   // position in the record's first-level names
    std::uint32_t second_level = 0;  // position in the record's second-level names
    bool operator==(const LinkNameLeaf&) const = default;
};

// One decoded 04 10 record.
struct LinkNameRecord {
    std::vector<std::string> first_level;
    std::vector<std::string> second_level;
    std::vector<LinkNameLeaf> leaves;  // leaf j has link-name index first_index + j
    std::uint32_t first_index = 0;
};

struct LinkNameTable {
    struct Leaf {
        std::uint32_t first_level = 0;   // index into first_level of the table
        std::uint32_t second_level = 0;  // index into second_level of the table
        SharedText name;
    };
    struct Record {
        std::uint32_t first_index = 0;
        std::vector<Leaf> leaves;
    };
    std::vector<SharedText> first_level;   // every accepted record's, record after record
    std::vector<SharedText> second_level;
    std::vector<Record> records;           // ordered by first index, no two alike
    std::vector<std::pair<std::uint32_t, FormatError>> errors;  // (record number, why it was left out)
    SharedText empty;                      // every empty name
    std::uint64_t used = 0;                // size estimate of the accepted records
};

// The destination named by a link of another document: the document (or the
// start of a web, mail or telephone address), the page path in it, the anchor.
struct LinkName {
    SharedText document;
    SharedText page;
    SharedText anchor;
};

// Where a stored link value leads.
struct LinkRef {
    struct Offset {
        std::uint32_t offset = 0;  // text offset in the same document
    };
    struct Named {
        LinkName name;
    };
    struct Unresolved {
        std::uint32_t value = 0;  // the stored value
    };

    std::variant<Offset, Named, Unresolved> target;

    const Offset* offset() const { return std::get_if<Offset>(&target); }
    const Named* named() const { return std::get_if<Named>(&target); }
    const Unresolved* unresolved() const { return std::get_if<Unresolved>(&target); }
};

// Decodes a 04 10 record and nests its leaves under their names.
Result<LinkNameRecord> read_link_name_record(ByteSpan record);

// The document's link-name table, built on first use from the 04 10 records of
// section 16 (records that cannot be used are left out and listed in errors).
// Borrowed from the document; never fails.
const LinkNameTable& read_link_names(const doc::Document& doc);

// Resolves a stored link value: below 0x40000000 a text offset, up to
// 0x7FFFFFFF a link-name index, else unresolved (as is an index no record holds).
LinkRef link_target_offset(const doc::Document& doc, std::uint32_t value);

}  // namespace qr::read::names
