#include "files/png_file.h"

#include <dlfcn.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/named_library.h"
#include "files/safe_output.h"
#include "gfx/palette.h"
#include "gfx/screen.h"

namespace {

// libpng's entries this program uses, found by name. The library is loaded at the first
// picture written, not at start: a run that writes none (a window's, most of all) does not
// map it and zlib with it. Once loaded it stays for the run.
struct PngLibrary {
    decltype(&png_create_write_struct) create_write_struct = nullptr;
    decltype(&png_create_info_struct) create_info_struct = nullptr;
    decltype(&png_destroy_write_struct) destroy_write_struct = nullptr;
    decltype(&png_set_longjmp_fn) set_longjmp_fn = nullptr;
    decltype(&png_longjmp) longjmp = nullptr;
    decltype(&png_error) error = nullptr;
    decltype(&png_get_error_ptr) get_error_ptr = nullptr;
    decltype(&png_get_io_ptr) get_io_ptr = nullptr;
    decltype(&png_init_io) init_io = nullptr;
    decltype(&png_set_write_fn) set_write_fn = nullptr;
    decltype(&png_set_compression_level) set_compression_level = nullptr;
    decltype(&png_set_IHDR) set_IHDR = nullptr;
    decltype(&png_set_PLTE) set_PLTE = nullptr;
    decltype(&png_write_info) write_info = nullptr;
    decltype(&png_write_row) write_row = nullptr;
    decltype(&png_write_end) write_end = nullptr;
};

// The soname of the libpng the program is built with (Debian's package libpng16-16).
static_assert(PNG_LIBPNG_VER_SONUM == 16, "the headers are another libpng's");
constexpr const char* png_library_name = "libpng16.so.16";

// Why libpng could not be loaded: thrown out of the loading, so that a later picture tries
// again rather than the run keeping the failure (a load can fail for want of memory).
struct PngUnavailable {
    char text[sizeof NamedLibrary::why] = {};
};

PngLibrary load_png_library() {
    NamedLibrary loaded;
    PngLibrary lib;
    if (open_named_library(loaded, png_library_name, "libpng16-16", RTLD_NODELETE)) {
        auto find = [&](auto& entry, const char* name) { find_entry(loaded, entry, name); };
        find(lib.create_write_struct, "png_create_write_struct");
        find(lib.create_info_struct, "png_create_info_struct");
        find(lib.destroy_write_struct, "png_destroy_write_struct");
        find(lib.set_longjmp_fn, "png_set_longjmp_fn");
        find(lib.longjmp, "png_longjmp");
        find(lib.error, "png_error");
        find(lib.get_error_ptr, "png_get_error_ptr");
        find(lib.get_io_ptr, "png_get_io_ptr");
        find(lib.init_io, "png_init_io");
        find(lib.set_write_fn, "png_set_write_fn");
        find(lib.set_compression_level, "png_set_compression_level");
        find(lib.set_IHDR, "png_set_IHDR");
        find(lib.set_PLTE, "png_set_PLTE");
        find(lib.write_info, "png_write_info");
        find(lib.write_row, "png_write_row");
        find(lib.write_end, "png_write_end");
        if (loaded.complete) return lib;
    }
    PngUnavailable failure;
    std::memcpy(failure.text, loaded.why, sizeof failure.text);
    throw failure;
}

// The loaded library, the same for the whole run once found (libpng's callbacks, handed only
// its own record, reach it here); throws PngUnavailable while it cannot be loaded.
const PngLibrary& png_library() {
    static const PngLibrary lib = load_png_library();
    return lib;
}

// png_jmpbuf's work, through the loaded library.
std::jmp_buf& png_jump(const PngLibrary& lib, png_structp png) {
    return *lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

// libpng's failure in words, kept without allocating: its callbacks run inside C frames,
// which nothing may be thrown through.
struct PngFailure {
    char text[160] = {};
};

void say(PngFailure& failure, const char* why) { std::snprintf(failure.text, sizeof failure.text, "%s", why); }

void png_failed(png_structp png, png_const_charp message) {
    // A failed write is the system's doing ("No space left on device"), which libpng's own
    // "Write Error" does not say.
    const PngLibrary& lib = png_library();
    say(*static_cast<PngFailure*>(lib.get_error_ptr(png)), errno != 0 ? std::strerror(errno) : message);
    lib.longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Rows y0 to y1 (exclusive) of the frame, in its palette, after the header: what both a file
// and a picture in memory hold. libpng's errors jump out of here to its caller's setjmp.
void write_palette_rows(const PngLibrary& lib, png_structp png, png_infop info, const ScreenState& screen, int y0,
                        int y1) {
    lib.set_IHDR(png, info, frame_width, png_uint_32(y1 - y0), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    Rgb rgb[16];
    palette_to_rgb(screen.palette, rgb);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = png_color{rgb[i].r, rgb[i].g, rgb[i].b};
    lib.set_PLTE(png, info, palette, 16);
    lib.write_info(png, info);
    for (int y = y0; y < y1; ++y) lib.write_row(png, const_cast<png_bytep>(&screen.frame.pixels[y * frame_width]));
    lib.write_end(png, info);
}

// The picture into `file`; false, with the reason in `failure`. Allocates nothing of its own
// and throws nothing.
bool write_picture(const PngLibrary& lib, FILE* file, const ScreenState& screen, PngFailure& failure) {
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warned);
    png_infop info = png ? lib.create_info_struct(png) : nullptr;
    if (!png || !info) {
        lib.destroy_write_struct(&png, nullptr);
        say(failure, "out of memory");
        return false;
    }
    if (setjmp(png_jump(lib, png))) {
        lib.destroy_write_struct(&png, &info);
        return false;
    }
    errno = 0;
    lib.init_io(png, file);
    write_palette_rows(lib, png, info, screen, 0, frame_height);
    lib.destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const ScreenState& screen, std::string& error) {
    const PngLibrary* lib = nullptr;
    try {
        lib = &png_library();
    } catch (const PngUnavailable& failure) {
        error = "cannot write " + path + ": " + failure.text;
        return false;
    }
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
    if (ok) ok = write_picture(*lib, file, screen, failure);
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
    const PngLibrary& lib = png_library();
    auto* m = static_cast<MemoryPng*>(lib.get_io_ptr(png));
    try {
        m->out->append(reinterpret_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        lib.error(png, "out of memory");
    }
}
void png_flush_nothing(png_structp) {}
void png_memory_failed(png_structp png, png_const_charp) { png_library().longjmp(png, 1); }
}  // namespace

bool encode_png_rows(const ScreenState& screen, int y0, int y1, std::string& out) {
    if (y0 < 0 || y1 > frame_height || y0 >= y1) return false;
    const size_t size_before = out.size();
    const PngLibrary* found = nullptr;
    try {
        found = &png_library();
    } catch (const PngUnavailable&) {
        return false;
    }
    const PngLibrary& lib = *found;
    MemoryPng memory{&out};
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_memory_failed, png_warned);
    png_infop info = png ? lib.create_info_struct(png) : nullptr;
    if (!png || !info) {
        lib.destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jump(lib, png))) {
        lib.destroy_write_struct(&png, &info);
        out.resize(size_before);
        return false;
    }
    lib.set_write_fn(png, &memory, png_to_memory, png_flush_nothing);
    // Speed over size: these go to a terminal many times a second.
    lib.set_compression_level(png, 1);
    write_palette_rows(lib, png, info, screen, y0, y1);
    lib.destroy_write_struct(&png, &info);
    return true;
}
