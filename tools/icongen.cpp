// Build-time tool: the desktop icon, cut from a screenshot the program made of its own pattern.
//
//   korvell_icongen SCREENSHOT.png X Y SIDE SIZE=OUT.png... [SIZE,SIZE...=OUT.cpp]
//
// Takes the SIDE x SIDE square at (X, Y) and writes it at each SIZE: sizes that are a whole
// multiple of SIDE repeat each pixel, as the program's own scaled window does; smaller ones
// average the pixels each icon pixel covers, so thin shapes fade rather than vanish. An OUT
// ending in .cpp gets the listed sizes as the window's icon (platform/window/window_icon.h),
// the same pixels as the PNG files of those sizes.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::vector<unsigned char> pixels;  // 3 bytes a pixel
    int width = 0, height = 0;
};

bool read_rgb(const char* path, Rgb& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        std::fprintf(stderr, "korvell_icongen: cannot read %s: %s\n", path, png.message);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = int(png.width);
    image.height = int(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "korvell_icongen: cannot read %s: %s\n", path, png.message);
        return false;
    }
    return true;
}

// The square (x0, y0, side) of `in` as a size x size picture.
std::vector<unsigned char> scale(const Rgb& in, int x0, int y0, int side, int size) {
    std::vector<unsigned char> out(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* o = &out[(size_t(y) * size + x) * 3];
            if (size % side == 0) {
                const unsigned char* p =
                    &in.pixels[(size_t(y0 + y * side / size) * in.width + x0 + x * side / size) * 3];
                o[0] = p[0], o[1] = p[1], o[2] = p[2];
                continue;
            }
            // Source pixels in [x * side / size, (x + 1) * side / size), weighted by how much
            // of each the icon pixel covers (in units of 1 / size of a source pixel).
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int sy = y * side / size; sy * size < (y + 1) * side; ++sy)
                for (int sx = x * side / size; sx * size < (x + 1) * side; ++sx) {
                    const int wy = std::min((sy + 1) * size, (y + 1) * side) - std::max(sy * size, y * side);
                    const int wx = std::min((sx + 1) * size, (x + 1) * side) - std::max(sx * size, x * side);
                    const double w = double(wx) * wy;
                    const unsigned char* p = &in.pixels[(size_t(y0 + sy) * in.width + x0 + sx) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
                    weight += w;
                }
            for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(sum[c] / weight + 0.5);
        }
    return out;
}

bool write_rgb(const std::string& path, const std::vector<unsigned char>& pixels, int size) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(size);
    png.height = png_uint_32(size);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "korvell_icongen: cannot write %s: %s\n", path.c_str(), png.message);
        return false;
    }
    return true;
}

// The sizes as platform/window/window_icon.h lays them out: width, height, ARGB rows.
bool write_source(const std::string& path, const Rgb& screen, int x0, int y0, int side, const std::vector<int>& sizes) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "korvell_icongen: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(f,
                 "// Drawn by korvell_icongen from the program's own picture (cmake/make_icons.cmake).\n"
                 "#include \"platform/window/window_icon.h\"\n\nconst uint32_t window_icon[] = {\n");
    for (const int size : sizes) {
        std::fprintf(f, "    %d, %d,\n", size, size);
        const std::vector<unsigned char> rgb = scale(screen, x0, y0, side, size);
        for (size_t i = 0; i < rgb.size(); i += 3)
            std::fprintf(f, "%s0x%02X%02X%02X%02X,%s", i % 24 == 0 ? "    " : " ", 0xFF, rgb[i], rgb[i + 1], rgb[i + 2],
                         i % 24 == 21 || i + 3 == rgb.size() ? "\n" : "");
    }
    std::fprintf(f, "};\nconst size_t window_icon_length = sizeof window_icon / sizeof window_icon[0];\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: korvell_icongen SCREENSHOT.png X Y SIDE SIZE=OUT.png... [SIZE,SIZE...=OUT.cpp]\n");
        return 2;
    }
    Rgb screen;
    if (!read_rgb(argv[1], screen)) return 1;
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]), side = std::atoi(argv[4]);
    if (side < 1 || x0 < 0 || y0 < 0 || x0 + side > screen.width || y0 + side > screen.height) {
        std::fprintf(stderr, "korvell_icongen: the square %d,%d side %d is not inside the screenshot\n", x0, y0, side);
        return 2;
    }
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq != std::string::npos && arg.size() > 4 && arg.ends_with(".cpp")) {
            std::vector<int> sizes;
            for (size_t at = 0; at < eq;) {
                size_t comma = arg.find(',', at);
                if (comma == std::string::npos || comma > eq) comma = eq;
                const int size = std::atoi(arg.substr(at, comma - at).c_str());
                if (size < 1 || size > 256) {
                    std::fprintf(stderr, "korvell_icongen: '%s' is not SIZE,SIZE...=OUT.cpp\n", argv[i]);
                    return 2;
                }
                sizes.push_back(size);
                at = comma + 1;
            }
            if (!write_source(arg.substr(eq + 1), screen, x0, y0, side, sizes)) return 1;
            continue;
        }
        const int size = eq == std::string::npos ? 0 : std::atoi(arg.substr(0, eq).c_str());
        if (size < 1) {
            std::fprintf(stderr, "korvell_icongen: '%s' is not SIZE=OUT.png\n", argv[i]);
            return 2;
        }
        if (!write_rgb(arg.substr(eq + 1), scale(screen, x0, y0, side, size), size)) return 1;
    }
    return 0;
}
