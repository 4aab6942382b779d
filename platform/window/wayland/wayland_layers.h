#pragma once
// The picture on the layers of a Wayland desktop (korvell-wayland.so), on libwayland-client
// alone: --wallpaper puts it on the background layer of every output, under the panels and
// windows; --overlay on the overlay layer, above them, as a screensaver shows itself until
// the user is back. Both go through the compositor's layer shell (wlr-layer-shell, which
// sway, Hyprland, river, labwc, Wayfire and KDE offer; GNOME and weston do not).
//
// Why the pixels go to the buffers by pwrite() and are never mapped here: a buffer is the
// size of its output in device pixels (tens of megabytes on a large screen, twice, as two
// buffers take turns), and the compositor, not this process, is the one that reads it. What
// the program never touches stays a hole of its file, which reads as black.
//
// Its files: display.cpp connects, finds the compositor's interfaces and waits for its
// events; outputs.cpp gives every output its surface and follows outputs that come and go;
// buffers.cpp fills the buffers and commits them at the pace of frame callbacks; input.cpp
// hears the user come back to an overlay. display.cpp names the module's entry points too.
#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/window/picture.h"
#include "platform/window/window_base.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

struct WaylandOutput;

// One of an output's two buffers. The parts of the picture it lacks are those drawn into
// the other one since it was last written: they are written into it before it is shown.
struct LayerBuffer {
    WaylandOutput* output = nullptr;
    wl_buffer* buffer = nullptr;
    bool busy = false;  // attached and not yet released by the compositor
    ChangedParts lacking;
};

struct WaylandLayers;

struct WaylandOutput {
    WaylandLayers* layers = nullptr;
    uint32_t name = 0;  // the registry's
    wl_output* output = nullptr;
    int scale = 1, next_scale = 1;  // wl_output.scale, taken at its done event
    int fraction = 0;               // the preferred scale in 120ths; 0: none offered

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    int width = 0, height = 0;  // the surface's size from configure, in the compositor's units
    bool configured = false;

    // The buffers, in device pixels, in one file: one after the other.
    int buffer_width = 0, buffer_height = 0, buffer_scale = 1;
    int fd = -1;
    wl_shm_pool* pool = nullptr;
    LayerBuffer buffers[2];
    PixelRect picture;  // where the picture lies in a buffer

    // What changed since the last commit, to damage with it.
    ChangedParts damage;
    bool damage_all = false;
    wl_callback* frame = nullptr;  // the compositor has not yet drawn the last commit
};

struct LayerSeat {
    WaylandLayers* layers = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_fixed_t x = 0, y = 0;  // where the pointer entered or last was
};

struct WaylandLayers {
    WindowBase base;
    bool overlay = false;
    std::string socket;  // for messages
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_scale = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    std::vector<std::unique_ptr<LayerSeat>> seats;
    bool user_back = false;  // an overlay saw a key, a button or the pointer move

    PixelFormat format;         // the palette as XRGB8888
    std::vector<uint8_t> band;  // rows of a part on their way to a buffer
};

// display.cpp
// Connects and fills every entry of `platform`; nullptr and the one line to say when there is
// no compositor or it has no layer shell. The desktop's layers are this module's alone: it
// never declines.
WaylandLayers* open_wayland_layers(const DisplayRequest& request, const HostServices& host, Platform& platform,
                                   std::string& error, bool& declined);
void close_wayland_layers(WaylandLayers* layers);
// Sends what is queued; the run ends (status 5) when the compositor has gone.
void flush_requests(WaylandLayers& layers);

// outputs.cpp
void add_output(WaylandLayers& layers, uint32_t name, uint32_t version);
void remove_output(WaylandLayers& layers, uint32_t name);
// The layer surface of an output bound before the layer shell was known.
void give_surface(WaylandOutput& output);
void destroy_output(WaylandOutput& output);

// buffers.cpp
// Commits the output's changes when the compositor is ready for them: configured, the last
// commit drawn, a buffer free.
void commit_if_ready(WaylandOutput& output);
// The buffers for the output's size and scale now, whole picture damaged.
void resize_buffers(WaylandOutput& output);
void destroy_buffers(WaylandOutput& output);
void present_layers(void* driver, WindowBase& base);
void layers_palette_changed(void* driver, WindowBase& base);

// input.cpp
void add_seat(WaylandLayers& layers, uint32_t name, uint32_t version);
void destroy_seat(LayerSeat& seat);
