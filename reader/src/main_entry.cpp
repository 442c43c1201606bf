#include "main/entry.h"
#include "window/run_window.h"

int main() { return main_::main(window::run_window); }
