#include "platform/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/system.h"

namespace {

// The folder of the running executable; empty when it cannot be told.
std::string executable_folder() {
    std::vector<char> path(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (size_t(n) < path.size()) {
            std::string s(path.data(), size_t(n));
            size_t slash = s.rfind('/');
            return slash == std::string::npos ? std::string() : s.substr(0, slash == 0 ? 1 : slash);
        }
        path.resize(path.size() * 2);
    }
}

// Beside the executable (the build folder), then where an install put it: relative to the
// installed executable, so that a copied prefix still works, and the configured folder.
std::vector<std::string> module_folders() {
    std::vector<std::string> folders;
    const std::string here = executable_folder();
    if (!here.empty()) {
        folders.push_back(here);
#ifdef KORVELL_MODULE_RELATIVE_DIR
        folders.push_back(here + "/" KORVELL_MODULE_RELATIVE_DIR);
#endif
    }
#ifdef KORVELL_MODULE_DIR
    folders.push_back(KORVELL_MODULE_DIR);
#endif
    return folders;
}

// dlerror() names the module itself first; the message already does.
std::string load_error(const std::string& path) {
    const char* e = dlerror();
    std::string text = e ? e : "unknown error";
    if (text.compare(0, path.size() + 2, path + ": ") == 0) text.erase(0, path.size() + 2);
    return "cannot load " + path + ": " + text;
}

void* open_module(const char* name, const char* version_entry, std::string& error) {
    const std::vector<std::string> folders = module_folders();
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        if (access(path.c_str(), F_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = load_error(path);
            return nullptr;
        }
        auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, version_entry));
        if (!version) {
            error = load_error(path);
        } else if (std::strcmp(version(), KORVELL_VERSION) != 0) {
            error = path + " belongs to korvell " + version() + ", not " KORVELL_VERSION;
        } else {
            return handle;
        }
        dlclose(handle);
        return nullptr;
    }
    error = std::string("cannot find ") + name + " (looked in";
    for (size_t i = 0; i < folders.size(); ++i) error += (i ? ", " : " ") + folders[i];
    error += ")";
    return nullptr;
}

template <typename Entry>
bool find_entry(void* handle, const char* name, Entry& entry, std::string& error) {
    entry = reinterpret_cast<Entry>(dlsym(handle, name));
    if (!entry) error = std::string("the module has no ") + name;
    return entry != nullptr;
}

}  // namespace

bool load_window_module(WindowModule& module, WindowKind kind, std::string& error) {
    const char* name = kind == WindowKind::X11   ? "korvell-x11.so"
                       : kind == WindowKind::Sdl ? "korvell-sdl.so"
                                                 : "korvell-wayland.so";
    void* handle = open_module(name, "korvell_window_module_version", error);
    return handle && find_entry(handle, "korvell_open_window", module.open, error) &&
           find_entry(handle, "korvell_close_window", module.close, error);
}

bool load_terminal_module(TerminalModule& module, std::string& error) {
    void* handle = open_module("korvell-terminal.so", "korvell_terminal_module_version", error);
    return handle && find_entry(handle, "korvell_open_terminal_view", module.open, error) &&
           find_entry(handle, "korvell_close_terminal_view", module.close, error);
}

bool load_drm_module(DrmModule& module, std::string& error) {
    void* handle = open_module("korvell-drm.so", "korvell_drm_module_version", error);
    return handle && find_entry(handle, "korvell_open_drm_view", module.open, error) &&
           find_entry(handle, "korvell_close_drm_view", module.close, error);
}

bool drm_console_possible() {
    if (!is_virtual_console(0) || !is_virtual_console(1)) return false;
    const char* chosen = std::getenv("KORVELL_DRM_DEVICE");
    if (chosen && *chosen) return access(chosen, R_OK | W_OK) == 0;
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        const std::string path = "/dev/dri/card" + std::to_string(i);
        if (access(path.c_str(), R_OK | W_OK) == 0) return true;
        any = any || access(path.c_str(), F_OK) == 0;
    }
    // No DRM device at all: the console's framebuffer device.
    return !any && access("/dev/fb0", R_OK | W_OK) == 0;
}

// Here rather than in the module: whether to fall back to the view is decided before
// loading it.
bool terminal_view_possible(const ConsoleState& base) {
    const char* term = std::getenv("TERM");
    return base.output_is_terminal && term && *term && std::strcmp(term, "dumb") != 0;
}
