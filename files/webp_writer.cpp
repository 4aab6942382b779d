#include "files/webp_writer.h"

#include <dlfcn.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>

#include "files/named_library.h"

namespace {

// The library's entries this program uses, found by name. The headers' own initialisers are
// inline calls of the *Internal entries with the version they were built for, made here.
struct WebpLibrary {
    decltype(&WebPAnimEncoderOptionsInitInternal) options_init = nullptr;
    decltype(&WebPAnimEncoderNewInternal) encoder_new = nullptr;
    decltype(&WebPAnimEncoderAdd) add = nullptr;
    decltype(&WebPAnimEncoderAssemble) assemble = nullptr;
    decltype(&WebPAnimEncoderGetError) get_error = nullptr;
    decltype(&WebPAnimEncoderDelete) encoder_delete = nullptr;
    decltype(&WebPConfigInitInternal) config_init = nullptr;
    decltype(&WebPPictureInitInternal) picture_init = nullptr;
    decltype(&WebPFree) free = nullptr;
};

// libwebpmux's soname, which brings libwebp along; loaded once and kept for the run.
constexpr const char* library_name = "libwebpmux.so.3";

bool load(WebpLibrary& lib, std::string& error) {
    NamedLibrary loaded;
    if (!open_named_library(loaded, library_name, "libwebpmux3", 0)) {
        error = loaded.why;
        return false;
    }
    auto find = [&](auto& entry, const char* name) { find_entry(loaded, entry, name); };
    find(lib.options_init, "WebPAnimEncoderOptionsInitInternal");
    find(lib.encoder_new, "WebPAnimEncoderNewInternal");
    find(lib.add, "WebPAnimEncoderAdd");
    find(lib.assemble, "WebPAnimEncoderAssemble");
    find(lib.get_error, "WebPAnimEncoderGetError");
    find(lib.encoder_delete, "WebPAnimEncoderDelete");
    find(lib.config_init, "WebPConfigInitInternal");
    find(lib.picture_init, "WebPPictureInitInternal");
    find(lib.free, "WebPFree");
    if (loaded.complete) return true;
    error = loaded.why;
    dlclose(loaded.handle);
    return false;
}

int clamp_ms(int64_t ms) { return int(std::clamp<int64_t>(ms, 0, INT_MAX)); }

}  // namespace

struct WebpWriter {
    WebpLibrary lib;
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config;
    WebPData data{};
    int width = 0, height = 0;
};

WebpWriter* webp_open(int width, int height, std::string& error) {
    auto* w = new (std::nothrow) WebpWriter;
    if (!w) {
        error = "out of memory";
        return nullptr;
    }
    w->width = width;
    w->height = height;
    if (!load(w->lib, error)) {
        delete w;
        return nullptr;
    }
    WebPAnimEncoderOptions options;
    if (!w->lib.options_init(&options, WEBP_MUX_ABI_VERSION) ||
        !w->lib.config_init(&w->config, WEBP_PRESET_DEFAULT, 100.f, WEBP_ENCODER_ABI_VERSION)) {
        error = std::string(library_name) + " is of another version than this program was built for";
        delete w;
        return nullptr;
    }
    // Lossless, exactly the colours given. Method 5 at full effort: on a recording of all
    // four displays 3.5 % smaller than method 4 for a third more time; method 6 is another
    // 16 % smaller but six times as slow, too slow to keep up with a run without pauses.
    // The encoder's search for the smallest frame (minimize_size) gains 0.01 % for twice
    // the time.
    options.minimize_size = 0;
    options.allow_mixed = 0;
    options.anim_params.loop_count = 0;  // forever
    w->config.lossless = 1;
    w->config.exact = 1;
    w->config.method = 5;
    w->config.quality = 100.f;
    w->config.thread_level = 0;
    w->encoder = w->lib.encoder_new(width, height, &options, WEBP_MUX_ABI_VERSION);
    if (!w->encoder) {
        error = "the WebP encoder could not start (out of memory)";
        delete w;
        return nullptr;
    }
    return w;
}

bool webp_add(WebpWriter& w, const uint32_t* argb, int64_t milliseconds, std::string& error) {
    WebPPicture picture;
    if (!w.lib.picture_init(&picture, WEBP_ENCODER_ABI_VERSION)) {
        error = "the WebP encoder is of another version";
        return false;
    }
    picture.use_argb = 1;
    picture.width = w.width;
    picture.height = w.height;
    // The encoder copies what it keeps: the picture stays the caller's.
    picture.argb = const_cast<uint32_t*>(argb);
    picture.argb_stride = w.width;
    if (!w.lib.add(w.encoder, &picture, clamp_ms(milliseconds), &w.config)) {
        const char* why = w.lib.get_error(w.encoder);
        error = std::string("a frame: ") + (why && *why ? why : "the WebP encoder failed");
        return false;
    }
    return true;
}

bool webp_finish(WebpWriter& w, int64_t milliseconds, const uint8_t*& bytes, size_t& size, std::string& error) {
    if (!w.lib.add(w.encoder, nullptr, clamp_ms(milliseconds), nullptr) || !w.lib.assemble(w.encoder, &w.data)) {
        const char* why = w.lib.get_error(w.encoder);
        error = std::string("finishing: ") + (why && *why ? why : "the WebP encoder failed");
        return false;
    }
    bytes = w.data.bytes;
    size = w.data.size;
    return true;
}

void webp_close(WebpWriter* w) {
    if (!w) return;
    if (w->encoder) w->lib.encoder_delete(w->encoder);
    if (w->data.bytes) w->lib.free(const_cast<uint8_t*>(w->data.bytes));
    delete w;
}
