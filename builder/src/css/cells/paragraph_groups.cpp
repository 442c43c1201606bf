#include "css/cells/paragraph_groups.h"

namespace css::cells {

vazir::Result<void, std::uint32_t> paragraph_group_walk(std::span<const builder::BlockRecord>,
                                                        std::span<const builder::TextStyle>, kinds::KindState&,
                                                        std::span<std::uint32_t>) {
    return kStatusGroupShape;
}

}  // namespace css::cells
