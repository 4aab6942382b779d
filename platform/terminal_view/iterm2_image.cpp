#include "platform/terminal_view/iterm2_image.h"

#include <cstdint>
#include <cstdio>

#include "platform/terminal_view/kitty_graphics.h"

bool append_iterm2_image(std::string& out, const ScreenState& s, int y0, int y1, const HostServices& host) {
    std::string png;
    const auto append = [](void* to, const uint8_t* bytes, size_t n) {
        static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(bytes), n);
    };
    if (!host.encode_png_rows(&s, y0, y1, &png, append)) return false;
    char head[160];
    std::snprintf(head, sizeof head,
                  "\x1b]1337;File=inline=1;size=%zu;width=%dpx;height=%dpx;preserveAspectRatio=0;doNotMoveCursor=1:",
                  png.size(), frame_width, y1 - y0);
    out += head;
    append_base64(out, reinterpret_cast<const uint8_t*>(png.data()), png.size());
    out += '\a';
    return true;
}
