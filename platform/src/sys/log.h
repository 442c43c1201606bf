// The one way a line reaches the log file.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Appends "[<unix seconds>] <text>\n" to the file at `path`, creating it when
// missing, and closes it again. The line goes out in a single append-mode
// write, so lines from other threads and other processes sharing the file never
// interleave inside one another. The text is written exactly as given (line
// feeds in it make a multi-line entry). Returns 0, or the errno of the failed
// open or write; a lost line has no other effect.
int log_line(const std::string& path, std::string_view text);

}  // namespace sys
