// Handing an address to the desktop: xdg-open chooses the browser, mail or telephone
// program. The answer keeps the shell's convention (above 32 is success) so callers
// report a refusal the way they always did.
#pragma once

#include <cstdint>
#include <string>

namespace shellapi {

inline constexpr std::intptr_t OPENED = 42;
inline constexpr std::intptr_t NO_ASSOCIATION = 31;
inline constexpr std::intptr_t FILE_NOT_FOUND = 2;
inline constexpr std::intptr_t OUT_OF_MEMORY = 11;  // xdg-open's "syntax error"
inline constexpr std::intptr_t ACCESS_DENIED = 5;

// Runs {"xdg-open", url} (no shell, stdin on /dev/null) and waits for it. The address is
// one argument whatever it holds; callers check it does not start with "-".
std::intptr_t shell_execute_open(const std::string& url);

// Maps how xdg-open ended onto the shell's values.
std::intptr_t from_exit(int spawn_error, const int* exit_code);

}  // namespace shellapi
