// The two buffers of every output: the picture written into them where it changed, and
// committed when the compositor has drawn the commit before (its frame callback), so a
// picture that changes faster than the output refreshes costs one commit a refresh.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "gfx/screen.h"
#include "platform/window/wayland/wayland_layers.h"

namespace {

constexpr Rect whole_frame{0, 0, frame_width - 1, frame_height - 1};
constexpr size_t band_bytes = 65536;  // converted rows held at once

void on_release(void* data, wl_buffer*) {
    LayerBuffer& b = *static_cast<LayerBuffer*>(data);
    b.busy = false;
    commit_if_ready(*b.output);
}

const wl_buffer_listener buffer_listener = {on_release};

void on_frame_done(void* data, wl_callback* callback, uint32_t) {
    WaylandOutput& o = *static_cast<WaylandOutput*>(data);
    wl_callback_destroy(callback);
    o.frame = nullptr;
    commit_if_ready(o);
}

const wl_callback_listener frame_listener = {on_frame_done};

void write_all_at(int fd, const uint8_t* data, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t done = pwrite(fd, data, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;  // the memory is gone: the picture stays as it was
        data += done, n -= size_t(done), at += done;
    }
}

// The device pixels of the buffer that show the frame's rectangle `r`.
bool buffer_part(const WaylandOutput& o, const Rect& r, PixelRect& d) {
    return intersect(picture_part(o.picture, r), PixelRect{0, 0, o.buffer_width, o.buffer_height}, d);
}

// The part `r` of the picture into buffer `index`, a band of rows at a time.
void write_part(WaylandOutput& o, int index, const Rect& r) {
    WaylandLayers& l = *o.layers;
    PixelRect d;
    if (!buffer_part(o, r, d)) return;
    const size_t row = size_t(d.w) * 4;
    const int rows = int(std::max<size_t>(1, band_bytes / row));
    if (l.band.size() < row * size_t(rows)) l.band.resize(row * size_t(rows));
    const off_t stride = off_t(o.buffer_width) * 4;
    const off_t start = off_t(index) * stride * o.buffer_height;
    for (int y = d.y; y < d.y + d.h; y += rows) {
        const PixelRect slice{d.x, y, d.w, std::min(rows, d.y + d.h - y)};
        scale_into(l.base, l.format, o.picture, slice, l.band.data(), int(row));
        if (d.w == o.buffer_width) {  // whole rows lie one after the other
            write_all_at(o.fd, l.band.data(), row * size_t(slice.h), start + off_t(y) * stride);
            continue;
        }
        for (int i = 0; i < slice.h; ++i)
            write_all_at(o.fd, l.band.data() + row * size_t(i), row, start + off_t(y + i) * stride + off_t(d.x) * 4);
    }
}

void mark_whole(WaylandOutput& o) {
    for (LayerBuffer& b : o.buffers) b.lacking = ChangedParts(whole_frame);
    o.damage_all = true;
}

}  // namespace

void commit_if_ready(WaylandOutput& o) {
    WaylandLayers& l = *o.layers;
    // No picture before the run's first show: the surface waits for it unmapped.
    if (!o.configured || !o.pool || o.frame || !l.base.screen) return;
    if (o.damage.count == 0 && !o.damage_all) return;
    const int index = !o.buffers[0].busy ? 0 : !o.buffers[1].busy ? 1 : -1;
    if (index < 0) return;  // both still the compositor's: the next release commits
    LayerBuffer& b = o.buffers[index];
    for (int i = 0; i < b.lacking.count; ++i) write_part(o, index, b.lacking.part[i]);
    b.lacking = ChangedParts{};
    wl_surface_attach(o.surface, b.buffer, 0, 0);
    if (o.damage_all || l.compositor_version < 4) {
        // Before version 4 damage is in the surface's units: the whole surface, then.
        if (l.compositor_version < 4)
            wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
        else
            wl_surface_damage_buffer(o.surface, 0, 0, o.buffer_width, o.buffer_height);
    } else {
        for (int i = 0; i < o.damage.count; ++i) {
            PixelRect d;
            if (buffer_part(o, o.damage.part[i], d)) wl_surface_damage_buffer(o.surface, d.x, d.y, d.w, d.h);
        }
    }
    o.damage = ChangedParts{};
    o.damage_all = false;
    o.frame = wl_surface_frame(o.surface);
    wl_callback_add_listener(o.frame, &frame_listener, &o);
    wl_surface_commit(o.surface);
    b.busy = true;
    flush_requests(l);
}

