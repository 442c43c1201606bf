// Byte counts as the window writes them: decimal units with French names.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// "999 o", "1,0 Ko", "13 Ko", "1,5 Mo", up to "Go".
std::string format_size(std::uint64_t bytes);

}  // namespace app
