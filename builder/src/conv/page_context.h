// What the HTML page converter leaves for the driver beside its own result.
#pragma once

#include "conv/failure.h"

#include <optional>
#include <string>

namespace conv {

struct HtmlPageContext {
    // A linked sheet's refusal, kept until the page is done; it ends the
    // conversion ahead of any failure of the page itself.
    std::optional<Failure> deferred_refusal;
    std::string page_url;
};

}  // namespace conv
