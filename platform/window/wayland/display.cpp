// Connecting to the compositor, its interfaces, waiting for its events, and closing.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/exit_status.h"
#include "platform/display_module.h"
#include "platform/stop_flag.h"
#include "platform/system.h"
#include "platform/window/wayland/wayland_layers.h"

namespace {

WaylandLayers& layers_of(void* data) { return *static_cast<WaylandLayers*>(data); }

template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    WaylandLayers& l = layers_of(data);
    const std::string_view i = interface;
    if (i == wl_compositor_interface.name && !l.compositor) {
        // 4 for damage in buffer pixels; 3 has the buffer scale.
        l.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        l.compositor_version = std::min(version, 4u);
    } else if (i == wl_shm_interface.name && !l.shm) {
        l.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (i == zwlr_layer_shell_v1_interface.name && !l.layer_shell) {
        l.layer_shell = bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1);
    } else if (i == wp_viewporter_interface.name && !l.viewporter) {
        l.viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (i == wp_fractional_scale_manager_v1_interface.name && !l.fractional_scale) {
        l.fractional_scale =
            bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (i == wl_output_interface.name) {
        add_output(l, name, version);
    } else if (i == wl_seat_interface.name && l.overlay) {
        add_seat(l, name, version);  // a wallpaper hears no one
    }
}

void on_global_remove(void* data, wl_registry*, uint32_t name) { remove_output(layers_of(data), name); }

const wl_registry_listener registry_listener = {on_global, on_global_remove};

// The compositor gone, or a request it refused: nothing more can be shown. Ends the run from
// here as a lost X server does, outputs finished, with one line.
[[noreturn]] void connection_lost(WaylandLayers& l) {
    const int error = wl_display_get_error(l.display);
    std::string message;
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(l.display, &interface, &id);
        message = "the Wayland compositor '" + l.socket + "' refused a request (" +
                  (interface ? interface->name : "?") + " error " + std::to_string(code) + ")";
    } else {
        message = "lost the connection to the Wayland compositor '" + l.socket + "'";
    }
    end_window_run(ExitDisplayLost, message.c_str());
}

// Whether a pause must wake for the compositor: an overlay hears the user at once, and a
// change held back for a frame callback or a buffer goes as soon as it can. Otherwise the
// events wait for the next frame (the releases and frame callbacks of the commits already
// made would wake a resting wallpaper several times a frame for nothing).
bool must_listen(const WaylandLayers& l) {
    if (l.overlay) return true;
    for (const auto& o : l.outputs)
        if (o->configured && (o->damage.count > 0 || o->damage_all)) return true;
    return false;
}

// Reads what the compositor has sent within `ms` (0: what is there now) and handles it; with
// `listen` false, sleeps `ms` first and then reads what came.
void serve_events(WaylandLayers& l, int ms, bool listen = true) {
    if (!listen && ms > 0) {
        flush_requests(l);
        poll(nullptr, 0, ms);  // a signal cuts it short
        ms = 0;
    }
    while (wl_display_prepare_read(l.display) != 0)
        if (wl_display_dispatch_pending(l.display) < 0) connection_lost(l);
    flush_requests(l);
    pollfd p{wl_display_get_fd(l.display), POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(l.display) < 0) connection_lost(l);
    } else {
        wl_display_cancel_read(l.display);
    }
    if (wl_display_dispatch_pending(l.display) < 0) connection_lost(l);
    flush_requests(l);
}

// A pause sleeps on the connection: the compositor's frame callbacks commit what is waiting
// while it lasts. It ends early when the user is back or a stop signal came.
void layers_wait(void* context, double seconds) {
    WaylandLayers& l = layers_of(context);
    seconds = std::clamp(seconds, 0.001, 1.0);
    const int64_t deadline = monotonic_nanoseconds() + int64_t(seconds * 1e9);
    for (;;) {
        if (l.user_back || stop_signal_caught()) return;
        const int64_t now = monotonic_nanoseconds();
        if (now >= deadline) return;
        serve_events(l, int((deadline - now + 999999) / 1000000), must_listen(l));
    }
}

// No key reaches the program: an overlay's first input ends the run as the end of input does
// (no closing text), and a wallpaper takes none at all.
KeyResult layers_take_key(void* context, KeyEvent*) {
    WaylandLayers& l = layers_of(context);
    // Asking costs more than a frame at delay 0: once a millisecond is plenty.
    const int64_t now = monotonic_nanoseconds();
    if (now - l.base.last_pump >= 1000000) {
        l.base.last_pump = now;
        serve_events(l, 0);
    }
    return l.user_back ? KeyResult::Ended : KeyResult::None;
}

