#pragma once
// Output to the terminal, and its pacing. The terminal is written without blocking: what it
// does not take yet waits in the queue, and no picture is made while anything waits, so a
// slow terminal gets fewer pictures rather than older ones. Where the terminal answers
// CSI 5 n, a present also waits for the answer to the question sent after the last one.
#include <cstddef>
#include <string>

struct OutputQueue {
    int fd = 1;  // a non-blocking description of the terminal of our own, or standard output
    bool own_fd = false;
    std::string pending;  // not yet taken by the terminal
    size_t pending_pos = 0;
    bool broken = false;
    double full_at = 0;  // when a write last found the queue full
    long long bytes_sent = 0;
};

// Writes what the terminal takes now. true when the queue was emptied by this call
// (written, or dropped on a terminal that hung up).
bool flush_queue(OutputQueue& out);
// Output waiting, for at most `seconds`; then the queue is empty. true when one of its
// flushes emptied it.
bool drain_queue(OutputQueue& out, double seconds);
// Output waiting that a write could still take.
inline bool output_waiting(const OutputQueue& out) { return !out.pending.empty() && !out.broken; }

struct FlowControl {
    double last_present = -1;
    bool reports_work = false;  // the terminal answers CSI 5 n
    bool reports_off = false;
    int reports_outstanding = 0;
    double report_sent = 0;
    long reports_counted = 0;  // of the replies' status reports
    double render_cost = 0;    // seconds per picture made, smoothed
    // Through tmux's passthrough an answer that does not come means the picture before it was
    // dropped (tmux drops what it passes on while its output to the terminal is backed up):
    // given up on sooner, and counted, so that the picture is sent again.
    double answer_timeout = 5.0;
    long answers_lost = 0;
};

// The time from one present to the next at the least.
double present_gap(const FlowControl& flow);
// Whether a present may go now; gives up on answers that are overdue.
bool present_allowed(FlowControl& flow, const OutputQueue& out, double now);
// `seconds` shortened to when a present or an overdue answer is due.
double flow_wait(const FlowControl& flow, bool picture_waiting, double seconds, double now);
// Takes the status reports counted so far (`status_reports` in all); true when this
// answered the last question outstanding.
bool take_status_reports(FlowControl& flow, long status_reports);
