#include "window/run_window.h"

int main() { return main_::main(main_::run_window); }
