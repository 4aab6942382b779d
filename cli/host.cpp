#include "cli/host.h"

#include <string>

#include "files/png_file.h"
#include "platform/displays.h"

HostServices program_host_services(ConsoleState& console) {
    HostServices host = program_host(console);
    host.write_png = [](const char* path, const ScreenState* screen, char* error, size_t room) {
        std::string text;
        if (write_png(path, *screen, text)) return true;
        if (room > 0) error[text.copy(error, room - 1)] = '\0';
        return false;
    };
    host.encode_png_rows = [](const ScreenState* screen, int y0, int y1, void* context,
                              void (*append)(void*, const uint8_t*, size_t)) {
        std::string png;
        if (!encode_png_rows(*screen, y0, y1, png)) return false;
        append(context, reinterpret_cast<const uint8_t*>(png.data()), png.size());
        return true;
    };
    return host;
}