void destroy_buffers(WaylandOutput& o) {
    for (LayerBuffer& b : o.buffers) {
        if (b.buffer) wl_buffer_destroy(b.buffer);
        b.buffer = nullptr;
        b.busy = false;
    }
    if (o.pool) wl_shm_pool_destroy(o.pool);
    o.pool = nullptr;
    if (o.fd >= 0) close(o.fd);
    o.fd = -1;
}

void resize_buffers(WaylandOutput& o) {
    WaylandLayers& l = *o.layers;
    if (!o.configured || !o.surface || o.width <= 0 || o.height <= 0) return;
    // Device pixels: the preferred fractional scale through the viewport where the compositor
    // offers both, else the output's whole scale. One program pixel is then a whole number of
    // device pixels, and the compositor never scales the buffer.
    int w, h, scale = 1;
    if (o.fraction > 0 && o.viewport) {
        w = int((int64_t(o.width) * o.fraction + 60) / 120);
        h = int((int64_t(o.height) * o.fraction + 60) / 120);
        wp_viewport_set_destination(o.viewport, o.width, o.height);
    } else {
        scale = o.scale;
        w = o.width * scale, h = o.height * scale;
        if (o.viewport) wp_viewport_set_destination(o.viewport, -1, -1);
    }
    // An output too large for one file of two buffers (more than 2 GB) gets no picture.
    if (w <= 0 || h <= 0 || int64_t(w) * h * 8 > INT32_MAX) return;
    mark_whole(o);
    if (o.pool && w == o.buffer_width && h == o.buffer_height && scale == o.buffer_scale) return commit_if_ready(o);
    destroy_buffers(o);
    o.buffer_width = w, o.buffer_height = h, o.buffer_scale = scale;
    const int stride = w * 4, size = stride * h * 2;
    // A new file: every byte a hole, black until written.
    o.fd = memfd_create("korvell-wayland", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (o.fd < 0) return;
    if (ftruncate(o.fd, size) != 0) return destroy_buffers(o);
    fcntl(o.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);  // the compositor may count on its size
    o.pool = wl_shm_create_pool(l.shm, o.fd, size);
    for (int i = 0; i < 2; ++i) {
        LayerBuffer& b = o.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(o.pool, i * stride * h, w, h, stride, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &buffer_listener, &b);
    }
    o.picture = picture_rect(l.base, w, h);
    if (l.compositor_version >= 3) wl_surface_set_buffer_scale(o.surface, scale);
    commit_if_ready(o);
}

void present_layers(void*, WindowBase& base) {
    WaylandLayers& l = *static_cast<WaylandLayers*>(base.driver_state);
    for (auto& o : l.outputs) {
        if (base.redraw_all) mark_whole(*o);
        for (int i = 0; i < base.changed.count; ++i) {
            add_changed(o->damage, base.changed.part[i]);
            for (LayerBuffer& b : o->buffers) add_changed(b.lacking, base.changed.part[i]);
        }
    }
    base.changed = ChangedParts{};
    base.redraw_all = false;
    for (auto& o : l.outputs) commit_if_ready(*o);
}

void layers_palette_changed(void*, WindowBase& base) {
    WaylandLayers& l = *static_cast<WaylandLayers*>(base.driver_state);
    map_palette(base, l.format);
}
