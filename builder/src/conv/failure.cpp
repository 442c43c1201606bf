#include "conv/failure.h"

namespace conv {

Failure from_html(const dom::HtmlError& error) {
    if (error.is_status()) return Failure::status(error.status_code());
    return refuse(error.refusal().label, error.refusal().text);
}

}  // namespace conv
