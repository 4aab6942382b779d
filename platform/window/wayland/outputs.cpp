// Every output with a layer surface of its own: made when the output appears, configured to
// its size and scale, gone with it.
#include <algorithm>
#include <memory>

#include "platform/window/wayland/wayland_layers.h"

namespace {

WaylandOutput& output_of(void* data) { return *static_cast<WaylandOutput*>(data); }

// A new scale takes effect at the output's done event, with whatever else changed with it.
void on_output_scale(void* data, wl_output*, int32_t factor) { output_of(data).next_scale = std::max(1, factor); }

void on_output_done(void* data, wl_output*) {
    WaylandOutput& o = output_of(data);
    if (o.next_scale == o.scale) return;
    o.scale = o.next_scale;
    if (o.configured) resize_buffers(o);
}

const wl_output_listener output_listener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    on_output_done,
    on_output_scale,
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

void on_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    WaylandOutput& o = output_of(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const bool changed = !o.configured || int(width) != o.width || int(height) != o.height;
    o.configured = true;
    o.width = int(width), o.height = int(height);
    if (changed) resize_buffers(o);
}

// The compositor took the surface away (its output went, or it was disabled): the surface goes.
void on_closed(void* data, zwlr_layer_surface_v1*) {
    WaylandOutput& o = output_of(data);
    destroy_buffers(o);
    if (o.frame) wl_callback_destroy(o.frame);
    if (o.fractional) wp_fractional_scale_v1_destroy(o.fractional);
    if (o.viewport) wp_viewport_destroy(o.viewport);
    if (o.layer) zwlr_layer_surface_v1_destroy(o.layer);
    if (o.surface) wl_surface_destroy(o.surface);
    o.frame = nullptr, o.fractional = nullptr, o.viewport = nullptr, o.layer = nullptr, o.surface = nullptr;
    o.configured = false;
}

const zwlr_layer_surface_v1_listener layer_listener = {on_configure, on_closed};

void on_preferred_scale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    WaylandOutput& o = output_of(data);
    if (int(scale) == o.fraction) return;
    o.fraction = int(scale);
    if (o.configured) resize_buffers(o);
}

const wp_fractional_scale_v1_listener fractional_listener = {on_preferred_scale};

}  // namespace

void add_output(WaylandLayers& l, uint32_t name, uint32_t version) {
    auto o = std::make_unique<WaylandOutput>();
    o->layers = &l;
    o->name = name;
    // 2 has the scale and done events; 3 its release.
    o->output =
        static_cast<wl_output*>(wl_registry_bind(l.registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o->output, &output_listener, o.get());
    for (LayerBuffer& b : o->buffers) b.output = o.get();
    // Before the layer shell is known (the first round of globals) the surface waits for it.
    if (l.layer_shell && l.base.driver_state) give_surface(*o);
    l.outputs.push_back(std::move(o));
}

void give_surface(WaylandOutput& o) {
    WaylandLayers& l = *o.layers;
    if (o.surface) return;
    o.surface = wl_compositor_create_surface(l.compositor);
    // No pointer or touch for a wallpaper; an overlay hears them.
    if (!l.overlay) {
        wl_region* nothing = wl_compositor_create_region(l.compositor);
        wl_surface_set_input_region(o.surface, nothing);
        wl_region_destroy(nothing);
    }
    if (l.fractional_scale && l.viewporter) {
        o.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(l.fractional_scale, o.surface);
        wp_fractional_scale_v1_add_listener(o.fractional, &fractional_listener, &o);
    }
    if (l.viewporter) o.viewport = wp_viewporter_get_viewport(l.viewporter, o.surface);
    const uint32_t layer = l.overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
    o.layer = zwlr_layer_shell_v1_get_layer_surface(l.layer_shell, o.surface, o.output, layer, "korvell");
    zwlr_layer_surface_v1_add_listener(o.layer, &layer_listener, &o);
    // The whole output, whatever panels claim (-1: not moved by their exclusive zones).
    zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, l.overlay ? 1 : 0);  // 1: exclusive
    // The first commit has no buffer: the compositor answers with the size.
    wl_surface_commit(o.surface);
}

void destroy_output(WaylandOutput& o) {
    on_closed(&o, nullptr);
    if (o.output) {
        if (wl_output_get_version(o.output) >= 3)
            wl_output_release(o.output);
        else
            wl_output_destroy(o.output);
        o.output = nullptr;
    }
}

void remove_output(WaylandLayers& l, uint32_t name) {
    auto gone = std::find_if(l.outputs.begin(), l.outputs.end(), [&](const auto& o) { return o->name == name; });
    if (gone == l.outputs.end()) return;
    destroy_output(**gone);
    l.outputs.erase(gone);
}
