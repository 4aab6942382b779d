#include "platform/drm/device.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// What to put back, reachable from a signal handler (which can be handed nothing): the
// descriptor, the CRTC and its connector, and the CRTC's previous state. `armed` says the
// CRTC is ours and not yet given back.
struct GiveBack {
    int fd = -1;
    uint32_t crtc = 0;
    uint32_t connector = 0;
    uint32_t fb = 0;
    uint32_t x = 0, y = 0;
    bool mode_valid = false;
    drmModeModeInfo mode = {};
};
GiveBack give_back;
volatile sig_atomic_t give_back_armed = 0;

// The connector's preferred mode, else its first (the drivers list the best first).
bool pick_mode(const drmModeConnector& c, drmModeModeInfo& mode) {
    if (c.count_modes <= 0) return false;
    mode = c.modes[0];
    for (int i = 0; i < c.count_modes; ++i)
        if (c.modes[i].type & DRM_MODE_TYPE_PREFERRED) {
            mode = c.modes[i];
            break;
        }
    return true;
}

// A CRTC the connector can be driven by: the one its encoder drives now (the console's),
// else the first any of its encoders can take.
uint32_t pick_crtc(int fd, const drmModeRes& res, const drmModeConnector& c) {
    if (drmModeEncoder* e = c.encoder_id ? drmModeGetEncoder(fd, c.encoder_id) : nullptr) {
        const uint32_t crtc = e->crtc_id;
        drmModeFreeEncoder(e);
        if (crtc) return crtc;
    }
    for (int i = 0; i < c.count_encoders; ++i) {
        drmModeEncoder* e = drmModeGetEncoder(fd, c.encoders[i]);
        if (!e) continue;
        const uint32_t possible = e->possible_crtcs;
        drmModeFreeEncoder(e);
        for (int k = 0; k < res.count_crtcs && k < 32; ++k)
            if (possible & (1u << k)) return res.crtcs[k];
    }
    return 0;
}

// The first connected connector of the device on `fd`, its mode and CRTC; false when none.
bool find_output(DrmDevice& d) {
    drmModeRes* res = drmModeGetResources(d.fd);
    if (!res) return false;
    bool found = false;
    for (int i = 0; i < res->count_connectors && !found; ++i) {
        drmModeConnector* c = drmModeGetConnector(d.fd, res->connectors[i]);
        if (!c) continue;
        if (c->connection == DRM_MODE_CONNECTED && pick_mode(*c, d.mode)) {
            d.crtc = pick_crtc(d.fd, *res, *c);
            d.connector = c->connector_id;
            found = d.crtc != 0;
        }
        drmModeFreeConnector(c);
    }
    drmModeFreeResources(res);
    return found;
}

// The device file itself; `denied` when the user may not open it.
bool open_device_file(DrmDevice& d, const std::string& path, std::string& error, bool& denied) {
    d.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (d.fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        denied = errno == EACCES || errno == EPERM;
        return false;
    }
    d.path = path;
    return true;
}

bool open_path(DrmDevice& d, const std::string& path, std::string& error, bool& denied) {
    if (!open_device_file(d, path, error, denied)) return false;
    uint64_t dumb = 0;
    if (drmGetCap(d.fd, DRM_CAP_DUMB_BUFFER, &dumb) == 0 && dumb && find_output(d)) return true;
    error = path + " has no connected display";
    close(d.fd);
    d.fd = -1;
    return false;
}

