// Kept apart from the window test: Xlib's macros (Status, None, Bool) clash with our names.

#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

// GLFW's X11 accessors, declared here: its native header also wants the XRandR headers.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

std::string x11_title(GLFWwindow* window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(glfwGetX11Display(), glfwGetX11Window(window), &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}
