// Whether the X server has a GPU to draw with: then SDL's window, through OpenGL, is the one.
#include "platform/window/x11/x11_window.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool may_open(const char* path) { return access(path, R_OK | W_OK) == 0; }

bool has_render_node() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
        const std::string path = std::string("/dev/dri/") + e->d_name;
        if (may_open(path.c_str())) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool has_extension(Display* display, const char* name) {
    int opcode, event, error;
    return XQueryExtension(display, name, &opcode, &event, &error);
}

}  // namespace

bool x_display_has_gpu(Display* display) {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::strcmp(software, "0") != 0) return false;
    // Direct rendering needs the server on this machine: ":N" or "unix:N".
    const char* name = DisplayString(display);
    if (!name || !(name[0] == ':' || std::strncmp(name, "unix:", 5) == 0)) return false;
    // Mesa's drivers: the server hands out a render node (Xvfb, Xvnc and the like have none).
    if ((has_extension(display, "DRI3") || has_extension(display, "DRI2")) && has_render_node()) return true;
    // NVIDIA's own driver renders directly through its device files, without DRI.
    return has_extension(display, "NV-GLX") && may_open("/dev/nvidiactl");
}
