// Addresses a link window asks to open: an e-mail address trimmed to the parameters a mail
// program takes, then checked, then handed to the desktop on a thread of its own. The
// address only ever reaches xdg-open as one argument (never a shell); the scheme check
// also keeps it from starting with "-".
#pragma once

#include "sys/channel.h"
#include "vazir/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t MAX_ADDRESS_SCALARS = 2048;

// What the link window shows an address as.
enum class LinkKind : std::uint8_t { Web = 0, Mail = 1, Telephone = 2 };

// The kind an address's scheme gives (ASCII case ignored); none for any other scheme.
std::optional<LinkKind> link_kind_of(std::string_view address);

// Why an address was not opened.
struct UrlError {
    enum class Kind { Scheme, SpaceOrControl, Character, TooLong, Shell };
    Kind kind = Kind::Scheme;
    std::string text;        // Scheme: the scheme as written (empty: none); Shell: the system's reason
    char32_t character = 0;  // Character

    std::string fmt() const;  // the French text shown to the person
    bool operator==(const UrlError&) const = default;
};

// An e-mail address loses its fragment and every query parameter a mail program does not
// take; any other address comes back as it is.
std::string rework_mail_address(std::string_view address);

// The checks, first failure wins: length, white space or control, one of the characters
// " < > \ ^ ` { } |, then the scheme (http, https, mailto, tel).
vazir::Result<void, UrlError> check_address(std::string_view prepared);

// Rework then checks: the text handed to the desktop, or why not.
vazir::Result<std::string, UrlError> prepare_address(std::string_view shown);

// The address with a "user:password@" password replaced by "***", for log lines.
std::string masked_address(std::string_view address);

// The body of an "open-url" thread: hands `to_open` to the desktop; a refusal is logged,
// sent as a notice naming `shown`, and a frame asked for. A notice the closed window can
// no longer take is dropped.
void shell_open_worker(std::string to_open, std::string shown, sys::Sender<std::string> notices,
                       std::function<void()> repaint);

}  // namespace app
