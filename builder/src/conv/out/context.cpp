/*
 * Builds the per-conversion context and the two callbacks the Converter uses to key names and to
 * measure a link key's site. open_context copies the text settings into the walk state and a
 * clamped copy into the plain-text settings, then installs name_key and site_length.
 */
#include "conv/out/context.h"

#include "conv/link.h"

#include <algorithm>

namespace conv::out {

namespace {

constexpr std::uint32_t kMaxTabWidth = 80;
constexpr std::uint32_t kMaxSecondValue = 255;

}  // namespace

std::unique_ptr<ConversionContext> open_context(const ConversionSettings& settings) {
    auto context = std::make_unique<ConversionContext>();
    dom::WalkState& text = context->text;
    text.tab_width = settings.tab_width;
    text.pre_state = settings.preformatted;
    text.table_options = settings.table_options;
    // The walk begins as though a line feed came before the first character.
    text.previous_char = 0x0A;
    text.last_char = 0;
    context->converter.set_key_form(&name_key);
    context->converter.set_site_form(&site_length);
    context->plain.flags = settings.preformatted;
    // Clamping happens before narrowing to a byte, so a tab width of 300 stores 80 rather than
    // wrapping.
    context->plain.tab_width = static_cast<std::uint8_t>(std::min(settings.tab_width, kMaxTabWidth));
    context->plain.second = static_cast<std::uint8_t>(std::min(settings.second_text_value, kMaxSecondValue));
    return context;
}

css::builder::NameKey name_key(std::string_view name) {
    if (link::scheme_id(name) != link::scheme::File) return std::nullopt;
    auto key = link::canonical_file_url(name);
    if (auto* status = std::get_if<std::uint32_t>(&key)) return *status;
    return std::move(std::get<std::string>(key));
}

std::optional<std::size_t> site_length(std::string_view key) {
    const auto parsed = link::parse_url(key);
    const auto* parts = std::get_if<link::ParsedUrl>(&parsed);
    if (parts == nullptr) return std::nullopt;
    std::size_t end = 0;
    // The first part with nonzero length in this order sets the end; any later part that is also
    // present does not move it.
    for (const std::size_t which : {link::part::Port, link::part::Host, link::part::Password, link::part::User}) {
        if (parts->length[which] != 0) {
            end = std::size_t{parts->start[which]} + parts->length[which];
            break;
        }
    }
    if (end == 0 && parts->length[link::part::Scheme] != 0) {
        end = std::size_t{parts->start[link::part::Scheme]} + parts->length[link::part::Scheme];
        if (end < key.size() && key[end] == ':') ++end;
    }
    // At most one slash is absorbed, and min guards against an end past the key.
    if (end < key.size() && key[end] == '/') ++end;
    return std::min(end, key.size());
}

}  // namespace conv::out
