// Two simulated days of the display cycle without a key, and ten million frames at delay 0,
// watched from outside the cycle after every frame: the display changes, the countdown cells
// as they stand in the frame buffer, the peak resident memory.
//
//   korvell_soak [--hours H] [--start HH:MM:SS] [--fast-frames N] [--screenshot FILE.png]
//
// Prints one "key: value" line per figure and ends with status 0 when every check held, 1
// when one failed (each failure is printed), 2 for a bad command line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "app/display_cycle.h"
#include "cli/options.h"
#include "core/failure.h"
#include "core/platform.h"
#include "files/png_file.h"
#include "text/font.h"
#include "text/number_format.h"

namespace {

constexpr int hundredths_per_day = 8640000;

// The console with nobody at it, or with a few keys typed before the first frame.
struct QuietConsole {
    std::deque<KeyEvent> keys;
};

Platform quiet_platform(QuietConsole& console) {
    Platform p;
    p.context = &console;
    // The clock is simulated: time of day and waits are never asked for.
    p.take_key = [](void* c, KeyEvent* k) {
        auto& q = static_cast<QuietConsole*>(c)->keys;
        if (q.empty()) return KeyResult::None;
        *k = q.front();
        q.pop_front();
        return KeyResult::Key;
    };
    complete_platform(p);
    return p;
}

// The peak resident memory of this program. Not getrusage: its ru_maxrss carries the peak
// of whatever process exec'd us (a Python script, say) over.
long peak_rss_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

// The character a 8x16 cell of the graphics screen shows in colour 15 on 0; 0 when it shows
// none of the countdown's characters (a painter drew over it).
char read_cell(const ScreenState& s, int row, int column) {
    const int x0 = (column - 1) * 8, y0 = (row - 1) * 16;
    static const char candidates[] = " 0123456789%";
    for (const char* c = candidates; *c; ++c) {
        const unsigned char* glyph = font_8x16[static_cast<unsigned char>(*c)];
        bool same = true;
        for (int y = 0; y < 16 && same; ++y)
            for (int x = 0; x < 8 && same; ++x) {
                const uint8_t want = (glyph[y] & (0x80 >> x)) ? 15 : 0;
                same = get_pixel(s, x0 + x, y0 + y) == want;
            }
        if (same) return *c;
    }
    return 0;
}

struct Failures {
    long count = 0;
    void add(const std::string& what) {
        if (++count <= 20) std::printf("FAIL: %s\n", what.c_str());
    }
};

std::string clock_text(long hundredths_of_run, int start) {
    const long t = (start + hundredths_of_run) % hundredths_per_day;
    char text[64];
    std::snprintf(text, sizeof text, "day %ld %02ld:%02ld:%02ld.%02ld",
                  (start + hundredths_of_run) / hundredths_per_day, t / 360000, t / 6000 % 60, t / 100 % 60, t % 100);
    return text;
}

// The countdown as it stands at row 30, columns 76-78, against the value the cycle showed.
// Returns false when a painter has drawn over the cells since.
bool check_countdown(const Machine& m, Failures& failures, float& largest, const std::string& when) {
    const DisplayState& d = m.display;
    const float shown = std::fabs(d.display_length - d.elapsed);
    if (!(shown <= 999.0f))
        failures.add(when + ": the countdown value " + std::to_string(shown) + " needs more than three digits");
    if (shown > largest) largest = shown;
    char cells[3];
    for (int i = 0; i < 3; ++i) {
        cells[i] = read_cell(m.screen, 30, 76 + i);
        if (cells[i] == 0) return false;
    }
    const std::string text(cells, 3);
    // The glyphs for the cells the cycle printed, and the cell after them untouched by it.
    const std::string want = format_field(PictureField{3, false, 0}, shown);
    bool right_aligned = text.find('%') == std::string::npos;
    for (int i = 1; i < 3; ++i)
        if (text[i - 1] != ' ' && text[i] == ' ') right_aligned = false;
    if (text != want || !right_aligned || text == "   ")
        failures.add(when + ": the countdown shows '" + text + "' for " + std::to_string(shown));
    return true;
}

struct SoakFigures {
    long frames = 0;
    long hundredths = 0;
    long changes = 0;
    long min_interval = 0, max_interval = 0;
    long frame_min = 0, frame_max = 0;
    long countdown_read = 0;
    float countdown_max = 0;
    long rss_start = 0, rss_warm = 0, rss_end = 0;
    double seconds = 0;
};

// Frames until `hours` of simulated time have passed at the default delay.
SoakFigures soak_days(int start, double hours, Failures& failures, const std::string& screenshot) {
    SoakFigures f;
    QuietConsole console;
    Platform platform = quiet_platform(console);
    auto m = make_machine(platform);
    m->clock.simulated = true;
    m->clock.hundredths = start;
    const auto began = std::chrono::steady_clock::now();
    start_display(*m);
    f.rss_start = peak_rss_kb();

    const long goal = long(std::llround(hours * 360000.0));
    long now = 0;  // hundredths since the start, across midnights
    long last_change = 0;
    int kind = int(m->display.kind);
    int previous = m->clock.hundredths;
    f.frame_min = 1L << 40;
    f.min_interval = 1L << 40;
    try {
        while (now < goal) {
            run_frame(*m);
            ++f.frames;
            const long step = (m->clock.hundredths - previous + hundredths_per_day) % hundredths_per_day;
            previous = m->clock.hundredths;
            now += step;
            f.frame_min = std::min(f.frame_min, step);
            f.frame_max = std::max(f.frame_max, step);
            const std::string when = clock_text(now, start);
            if (m->display.quit != 0) failures.add(when + ": the cycle ended without a key");
            const int k = int(m->display.kind);
            if (k != kind) {
                if (k != (kind + 1) % 4)
                    failures.add(when + ": display " + std::to_string(kind) + " went to " + std::to_string(k));
                // The change is made at the start of this frame, one step before `now`.
                const long at = now - step;
                const long interval = at - last_change;
                f.min_interval = std::min(f.min_interval, interval);
                f.max_interval = std::max(f.max_interval, interval);
                last_change = at;
                kind = k;
                ++f.changes;
            }
            if (now - last_change > 6000 + 2 * f.frame_max + 100)
                failures.add(when + ": no display change for " + std::to_string((now - last_change) / 100) + " s");
            if (check_countdown(*m, failures, f.countdown_max, when)) ++f.countdown_read;
            if (f.rss_warm == 0 && now >= 360000) f.rss_warm = peak_rss_kb();  // every kind has run
        }
    } catch (const ServiceFailure& e) {
        failures.add(clock_text(now, start) + ": " + e.message);
    }
    f.hundredths = now;
    f.rss_end = peak_rss_kb();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (f.rss_warm == 0) f.rss_warm = f.rss_end;
    if (!screenshot.empty()) {
        std::string error;
        if (!write_png(screenshot, m->screen, error)) failures.add(error);
    }
    return f;
}

// Delay 0 (two "+" typed before the first frame): the simulated clock stands still, so one
// display and the countdown at 60 for as many frames as asked.
SoakFigures soak_fast(int start, long frames, Failures& failures) {
    SoakFigures f;
    QuietConsole console;
    console.keys = {KeyEvent{'+', 0x4E}, KeyEvent{'+', 0x4E}};
    Platform platform = quiet_platform(console);
    auto m = make_machine(platform);
    m->clock.simulated = true;
    m->clock.hundredths = start;
    const auto began = std::chrono::steady_clock::now();
    start_display(*m);
    f.rss_start = peak_rss_kb();
    int still = -1;  // the clock after the two frames that still paused
    try {
        for (long i = 0; i < frames; ++i) {
            run_frame(*m);
            ++f.frames;
            if (i == 1) {
                still = m->clock.hundredths;
                if (m->display.delay != 0) failures.add("delay is not 0 after two '+'");
            }
            if (m->display.quit != 0 || m->display.kind != PatternKind::Lines) {
                failures.add("frame " + std::to_string(i + 1) + ": the cycle ended or the display changed");
                break;
            }
            if (check_countdown(*m, failures, f.countdown_max, "frame " + std::to_string(i + 1))) ++f.countdown_read;
            if (i == 1000000) f.rss_warm = peak_rss_kb();
        }
    } catch (const ServiceFailure& e) {
        failures.add(std::string("delay 0: ") + e.message);
    }
    if (frames > 2 && m->clock.hundredths != still) failures.add("the clock moved at delay 0");
    f.rss_end = peak_rss_kb();
    if (f.rss_warm == 0) f.rss_warm = f.rss_end;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return f;
}

// Memory is flat when the peak after warming up is where it ends.
void check_memory(const char* name, const SoakFigures& f, Failures& failures) {
    if (f.rss_end - f.rss_warm > 1024)
        failures.add(std::string(name) + ": peak resident memory grew from " + std::to_string(f.rss_warm) + " KB to " +
                     std::to_string(f.rss_end) + " KB");
}

}  // namespace

