// The URLs an HTML page's references are read against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace conv {

// `page` is the page's own URL, the base its hrefs resolve against; a link
// whose page part equals `current` leads into the page itself.
struct PageUrls {
    std::optional<std::string> page;
    std::optional<std::string> current;

    std::optional<std::string_view> base() const {
        return page ? std::optional<std::string_view>(*page) : std::nullopt;
    }
    std::optional<std::string_view> current_page() const {
        return current ? std::optional<std::string_view>(*current) : std::nullopt;
    }
};

}  // namespace conv
