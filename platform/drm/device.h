#pragma once
// The DRM device the console's picture is shown on: the first card with a connected
// connector (or KORVELL_DRM_DEVICE), that connector's preferred mode on a CRTC it can drive,
// and one dumb buffer in it, mapped. Where there is no DRM device at all, the console's
// framebuffer device /dev/fb0 in the mode it has, its memory drawn into directly (the
// console draws nothing while it is in graphics mode, and all of it again after). What the CRTC showed before (the
// console's own framebuffer and mode) is kept where a signal handler can reach it, so that every end of the program (a
// crash too) can put it back: drm_give_back_now.
#include <cstdint>
#include <string>

#include <xf86drmMode.h>

#include "platform/drm/scan_picture.h"

struct DrmDevice {
    int fd = -1;
    std::string path;
    uint32_t connector = 0;
    uint32_t crtc = 0;
    drmModeModeInfo mode = {};
    uint32_t handle = 0;  // the dumb buffer's
    uint32_t fb = 0;
    uint64_t size = 0;
    ScanBuffer buffer;
    int shift[3] = {16, 8, 0};  // the pixels' red, green and blue
    bool fbdev = false;         // /dev/fb0: no CRTC, no master, nothing to give back
    void* mapped = nullptr;
    bool dirty_needed = true;  // the driver wants drmModeDirtyFB after a change (until it says no)
};

// Opens the device and makes the buffer (what it holds is undefined); nothing is shown yet.
// false with a one-line message in `error`, and `denied` set when a device was there but
// could not be opened for want of permission.
bool open_drm_device(DrmDevice& d, std::string& error, bool& denied);
// Shows the buffer on the CRTC (again, after a VT switch); false when the device refused.
bool show_drm_buffer(DrmDevice& d);
// Tells a driver that copies the buffer out (virtual and USB displays) what changed.
void flush_drm_buffer(DrmDevice& d, const Rect& r);
// The CRTC given back as it was, then the buffer and the device let go.
void close_drm_device(DrmDevice& d);

// Async-signal-safe: the CRTC's previous framebuffer and mode set again, once; a later call
// does nothing until show_drm_buffer takes the CRTC again.
void drm_give_back_now();
// Async-signal-safe: DRM master dropped and taken again, for a VT switch.
void drm_drop_master_now();
bool drm_take_master(DrmDevice& d);
