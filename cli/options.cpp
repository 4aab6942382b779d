#include "cli/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/record_format.h"
#include "files/safe_output.h"

namespace {

bool parse_digits(std::string_view s, size_t count, int& value) {
    if (s.size() != count) return false;
    value = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

enum class Number { Ok, NotANumber, TooLarge };

// A whole number 1..max, digits only.
Number parse_positive(const std::string& s, long max, long& value) {
    if (s.empty()) return Number::NotANumber;
    value = 0;
    bool too_large = false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return Number::NotANumber;
        if (value > (max - (c - '0')) / 10) too_large = true;
        if (!too_large) value = value * 10 + (c - '0');
    }
    if (too_large) return Number::TooLarge;
    return value >= 1 ? Number::Ok : Number::NotANumber;
}

// Whole numbers of up to 256 bits, as many as the exact comparisons below need: a decimal of
// 32 digits times the powers of two that put it beside a double's neighbours.
struct Wide {
    uint32_t limb[8] = {};  // least significant first
};

void multiply_add(Wide& w, uint32_t by, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t& l : w.limb) {
        carry += uint64_t(l) * by;
        l = uint32_t(carry);
        carry >>= 32;
    }
}

void times_two_to(Wide& w, int power) {
    for (; power >= 16; power -= 16) multiply_add(w, 1u << 16, 0);
    multiply_add(w, 1u << power, 0);
}

int compare(const Wide& a, const Wide& b) {
    for (int i = 7; i >= 0; --i)
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

uint64_t bits_of(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// A positive double below 2 as mantissa * 2^exponent, the mantissa of 53 bits.
void split(double d, uint64_t& mantissa, int& exponent) {
    const uint64_t bits = bits_of(d);
    mantissa = (bits & ((uint64_t(1) << 52) - 1)) | uint64_t(1) << 52;
    exponent = int(bits >> 52) - 1075;
}

// Where the decimal digits / 10^places lies against the midpoint of the doubles `low` and
// `high` (positive, below 2, neighbours): -1 below it, 0 on it, 1 above.
int against_midpoint(const std::string& digits, int places, double low, double high) {
    uint64_t ml, mh;
    int el, eh;
    split(low, ml, el);
    split(high, mh, eh);
    const int e = std::min(el, eh);
    // 2 * value * 10^places * 2^-e against (low + high) * 10^places * 2^-e, both whole.
    Wide left, right;
    for (char c : digits) multiply_add(left, 10, uint32_t(c - '0'));
    times_two_to(left, 1 - e);
    const uint64_t sum = (ml << (el - e)) + (mh << (eh - e));
    right.limb[0] = uint32_t(sum);
    right.limb[1] = uint32_t(sum >> 32);
    for (int i = 0; i < places; ++i) multiply_add(right, 10, 0);
    return compare(left, right);
}

// The double nearest to digits / 10^places (ties to even), as strtod gives it, for values
// below 2 of at most 32 digits: a first guess from the leading digits, then moved to the
// neighbour the value is nearer to until it is the nearest.
double nearest_double(const std::string& digits, int places) {
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    uint64_t lead = 0;
    int lead_places = places;
    for (size_t i = first; i < digits.size(); ++i) {
        if (i - first < 19)
            lead = lead * 10 + uint64_t(digits[i] - '0');
        else
            --lead_places;
    }
    double scale = 1;
    for (int i = 0; i < lead_places; ++i) scale *= 10;
    double d = double(lead) / scale;
    for (;;) {
        const double below = std::nextafter(d, 0.0);
        const int b = against_midpoint(digits, places, below, d);
        if (b < 0 || (b == 0 && (bits_of(d) & 1))) {
            d = below;
            continue;
        }
        const double above = std::nextafter(d, 2.0);
        const int a = against_midpoint(digits, places, d, above);
        if (a > 0 || (a == 0 && (bits_of(d) & 1))) {
            d = above;
            continue;
        }
        return d;
    }
}

// A decimal number from 0 to 1 (digits, at most one point), in thousandths rounded to nearest
// from the nearest double, as strtod and lround take it: the pauses a run asked for stay the
// ones it gets. Exact without strtod, whose long double arithmetic the page would carry.
bool parse_seconds_up_to_one(const std::string& s, long& thousandths) {
    std::string digits;  // all of them, the point left out
    size_t point = 0, places = 0;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
            places += point;
        } else if (c == '.') {
            ++point;
        } else {
            return false;
        }
    }
    if (digits.empty() || point > 1 || digits.size() > 32) return false;
    // 2 or more before the point is more than 1 whatever follows; below 2 the nearest double
    // decides.
    const size_t whole = digits.size() - places;
    for (size_t i = 0; i < whole; ++i)
        if (digits[i] != '0' && !(digits[i] == '1' && i + 1 == whole)) return false;
    const double v = nearest_double(digits, int(places));
    if (!(v >= 0 && v <= 1)) return false;
    thousandths = std::lround(v * 1000);
    return true;
}

