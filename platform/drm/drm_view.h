#pragma once
// The picture on the Linux console, without a display server: the console's own scan-out
// through DRM (a dumb buffer, no GPU), at the largest whole factor centred on black. Keys
// come from the console as the terminal view takes them (raw); time, redirected input and
// the text screen are the console's it wraps. The console is given back — its framebuffer,
// mode and text mode — when the text screen is first used after the picture, at close, and by
// the host's restore at every other end (a signal, a crash).
#include <string>

#include "core/platform.h"
#include "platform/module_abi.h"

struct DrmView;

// The module's open and close (platform/display_module.h names them its entry points).
// Takes the device and the console and fills every entry of `platform`, returning the view's
// record; nullptr and a one-line message in `error` when it cannot (the device's group named
// when it was refused). It never declines.
void* open_drm_view(const DisplayRequest& request, const HostServices& host, Platform& platform, std::string& error,
                    bool& declined);
void close_drm_view(DrmView* view);
