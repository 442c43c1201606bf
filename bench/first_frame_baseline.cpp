// The baseline of startup_first_frame: the least a windowed program does before its first frame is
// seen. Opens a 1280 × 800 window with an OpenGL 3.3 context as the reader asks for one (native first,
// EGL when that fails), clears it, shows it and exits.
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>

namespace {

GLFWwindow* window(int api) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, api);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    return glfwCreateWindow(1280, 800, "first frame", nullptr, nullptr);
}

}  // namespace

int main() {
    if (!glfwInit()) {
        std::fprintf(stderr, "first_frame_baseline: no window system\n");
        return 1;
    }
    GLFWwindow* w = window(GLFW_NATIVE_CONTEXT_API);
    if (w == nullptr) w = window(GLFW_EGL_CONTEXT_API);
    if (w == nullptr) {
        std::fprintf(stderr, "first_frame_baseline: no OpenGL window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(w);
    glClearColor(0.95f, 0.95f, 0.95f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
    glFinish();
    glfwDestroyWindow(w);
    glfwTerminate();
    return 0;
}
