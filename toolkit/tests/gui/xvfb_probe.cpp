// Opens a window with the asked context (GLX or EGL), clears it to a known colour,
// reads one pixel back and checks it. Proves the headless display path works
// before any toolkit code depends on it.
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool egl = argc > 1 && std::strcmp(argv[1], "egl") == 0;
    glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "glfw error 0x%x: %s\n", code, text); });
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, egl ? GLFW_EGL_CONTEXT_API : GLFW_NATIVE_CONTEXT_API);
    GLFWwindow* w = glfwCreateWindow(64, 48, "probe", nullptr, nullptr);
    if (w == nullptr) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(w);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char px[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    std::printf("%s context %s: pixel %u %u %u\n", egl ? "EGL" : "GLX", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                px[0], px[1], px[2]);
    bool ok = px[0] == 51 && px[1] == 102 && px[2] == 153;
    glfwDestroyWindow(w);
    glfwTerminate();
    return ok ? 0 : 1;
}
