#pragma once
// A display module's three entry points (platform/module_abi.h) around its own open and
// close, written once for every module: KORVELL_DISPLAY_MODULE(open, close) in one of its
// files. `close` takes the record `open` returned, as its own type, and is called only for
// one that was opened. `open` is the module's C++ opening, which may allocate and say why it
// failed in a std::string; here that becomes the C boundary's: no exception leaves the module
// (opening out of memory is a display that could not be opened) and the message is copied
// into the program's buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "platform/module_abi.h"
#include "platform/stop_flag.h"

using OpenDisplayFunction = void* (*)(const DisplayRequest& request, const HostServices& host, Platform& platform,
                                      std::string& error, bool& declined);

inline void copy_message(const char* text, char* out, size_t room) {
    if (room == 0) return;
    const size_t n = std::min(std::strlen(text), room - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

inline void* open_module_display(OpenDisplayFunction open, const DisplayRequest* request, const HostServices* host,
                                 Platform* platform, char* error, size_t error_room, bool* declined) {
    *declined = false;
    copy_message("", error, error_room);
    use_process_flags(ProcessFlags{host->stop_signal_caught, host->captured_stderr, host->set_captured_stderr});
    try {
        std::string message;
        void* display = open(*request, *host, *platform, message, *declined);
        if (!display) copy_message(message.c_str(), error, error_room);
        return display;
    } catch (const std::bad_alloc&) {
        copy_message("out of memory", error, error_room);
        return nullptr;
    }
}

template <class Display>
void close_module_display(void (*close)(Display*), void* display) {
    if (display) close(static_cast<Display*>(display));
}

#define KORVELL_DISPLAY_MODULE(open, close)                                                                            \
    extern "C" const char* korvell_module_version() { return KORVELL_VERSION; }                                        \
    extern "C" void* korvell_open_display(const DisplayRequest* request, const HostServices* host, Platform* platform, \
                                          char* error, size_t error_room, bool* declined) {                            \
        return open_module_display(open, request, host, platform, error, error_room, declined);                        \
    }                                                                                                                  \
    extern "C" void korvell_close_display(void* display) { close_module_display(close, display); }