void handle_events(void* driver, WindowBase&) { serve_events(layers_of(driver), 0); }
void wait_events(void* driver, WindowBase&, int ms) { serve_events(layers_of(driver), ms); }

void destroy_layers(WaylandLayers* l) {
    for (auto& o : l->outputs) destroy_output(*o);
    for (auto& s : l->seats) destroy_seat(*s);
    if (l->fractional_scale) wp_fractional_scale_manager_v1_destroy(l->fractional_scale);
    if (l->viewporter) wp_viewporter_destroy(l->viewporter);
    if (l->layer_shell) zwlr_layer_shell_v1_destroy(l->layer_shell);
    if (l->shm) wl_shm_destroy(l->shm);
    if (l->compositor) wl_compositor_destroy(l->compositor);
    if (l->registry) wl_registry_destroy(l->registry);
    if (l->display) {
        wl_display_flush(l->display);
        wl_display_disconnect(l->display);
    }
    delete l;
}

struct DestroyLayers {
    void operator()(WaylandLayers* l) const { destroy_layers(l); }
};

}  // namespace

void flush_requests(WaylandLayers& l) {
    // A full socket waits for the compositor to read: the requests must all go.
    while (wl_display_flush(l.display) < 0) {
        if (errno != EAGAIN) connection_lost(l);
        pollfd p{wl_display_get_fd(l.display), POLLOUT, 0};
        poll(&p, 1, 100);
    }
}

WaylandLayers* open_wayland_layers(const DisplayRequest& request, const HostServices& host, Platform& platform,
                                   std::string& error, bool&) {
    std::unique_ptr<WaylandLayers, DestroyLayers> l(new WaylandLayers);
    WindowBase& b = l->base;
    init_window_base(b, request, host);
    // Like a screensaver daemon's window: no keys, no closing text, no border; an output smaller
    // than the picture shows it shrunk.
    b.foreign = true;
    l->overlay = request.window.layer == DesktopLayer::Overlay;
    const char* role = l->overlay ? "--overlay" : "--wallpaper";
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    l->socket = socket && *socket ? socket : "wayland-0";
    l->display = wl_display_connect(nullptr);
    if (!l->display) {
        error = std::string(role) + " needs a Wayland desktop: cannot connect to the compositor '" + l->socket +
                "' (WAYLAND_DISPLAY)";
        return nullptr;
    }
    l->registry = wl_display_get_registry(l->display);
    wl_registry_add_listener(l->registry, &registry_listener, l.get());
    if (wl_display_roundtrip(l->display) < 0) {
        error = "lost the connection to the Wayland compositor '" + l->socket + "'";
        return nullptr;
    }
    if (!l->layer_shell) {
        error = std::string(role) + " needs a compositor with the layer shell (zwlr_layer_shell_v1), which '" +
                l->socket + "' does not offer: use --fullscreen instead";
        return nullptr;
    }
    if (!l->compositor || !l->shm) {
        error = "the Wayland compositor '" + l->socket + "' offers no " + (l->compositor ? "wl_shm" : "wl_compositor");
        return nullptr;
    }
    l->format.masks[0] = 0xFF0000, l->format.masks[1] = 0x00FF00, l->format.masks[2] = 0x0000FF;
    l->format.bytes = 4;
    set_window_driver<close_wayland_layers>(b, l.get(),
                                            {.present = present_layers,
                                             .handle_events = handle_events,
                                             .wait_events = wait_events,
                                             .palette_changed = layers_palette_changed,
                                             .way = [](void*) { return "Wayland layer shell, wl_shm"; }});
    // Every change is handed over at once; the frame callbacks pace the commits.
    b.present_interval = 0;
    for (auto& o : l->outputs) give_surface(*o);
    // The outputs' scales and the first configures, so that the first picture goes at once.
    if (wl_display_roundtrip(l->display) < 0 || wl_display_roundtrip(l->display) < 0) {
        error = "lost the connection to the Wayland compositor '" + l->socket + "'";
        return nullptr;
    }
    b.x_fd = wl_display_get_fd(l->display);
    fill_window_platform(b, platform);
    platform.wait = layers_wait;
    platform.take_key = layers_take_key;
    return l.release();
}

void close_wayland_layers(WaylandLayers* l) {
    if (!l) return;
    if (l->base.stats) report_stats(l->base, true);
    destroy_layers(l);
}

KORVELL_DISPLAY_MODULE(open_window_display<open_wayland_layers>, close_window_display)
