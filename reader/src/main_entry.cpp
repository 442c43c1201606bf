#include "main.h"

int main(int argc, char** argv) { return main_::run(std::vector<std::string>(argv + 1, argv + argc)); }
