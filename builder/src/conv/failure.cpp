#include "conv/failure.h"

namespace conv {

Failure from_html(const dom::HtmlError& error) {
    if (error.is_status()) return Failure::status(error.status_code());
    return refuse(error.refusal().label, error.refusal().text);
}

Failure from_builder_status(std::int32_t status) {
    if (status == -1) return refuse(kLabelBuilderSlot, kTextBuilderSlot);
    if (status == -2) return refuse(kLabelLinkPattern, kTextPatternSubset);
    return Failure::status(static_cast<std::uint32_t>(status));
}

}  // namespace conv