int main(int argc, char** argv) {
    double hours = 48;
    int start = 0;
    parse_time_of_day("23:59:00", start);
    long fast_frames = 10000000;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--hours" && has_value) {
            hours = std::atof(argv[++i]);
        } else if (arg == "--start" && has_value) {
            if (!parse_time_of_day(argv[++i], start)) return 2;
        } else if (arg == "--fast-frames" && has_value) {
            fast_frames = std::atol(argv[++i]);
        } else if (arg == "--screenshot" && has_value) {
            screenshot = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: korvell_soak [--hours H] [--start HH:MM:SS] [--fast-frames N] [--screenshot FILE.png]\n");
            return 2;
        }
    }

    Failures failures;
    const SoakFigures d = soak_days(start, hours, failures, screenshot);
    const long changes_expected = d.hundredths / (6000 + d.frame_max);
    if (d.changes < changes_expected) failures.add("only " + std::to_string(d.changes) + " display changes");
    // A display lasts its 60 s, plus at most the frame that finds it over.
    if (d.changes > 0 && (d.min_interval < 6000 || d.max_interval > 6000 + d.frame_max))
        failures.add("a display lasted from " + std::to_string(d.min_interval) + " to " +
                     std::to_string(d.max_interval) + " hundredths");
    if (d.countdown_read < d.frames * 9 / 10) failures.add("the countdown could be read in too few frames");
    check_memory("days", d, failures);
    std::printf("days.start: %s\n", clock_text(0, start).c_str());
    std::printf("days.frames: %ld\n", d.frames);
    std::printf("days.simulated_hours: %.4f\n", double(d.hundredths) / 360000.0);
    std::printf("days.hundredths_per_frame: %ld..%ld (mean %.3f)\n", d.frame_min, d.frame_max,
                double(d.hundredths) / double(d.frames));
    std::printf("days.display_changes: %ld\n", d.changes);
    if (d.changes > 0)
        std::printf("days.display_length_seen_s: %.2f..%.2f\n", double(d.min_interval) / 100,
                    double(d.max_interval) / 100);
    std::printf("days.countdown_max: %.4f\n", double(d.countdown_max));
    std::printf("days.countdown_read_in_frames: %ld (%.2f%%)\n", d.countdown_read,
                100.0 * double(d.countdown_read) / double(d.frames));
    std::printf("days.peak_rss_kb: start %ld, after 1 h %ld, end %ld\n", d.rss_start, d.rss_warm, d.rss_end);
    std::printf("days.wall_s: %.2f\n", d.seconds);

    if (fast_frames > 0) {
        const SoakFigures z = soak_fast(start, fast_frames, failures);
        if (z.countdown_read < z.frames * 9 / 10)
            failures.add("delay 0: the countdown could be read in too few frames");
        if (z.frames == fast_frames && z.countdown_max != 60) failures.add("delay 0: the countdown left 60");
        check_memory("delay 0", z, failures);
        std::printf("fast.frames: %ld\n", z.frames);
        std::printf("fast.countdown_max: %.4f\n", double(z.countdown_max));
        std::printf("fast.countdown_read_in_frames: %ld (%.2f%%)\n", z.countdown_read,
                    100.0 * double(z.countdown_read) / double(z.frames));
        std::printf("fast.peak_rss_kb: start %ld, after 1M frames %ld, end %ld\n", z.rss_start, z.rss_warm, z.rss_end);
        std::printf("fast.wall_s: %.2f (%.0f frames/s)\n", z.seconds, double(z.frames) / z.seconds);
    }
    std::printf("failures: %ld\n", failures.count);
    return failures.count == 0 ? 0 : 1;
}
