// Stands in for the PalmDoc decoder until it lands; delete this file then.
#include "read/palmdoc.h"

namespace qr::read::doc {

Result<PalmDocText> read_palmdoc(ByteSpan, std::span<const std::uint64_t>, const PdbHeader&) {
    return FormatError::unsupported("PalmDoc texts are not read yet");
}

}  // namespace qr::read::doc
