#include "platform/drm/vt.h"

#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/drm/device.h"

namespace {

// The console's state to put back, and the switch flags, reachable from the handlers.
volatile sig_atomic_t vt_fd = -1;
int previous_kd_mode = KD_TEXT;
struct vt_mode previous_vt_mode = {};
bool vt_mode_taken = false;
volatile sig_atomic_t away = 0;
volatile sig_atomic_t returned = 0;

// Real-time signals: the ones the program already answers keep their meaning.
int release_signal() { return SIGRTMIN; }
int acquire_signal() { return SIGRTMIN + 1; }

void on_release(int) {
    const int saved_errno = errno;
    away = 1;
    drm_drop_master_now();
    if (vt_fd >= 0) ioctl(vt_fd, VT_RELDISP, 1);
    errno = saved_errno;
}

void on_acquire(int) {
    const int saved_errno = errno;
    if (vt_fd >= 0) ioctl(vt_fd, VT_RELDISP, VT_ACKACQ);
    away = 0;
    returned = 1;
    errno = saved_errno;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

bool take_virtual_console(int fd) {
    int kd = KD_TEXT;
    if (ioctl(fd, KDGETMODE, &kd) != 0) return false;
    previous_kd_mode = kd;
    vt_fd = fd;
    if (ioctl(fd, KDSETMODE, KD_GRAPHICS) != 0) {
        vt_fd = -1;
        return false;
    }
    // Switching consoles by our leave; a console that keeps its automatic switching still
    // shows the picture, only not across a switch.
    if (ioctl(fd, VT_GETMODE, &previous_vt_mode) == 0) {
        handle(release_signal(), on_release);
        handle(acquire_signal(), on_acquire);
        struct vt_mode mode = {};
        mode.mode = VT_PROCESS;
        mode.relsig = short(release_signal());
        mode.acqsig = short(acquire_signal());
        vt_mode_taken = ioctl(fd, VT_SETMODE, &mode) == 0;
    }
    return true;
}

void give_back_virtual_console_now() {
    const int fd = vt_fd;
    if (fd < 0) return;
    vt_fd = -1;
    const int saved_errno = errno;
    ioctl(fd, KDSETMODE, previous_kd_mode);
    if (vt_mode_taken) ioctl(fd, VT_SETMODE, &previous_vt_mode);
    errno = saved_errno;
}

bool vt_switched_away() { return away; }

bool take_vt_return() {
    if (!returned) return false;
    returned = 0;
    return true;
}
