#include "platform/terminal_view/output_queue.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system.h"

namespace {

// How often the picture may be sent at most; the terminal's answers slow it further.
constexpr double present_interval = 1.0 / 30;
// A terminal that never answers CSI 5 n is paced by its output queue alone.
constexpr double first_report_timeout = 1.0;
}  // namespace

bool flush_queue(OutputQueue& q) {
    if (q.pending.empty()) return false;
    // A full queue does not empty within a frame of a fast cycle: ask it again later.
    if (q.full_at > 0 && monotonic_seconds() - q.full_at < 0.002) return false;
    q.full_at = 0;
    while (q.pending_pos < q.pending.size() && !q.broken) {
        ssize_t w = write(q.fd, q.pending.data() + q.pending_pos, q.pending.size() - q.pending_pos);
        if (w > 0) {
            q.pending_pos += size_t(w);
            q.bytes_sent += w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            q.full_at = monotonic_seconds();
            return false;  // the terminal is still busy: the next present waits
        } else {
            q.broken = true;  // hung up: nobody sees it any more
        }
    }
    q.pending.clear();
    q.pending_pos = 0;
    return true;
}

// At the way back, where output must not be cut off in the middle of a sequence if it can
// be helped.
bool drain_queue(OutputQueue& q, double seconds) {
    const double deadline = monotonic_seconds() + seconds;
    bool emptied = flush_queue(q);
    while (output_waiting(q)) {
        const double left = deadline - monotonic_seconds();
        if (left <= 0) break;
        struct pollfd p = {q.fd, POLLOUT, 0};
        poll(&p, 1, int(left * 1000) + 1);
        q.full_at = 0;
        emptied = flush_queue(q) || emptied;
    }
    q.pending.clear();
    q.pending_pos = 0;
    return emptied;
}

// Presents at most 30 times a second, and making pictures takes no more than a quarter
// of the processor's time.
double present_gap(const FlowControl& f) { return std::max(present_interval, 4 * f.render_cost); }

bool present_allowed(FlowControl& f, const OutputQueue& out, double now) {
    if (!out.pending.empty() || out.broken) return false;
    if (f.last_present >= 0 && now - f.last_present < present_gap(f)) return false;
    if (f.reports_outstanding > 0) {
        const double waited = now - f.report_sent;
        if (!f.reports_work && waited > first_report_timeout) {
            f.reports_off = true;  // it does not answer: the output queue alone paces
            f.reports_outstanding = 0;
        } else if (waited > f.answer_timeout) {
            // An answer lost on the way must not stop the picture for good.
            f.reports_outstanding = 0;
            ++f.answers_lost;
        } else {
            return false;
        }
    }
    return true;
}

double flow_wait(const FlowControl& f, bool picture_waiting, double seconds, double now) {
    if (picture_waiting && f.reports_outstanding == 0 && f.last_present >= 0)
        seconds = std::min(seconds, f.last_present + present_gap(f) - now);
    if (f.reports_outstanding > 0 && !f.reports_work)
        seconds = std::min(seconds, f.report_sent + first_report_timeout - now);
    return seconds;
}

bool take_status_reports(FlowControl& f, long status_reports) {
    const long fresh = status_reports - f.reports_counted;
    if (fresh <= 0) return false;
    f.reports_counted = status_reports;
    f.reports_work = true;
    f.reports_outstanding = std::max(0, f.reports_outstanding - int(fresh));
    return f.reports_outstanding == 0;
}