bool parse_window_id(const std::string& s, unsigned long& id) {
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);  // hex with 0x, or decimal
    if (errno != 0 || *end != '\0' || s[0] == '-' || s[0] == '+' || v == 0 || v > 0xFFFFFFFFull) return false;
    id = static_cast<unsigned long>(v);
    return true;
}

// Whether a file can be created in the folder: by creating one and taking it away again.
bool folder_takes_files(const std::string& dir) {
    std::string probe = dir + "/.korvell-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace

bool parse_time_of_day(const std::string& text, int& hundredths) {
    std::string_view s = text;
    int h, m, sec, cc = 0;
    if (s.size() != 8 && s.size() != 11) return false;
    if (s[2] != ':' || s[5] != ':') return false;
    if (!parse_digits(s.substr(0, 2), 2, h) || !parse_digits(s.substr(3, 2), 2, m) ||
        !parse_digits(s.substr(6, 2), 2, sec))
        return false;
    if (s.size() == 11 && (s[8] != '.' || !parse_digits(s.substr(9, 2), 2, cc))) return false;
    if (h > 23 || m > 59 || sec > 59) return false;
    hundredths = ((h * 60 + m) * 60 + sec) * 100 + cc;
    return true;
}

const char* usage_text() {
    return "usage: korvell [OPTION]...\n"
           "  --headless                  no window; keys from the terminal or a pipe\n"
           "  --terminal[=METHOD]         the picture inside the terminal: kitty, sixel, iterm2\n"
           "                              or blocks; by itself the first the terminal has\n"
           "  --console                   the picture on the Linux console, without X\n"
           "  --start-time HH:MM:SS[.cc]  a simulated clock: the same run every time\n"
           "  --seed-time HH:MM:SS[.cc]   the real clock, started at that time of day\n"
           "  --frames N                  end after frame N\n"
           "  --screenshot FILE.png       at the end, save the last picture\n"
           "  --record FILE.gif|.webp     record the run as an animated GIF or lossless WebP\n"
           "  --scale N                   window scale factor, 1 to 16\n"
           "  --fullscreen                full screen, the picture centred on black\n"
           "  --root                      draw into the screensaver's or root window\n"
           "  --window-id ID              draw into the given X window\n"
           "  --screenshot-dir DIR        where PrtSc saves pictures\n"
           "  --window                    a window of its own (the default; undoes --root)\n"
           "  --display NAME              the X display to use, instead of $DISPLAY\n"
           "  --fps                       show the frames per second top right\n"
           "  --wallpaper                 the picture under every window (Wayland layer shell)\n"
           "  --overlay                   above every window until a key or the pointer moves\n"
           "  --pause SECONDS             the pause between frames, 0 to 1, as + and - set it\n"
           "  --display-length SECONDS    each display's length, 5 to 125 (locked), as L and S\n"
           "  --size N                    the objects' size, 1 to 100, as I and D set it\n"
           "  -h, --help, --version       this text; the version\n"
           "More in the manual: man korvell\n";
}

const char* try_help_text() { return "Try 'korvell --help' for more information.\n"; }

bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    return parse_options(std::vector<std::string>(argv, argv + argc), o, error);
}

