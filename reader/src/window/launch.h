// What the program's entry and the window agree on when it opens: the renderer asked for,
// and why the window did not open.
#pragma once

#include <cstdint>
#include <string>

namespace window {

enum class Renderer : std::uint8_t { Gpu, OpenGl };

// Why the window did not open.
struct OpenFailure {
    std::string text;
    bool gpu_unavailable = false;  // the GPU renderer could not be created: worth a retry with OpenGL
};

}  // namespace window
