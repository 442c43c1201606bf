/*
 * Tunes the allocator first, then hands main_::main a callback that runs the window with
 * path_is_file as its recent-file probe.
 */
#include "main/entry.h"
#include "main/path_probe.h"
#include "sys/allocator.h"
#include "window/run_window.h"

int main() {
    sys::tune_allocator();
    return main_::main([](const auto& options, const auto& outcome, const auto& status, window::Renderer renderer) {
        return window::run_window(options, outcome, status, renderer, main_::path_is_file);
    });
}