bool make_buffer(DrmDevice& d, std::string& error) {
    drm_mode_create_dumb create = {};
    create.width = d.mode.hdisplay;
    create.height = d.mode.vdisplay;
    create.bpp = 32;
    if (drmIoctl(d.fd, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) {
        error = d.path + ": cannot make a buffer: " + std::strerror(errno);
        return false;
    }
    d.handle = create.handle;
    d.size = create.size;
    if (drmModeAddFB(d.fd, create.width, create.height, 24, 32, create.pitch, create.handle, &d.fb) != 0) {
        error = d.path + ": cannot make a framebuffer: " + std::strerror(errno);
        return false;
    }
    drm_mode_map_dumb map = {};
    map.handle = create.handle;
    if (drmIoctl(d.fd, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) {
        error = d.path + ": cannot map the buffer: " + std::strerror(errno);
        return false;
    }
    void* p = mmap(nullptr, size_t(create.size), PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, off_t(map.offset));
    if (p == MAP_FAILED) {
        error = d.path + ": cannot map the buffer: " + std::strerror(errno);
        return false;
    }
    d.buffer = ScanBuffer{static_cast<uint8_t*>(p), int(create.pitch), int(create.width), int(create.height)};
    return true;
}

// The framebuffer device: only 32-bit pixels of 8-bit channels are drawn.
bool open_fbdev(DrmDevice& d, const std::string& path, std::string& error, bool& denied) {
    if (!open_device_file(d, path, error, denied)) return false;
    d.fbdev = true;
    fb_var_screeninfo var = {};
    fb_fix_screeninfo fix = {};
    if (ioctl(d.fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(d.fd, FBIOGET_FSCREENINFO, &fix) != 0 ||
        fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR || var.bits_per_pixel != 32 ||
        var.red.length != 8 || var.green.length != 8 || var.blue.length != 8) {
        error = path + " has no 32-bit pixels to draw";
        return false;
    }
    void* p = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, 0);
    if (p == MAP_FAILED) {
        error = path + ": cannot map the framebuffer: " + std::strerror(errno);
        return false;
    }
    d.mapped = p;
    d.size = fix.smem_len;
    const size_t start = size_t(var.yoffset) * fix.line_length + size_t(var.xoffset) * 4;
    if (start + size_t(var.yres) * fix.line_length > fix.smem_len) {
        error = path + " shows more than its memory holds";
        return false;
    }
    d.buffer = ScanBuffer{static_cast<uint8_t*>(p) + start, int(fix.line_length), int(var.xres), int(var.yres)};
    d.shift[0] = int(var.red.offset);
    d.shift[1] = int(var.green.offset);
    d.shift[2] = int(var.blue.offset);
    return true;
}

// The CRTC's state before we take it, for drm_give_back_now.
void keep_previous(const DrmDevice& d) {
    GiveBack g;
    g.fd = d.fd;
    g.crtc = d.crtc;
    g.connector = d.connector;
    if (drmModeCrtc* c = drmModeGetCrtc(d.fd, d.crtc)) {
        g.fb = c->buffer_id;
        g.x = c->x;
        g.y = c->y;
        g.mode_valid = c->mode_valid;
        g.mode = c->mode;
        drmModeFreeCrtc(c);
    }
    give_back_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    give_back = g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

bool open_drm_device(DrmDevice& d, std::string& error, bool& denied) {
    denied = false;
    const char* chosen = std::getenv("KORVELL_DRM_DEVICE");
    bool opened = false;
    if (chosen && *chosen) {
        opened = open_path(d, chosen, error, denied);
    } else {
        error = "no DRM device in /dev/dri, and no /dev/fb0";
        bool any = false;
        for (int i = 0; i < 16 && !opened; ++i) {
            const std::string path = "/dev/dri/card" + std::to_string(i);
            if (access(path.c_str(), F_OK) != 0) continue;
            any = true;
            std::string e;
            bool no_permission = false;
            opened = open_path(d, path, e, no_permission);
            // The first card's reason is the one to hear, a refusal above all.
            if (!opened && (i == 0 || no_permission) && !denied) error = e, denied = no_permission;
        }
        if (!any && access("/dev/fb0", F_OK) == 0) {
            if (open_fbdev(d, "/dev/fb0", error, denied)) return true;
            close_drm_device(d);
            return false;
        }
    }
    if (!opened) return false;
    if (!make_buffer(d, error)) {
        close_drm_device(d);
        return false;
    }
    keep_previous(d);
    return true;
}

bool show_drm_buffer(DrmDevice& d) {
    if (d.fbdev) return true;
    uint32_t connector = d.connector;
    if (drmModeSetCrtc(d.fd, d.crtc, d.fb, 0, 0, &connector, 1, &d.mode) != 0) return false;
    give_back_armed = 1;
    return true;
}

void flush_drm_buffer(DrmDevice& d, const Rect& r) {
    if (d.fbdev || !d.dirty_needed || rect_empty(r)) return;
    drmModeClip clip = {uint16_t(r.x0), uint16_t(r.y0), uint16_t(r.x1 + 1), uint16_t(r.y1 + 1)};
    if (drmModeDirtyFB(d.fd, d.fb, &clip, 1) != 0 && (errno == ENOSYS || errno == EOPNOTSUPP)) d.dirty_needed = false;
}

void close_drm_device(DrmDevice& d) {
    if (d.fd < 0) return;
    if (d.fbdev) {
        if (d.mapped) munmap(d.mapped, size_t(d.size));
        close(d.fd);
        d = DrmDevice{};
        return;
    }
    drm_give_back_now();
    if (d.buffer.pixels) munmap(d.buffer.pixels, size_t(d.size));
    if (d.fb) drmModeRmFB(d.fd, d.fb);
    if (d.handle) {
        drm_mode_destroy_dumb destroy = {};
        destroy.handle = d.handle;
        drmIoctl(d.fd, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    give_back.fd = -1;
    close(d.fd);
    d = DrmDevice{};
}

void drm_give_back_now() {
    if (!give_back_armed) return;
    give_back_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    GiveBack& g = give_back;
    if (g.fd < 0) return;
    uint32_t connector = g.connector;
    // A CRTC that showed nothing before is switched off: the picture must not stay.
    if (g.fb && g.mode_valid)
        drmModeSetCrtc(g.fd, g.crtc, g.fb, g.x, g.y, &connector, 1, &g.mode);
    else
        drmModeSetCrtc(g.fd, g.crtc, 0, 0, 0, nullptr, 0, nullptr);
}

void drm_drop_master_now() {
    give_back_armed = 0;
    if (give_back.fd >= 0) drmDropMaster(give_back.fd);
}

bool drm_take_master(DrmDevice& d) { return d.fbdev || drmSetMaster(d.fd) == 0 || drmIsMaster(d.fd); }