bool parse_options(const std::vector<std::string>& argv, Options& o, std::string& error) {
    const int argc = int(argv.size());
    // The values the three keyboard settings start at, in the steps their keys take.
    long pause_steps = 2, length_steps = 12, size = 24;  // 0.1 s in twentieths, 60 s in fives
    bool own_window = false;                             // --window given
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_inline_value = true;
            }
        } else if (arg == "-root" || arg == "-window-id" || arg == "-window" || arg == "-display" || arg == "-fps" ||
                   arg == "-h") {
            arg = arg == "-h" ? "--help" : "-" + arg;  // the single-dash forms every screensaver hack takes
        }
        auto take_value = [&](const char* name) {
            if (has_inline_value) return true;
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // A file the run will write: refused now, before anything changes, when it cannot be.
        // The check makes a file of its own beside it, never the name itself, which another
        // run may be writing or have just put in place.
        auto take_output_path = [&](const char* name, const char* what, std::string& into) {
            if (!take_value(name)) return false;
            std::string why;
            const bool nul = value.find('\0') != std::string::npos;
            if (value.empty() || nul || !check_output(value, why)) {
                error = std::string("cannot write the ") + what + " '" + value + "': it " +
                        (value.empty() ? "has no name"
                         : nul         ? "holds a NUL byte"
                                       : why);
                return false;
            }
            into = value;
            return true;
        };
        auto no_value = [&](const char* name) {
            if (!has_inline_value) return true;
            error = std::string(name) + " takes no value";
            return false;
        };
        if (arg == "--headless") {
            if (!no_value("--headless")) return false;
            o.headless = true;
        } else if (arg == "--help") {
            if (!no_value("--help")) return false;
            o.help = true;
        } else if (arg == "--version") {
            if (!no_value("--version")) return false;
            o.version = true;
        } else if (arg == "--fullscreen") {
            if (!no_value("--fullscreen")) return false;
            o.window.fullscreen = true;
        } else if (arg == "--root") {
            if (!no_value("--root")) return false;
            o.window.root = true;
        } else if (arg == "--window") {
            // A hack's way to ask for a window of its own: the later of it and --root wins.
            if (!no_value("--window")) return false;
            o.window.root = false;
            own_window = true;
        } else if (arg == "--display") {
            if (!take_value("--display")) return false;
            if (value.empty() || value.find('\0') != std::string::npos) {
                error = "--display wants the name of an X display (such as :0), not '" + value + "'";
                return false;
            }
            o.display = value;
        } else if (arg == "--fps") {
            if (!no_value("--fps")) return false;
            o.fps = true;
        } else if (arg == "--wallpaper" || arg == "--overlay") {
            if (!no_value(arg == "--wallpaper" ? "--wallpaper" : "--overlay")) return false;
            const DesktopLayer layer = arg == "--wallpaper" ? DesktopLayer::Wallpaper : DesktopLayer::Overlay;
            if (o.window.layer != DesktopLayer::None && o.window.layer != layer) {
                error = "--wallpaper and --overlay cannot be used together";
                return false;
            }
            o.window.layer = layer;
        } else if (arg == "--start-time") {
            if (!take_value("--start-time")) return false;
            if (!parse_time_of_day(value, o.start_hundredths)) {
                error = "--start-time wants a time of day HH:MM:SS or HH:MM:SS.cc, not '" + value + "'";
                return false;
            }
            o.simulated_clock = true;
        } else if (arg == "--seed-time") {
            // The run that started at that time of day, in real time from there: a run one
            // can name and share, where --start-time's never waits.
            if (!take_value("--seed-time")) return false;
            if (!parse_time_of_day(value, o.seed_hundredths)) {
                error = "--seed-time wants a time of day HH:MM:SS or HH:MM:SS.cc, not '" + value + "'";
                return false;
            }
        } else if (arg == "--frames") {
            if (!take_value("--frames")) return false;
            const Number n = parse_positive(value, LONG_MAX / 2, o.frames);
            if (n != Number::Ok) {
                error = n == Number::TooLarge ? "--frames " + value + " is too large"
                                              : "--frames wants a positive whole number, not '" + value + "'";
                return false;
            }
        } else if (arg == "--scale") {
            if (!take_value("--scale")) return false;
            long scale;
            const Number n = parse_positive(value, 16, scale);
            if (n != Number::Ok) {
                error = n == Number::TooLarge ? "--scale " + value + " is too large (at most 16)"
                                              : "--scale wants a whole number from 1 to 16, not '" + value + "'";
                return false;
            }
            o.window.scale = int(scale);
        } else if (arg == "--window-id") {
            if (!take_value("--window-id")) return false;
            if (!parse_window_id(value, o.window.window_id)) {
                error = "--window-id wants an X window id (decimal or 0x hex), not '" + value + "'";
                return false;
            }
            o.window.has_window_id = true;
        } else if (arg == "--screenshot") {
            if (!take_output_path("--screenshot", "screenshot", o.screenshot)) return false;
        } else if (arg == "--record") {
            if (!take_output_path("--record", "recording", o.record)) return false;
        } else if (arg == "--terminal") {
            o.terminal = true;
            if (!has_inline_value) {
                o.terminal_method = TerminalMethod::Auto;
            } else if (value == "kitty") {
                o.terminal_method = TerminalMethod::Kitty;
            } else if (value == "sixel") {
                o.terminal_method = TerminalMethod::Sixel;
            } else if (value == "iterm2") {
                o.terminal_method = TerminalMethod::Iterm2;
            } else if (value == "blocks") {
                o.terminal_method = TerminalMethod::Blocks;
            } else {
                error = "--terminal wants kitty, sixel, iterm2 or blocks, not '" + value + "'";
                return false;
            }
        } else if (arg == "--console") {
            if (!no_value("--console")) return false;
            o.console = true;
        } else if (arg == "--screenshot-dir") {
            if (!take_value("--screenshot-dir")) return false;
            struct stat st;
            if (value.empty() || value.find('\0') != std::string::npos || stat(value.c_str(), &st) != 0 ||
                !S_ISDIR(st.st_mode) || !folder_takes_files(value)) {
                error = "--screenshot-dir wants a writable folder, not '" + value + "'";
                return false;
            }
            o.window.screenshot_dir = value;
        } else if (arg == "--pause") {
            // Taken to the nearest of the pauses + and - step through: a settings slider
            // gives values in between.
            long thousandths;
            if (!take_value("--pause")) return false;
            if (!parse_seconds_up_to_one(value, thousandths)) {
                error = "--pause wants seconds from 0 to 1 (such as 0.25), not '" + value + "'";
                return false;
            }
            pause_steps = (thousandths + 25) / 50;
        } else if (arg == "--display-length") {
            if (!take_value("--display-length")) return false;
            long seconds;
            if (parse_positive(value, 125, seconds) != Number::Ok || seconds < 5) {
                error = "--display-length wants whole seconds from 5 to 125, not '" + value + "'";
                return false;
            }
            length_steps = (seconds + 2) / 5;  // the nearest length L and S reach
        } else if (arg == "--size") {
            if (!take_value("--size")) return false;
            if (parse_positive(value, 100, size) != Number::Ok) {
                error = "--size wants a whole number from 1 to 100, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    if (o.window.layer != DesktopLayer::None) {
        // The compositor's layers are a display of their own, sized by the compositor.
        const char* other = o.window.root            ? "--root"
                            : o.window.has_window_id ? "--window-id"
                            : o.headless             ? "--headless"
                            : o.terminal             ? "--terminal"
                            : o.window.fullscreen    ? "--fullscreen"
                            : o.window.scale         ? "--scale"
                            : o.console              ? "--console"
                                                     : nullptr;
        if (other) {
            error = std::string(o.window.layer == DesktopLayer::Wallpaper ? "--wallpaper" : "--overlay") +
                    " cannot be used together with " + other;
            return false;
        }
    }
    // The screensaver's settings preview adds --window-id to the line that has --root: the
    // window it names is the one to draw into.
    if (o.window.has_window_id) o.window.root = false;
    // A window to draw into and no window at all: one of them is a mistake.
    if (o.headless && (o.window.root || o.window.has_window_id || own_window)) {
        error = std::string("--headless cannot be used together with ") + (o.window.has_window_id ? "--window-id"
                                                                           : o.window.root        ? "--root"
                                                                                                  : "--window");
        return false;
    }
    if (o.terminal && own_window) {
        error = "--terminal cannot be used together with --window";
        return false;
    }
    if (o.terminal && (o.headless || o.window.root || o.window.has_window_id)) {
        error = std::string("--terminal cannot be used together with ") + (o.headless      ? "--headless"
                                                                           : o.window.root ? "--root"
                                                                                           : "--window-id");
        return false;
    }
    if (o.console && (o.headless || o.terminal || o.window.root || o.window.has_window_id || own_window)) {
        error = std::string("--console cannot be used together with ") + (o.headless      ? "--headless"
                                                                          : o.terminal    ? "--terminal"
                                                                          : o.window.root ? "--root"
                                                                          : own_window    ? "--window"
                                                                                          : "--window-id");
        return false;
    }
    if (o.simulated_clock && o.seed_hundredths >= 0) {
        error = "--seed-time cannot be used together with --start-time";
        return false;
    }
    // One file cannot hold both: the recording would be written over the picture or into it.
    if (!o.screenshot.empty() && !o.record.empty() && resolved_path(o.screenshot) == resolved_path(o.record)) {
        error = "--screenshot and --record name the same file '" + o.record + "'";
        return false;
    }
    if (!o.record.empty() && record_format_of(o.record) == RecordFormat::Unknown) {
        error = "--record writes FILE.gif or FILE.webp, not '" + o.record + "'";
        return false;
    }
    o.start_keys.assign(size_t(std::labs(pause_steps - 2)), pause_steps < 2 ? '+' : '-');
    o.start_keys.append(size_t(std::labs(length_steps - 12)), length_steps > 12 ? 'L' : 'S');
    o.start_keys.append(size_t(std::labs(size - 24)), size > 24 ? 'I' : 'D');
    return true;
}
