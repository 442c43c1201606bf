// Program entry of the reader.
#pragma once

#include <string>
#include <vector>

namespace main_ {

// "Quorvin Reader" and the version, as --version prints it.
std::string version_line();

// Runs the program on its arguments (without argv[0]); returns the exit code.
int run(const std::vector<std::string>& args);

}  // namespace main_
