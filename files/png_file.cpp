#include "files/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/safe_output.h"
#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

// libpng's failure in words, kept without allocating: its callbacks run inside C frames,
// which nothing may be thrown through.
struct PngFailure {
    char text[160] = {};
};

void say(PngFailure& failure, const char* why) { std::snprintf(failure.text, sizeof failure.text, "%s", why); }

void png_failed(png_structp png, png_const_charp message) {
    // A failed write is the system's doing ("No space left on device"), which libpng's own
    // "Write Error" does not say.
    say(*static_cast<PngFailure*>(png_get_error_ptr(png)), errno != 0 ? std::strerror(errno) : message);
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Rows y0 to y1 (exclusive) of the frame, in its palette, after the header: what both a file
// and a picture in memory hold. libpng's errors jump out of here to its caller's setjmp.
void write_palette_rows(png_structp png, png_infop info, const ScreenState& screen, int y0, int y1) {
    png_set_IHDR(png, info, frame_width, png_uint_32(y1 - y0), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    Rgb rgb[16];
    palette_to_rgb(screen.palette, rgb);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = png_color{rgb[i].r, rgb[i].g, rgb[i].b};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = y0; y < y1; ++y) png_write_row(png, const_cast<png_bytep>(&screen.frame.pixels[y * frame_width]));
    png_write_end(png, info);
}

// The picture into `file`; false, with the reason in `failure`. Allocates nothing of its own
// and throws nothing.
bool write_picture(FILE* file, const ScreenState& screen, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        say(failure, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    errno = 0;
    png_init_io(png, file);
    write_palette_rows(png, info, screen, 0, frame_height);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const ScreenState& screen, std::string& error) {
    OutputFile out;
    if (!open_output(out, path, error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    // From here to the commit or the discard nothing allocates but libpng and stdio, which
    // say so: the new file cannot be stranded by running out of memory.
    PngFailure failure;
    FILE* file = fdopen(out.fd, "wb");
    bool ok = file != nullptr;
    if (!file) say(failure, std::strerror(errno));
    if (ok) ok = write_picture(file, screen, failure);
    if (file && std::fclose(file) != 0 && ok) {
        say(failure, std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        discard_output(out, file != nullptr);
        error = "cannot write " + path + ": " + failure.text;
        return false;
    }
    if (!commit_output(out, true, error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    return true;
}

namespace {
struct MemoryPng {
    std::string* out;
};

// Nothing may be thrown through libpng: a failed allocation is its error.
void png_to_memory(png_structp png, png_bytep data, png_size_t n) {
    auto* m = static_cast<MemoryPng*>(png_get_io_ptr(png));
    try {
        m->out->append(reinterpret_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}
void png_flush_nothing(png_structp) {}
void png_memory_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
}  // namespace

bool encode_png_rows(const ScreenState& screen, int y0, int y1, std::string& out) {
    if (y0 < 0 || y1 > frame_height || y0 >= y1) return false;
    const size_t size_before = out.size();
    MemoryPng memory{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_memory_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.resize(size_before);
        return false;
    }
    png_set_write_fn(png, &memory, png_to_memory, png_flush_nothing);
    // Speed over size: these go to a terminal many times a second.
    png_set_compression_level(png, 1);
    write_palette_rows(png, info, screen, y0, y1);
    png_destroy_write_struct(&png, &info);
    return true;
}
