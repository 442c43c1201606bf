#include "window_stand_in.h"

int main() { return main_::main(main_::run_window_stand_in); }
