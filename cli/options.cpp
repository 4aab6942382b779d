#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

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

RunSettings run_settings(const Options& o) {
    RunSettings s;
    s.simulated_clock = o.simulated_clock;
    s.start_hundredths = o.start_hundredths;
    s.seed_hundredths = o.seed_hundredths;
    s.frames = o.frames;
    s.start_keys = o.start_keys;
    return s;
}

const char* try_help_text() { return "Try 'korvell --help' for more information.\n"; }

namespace {

// One command line being read: the options, the first message, and what the keyboard
// settings and --window leave for the rules across options.
struct Parsing {
    Options& o;
    std::string& error;
    // The values the three keyboard settings start at, in the steps their keys take.
    long pause_steps = 2, length_steps = 12, size = 24;  // 0.1 s in twentieths, 60 s in fives
    bool own_window = false;                             // --window given
    OutputChecks& checks;
    int at = 0;      // the argument being read (its value, once taken)
    int option = 0;  // where the option being read began
};

bool refuse(Parsing& p, std::string message) {
    p.error = std::move(message);
    return false;
}

// A file the run will write, or the folder of its screenshots: checked by check_outputs, in
// the place the command line gives it.
bool take_output(Parsing& p, OutputKind kind, const std::string& value, std::string& into) {
    p.checks.outputs.push_back(OutputCheck{kind, p.option, value});
    into = value;
    return true;
}

bool take_time(Parsing& p, const char* name, const std::string& value, int& hundredths) {
    if (parse_time_of_day(value, hundredths)) return true;
    return refuse(p, std::string(name) + " wants a time of day HH:MM:SS or HH:MM:SS.cc, not '" + value + "'");
}

bool take_frames(Parsing& p, const std::string& value) {
    const Number n = parse_positive(value, LONG_MAX / 2, p.o.frames);
    if (n == Number::Ok) return true;
    return refuse(p, n == Number::TooLarge ? "--frames " + value + " is too large"
                                           : "--frames wants a positive whole number, not '" + value + "'");
}

bool take_scale(Parsing& p, const std::string& value) {
    long scale;
    const Number n = parse_positive(value, 16, scale);
    if (n != Number::Ok)
        return refuse(p, n == Number::TooLarge ? "--scale " + value + " is too large (at most 16)"
                                               : "--scale wants a whole number from 1 to 16, not '" + value + "'");
    p.o.window.scale = int(scale);
    return true;
}

bool take_terminal(Parsing& p, const std::string& value, bool has_value) {
    p.o.terminal = true;
    if (!has_value)
        p.o.terminal_method = TerminalMethod::Auto;
    else if (value == "kitty")
        p.o.terminal_method = TerminalMethod::Kitty;
    else if (value == "sixel")
        p.o.terminal_method = TerminalMethod::Sixel;
    else if (value == "iterm2")
        p.o.terminal_method = TerminalMethod::Iterm2;
    else if (value == "blocks")
        p.o.terminal_method = TerminalMethod::Blocks;
    else
        return refuse(p, "--terminal wants kitty, sixel, iterm2 or blocks, not '" + value + "'");
    return true;
}

// Taken to the nearest of the pauses + and - step through: a settings slider gives values in
// between.
bool take_pause(Parsing& p, const std::string& value) {
    long thousandths;
    if (!parse_seconds_up_to_one(value, thousandths))
        return refuse(p, "--pause wants seconds from 0 to 1 (such as 0.25), not '" + value + "'");
    p.pause_steps = (thousandths + 25) / 50;
    return true;
}

bool take_display_length(Parsing& p, const std::string& value) {
    long seconds;
    if (parse_positive(value, 125, seconds) != Number::Ok || seconds < 5)
        return refuse(p, "--display-length wants whole seconds from 5 to 125, not '" + value + "'");
    p.length_steps = (seconds + 2) / 5;  // the nearest length L and S reach
    return true;
}

bool take_layer(Parsing& p, DesktopLayer layer) {
    if (p.o.window.layer != DesktopLayer::None && p.o.window.layer != layer)
        return refuse(p, "--wallpaper and --overlay cannot be used together");
    p.o.window.layer = layer;
    return true;
}

// Refuses `option` together with the first of `others` given on the line; true when none is.
bool alone_with(Parsing& p, const char* option, std::initializer_list<std::pair<bool, const char*>> others) {
    for (const auto& [given, name] : others)
        if (given) return refuse(p, std::string(option) + " cannot be used together with " + name);
    return true;
}

// The compositor's layers are a display of their own, sized by the compositor.
bool check_layer(Parsing& p) {
    const Options& o = p.o;
    if (o.window.layer == DesktopLayer::None) return true;
    return alone_with(p, o.window.layer == DesktopLayer::Wallpaper ? "--wallpaper" : "--overlay",
                      {{o.window.root, "--root"},
                       {o.window.has_window_id, "--window-id"},
                       {o.headless, "--headless"},
                       {o.terminal, "--terminal"},
                       {o.window.fullscreen, "--fullscreen"},
                       {o.window.scale != 0, "--scale"},
                       {o.console, "--console"}});
}

bool take_size(Parsing& p, const std::string& value) {
    if (parse_positive(value, 100, p.size) == Number::Ok) return true;
    return refuse(p, "--size wants a whole number from 1 to 100, not '" + value + "'");
}

enum class Value {
    None,      // a value given with = is refused
    Required,  // with =, else the next argument
    Optional,  // with = only
};

// Every option: its name, its value, and what it does with it. An option is one row.
struct OptionRow {
    const char* name;
    Value value;
    bool (*take)(Parsing& p, const std::string& value, bool has_value);
};

const OptionRow option_rows[] = {
    {"--headless", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.headless = true; }},
    {"--help", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.help = true; }},
    {"--version", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.version = true; }},
    {"--fullscreen", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.window.fullscreen = true; }},
    {"--root", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.window.root = true; }},
    // A hack's way to ask for a window of its own: the later of it and --root wins.
    {"--window", Value::None,
     [](Parsing& p, const std::string&, bool) {
         p.o.window.root = false;
         return p.own_window = true;
     }},
    {"--display", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         if (value.empty() || value.find('\0') != std::string::npos)
             return refuse(p, "--display wants the name of an X display (such as :0), not '" + value + "'");
         p.o.display = value;
         return true;
     }},
    {"--fps", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.fps = true; }},
    {"--wallpaper", Value::None,
     [](Parsing& p, const std::string&, bool) { return take_layer(p, DesktopLayer::Wallpaper); }},
    {"--overlay", Value::None,
     [](Parsing& p, const std::string&, bool) { return take_layer(p, DesktopLayer::Overlay); }},
    {"--start-time", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         return take_time(p, "--start-time", value, p.o.start_hundredths) && (p.o.simulated_clock = true);
     }},
    // The run that started at that time of day, in real time from there: a run one can name
    // and share, where --start-time's never waits.
    {"--seed-time", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         return take_time(p, "--seed-time", value, p.o.seed_hundredths);
     }},
    {"--frames", Value::Required, [](Parsing& p, const std::string& value, bool) { return take_frames(p, value); }},
    {"--scale", Value::Required, [](Parsing& p, const std::string& value, bool) { return take_scale(p, value); }},
    {"--window-id", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         if (!parse_window_id(value, p.o.window.window_id))
             return refuse(p, "--window-id wants an X window id (decimal or 0x hex), not '" + value + "'");
         return p.o.window.has_window_id = true;
     }},
    {"--screenshot", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         return take_output(p, OutputKind::Screenshot, value, p.o.screenshot);
     }},
    {"--record", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         return take_output(p, OutputKind::Recording, value, p.o.record);
     }},
    {"--terminal", Value::Optional, take_terminal},
    {"--console", Value::None, [](Parsing& p, const std::string&, bool) { return p.o.console = true; }},
    {"--screenshot-dir", Value::Required,
     [](Parsing& p, const std::string& value, bool) {
         return take_output(p, OutputKind::ScreenshotFolder, value, p.o.screenshot_dir);
     }},
    {"--pause", Value::Required, [](Parsing& p, const std::string& value, bool) { return take_pause(p, value); }},
    {"--display-length", Value::Required,
     [](Parsing& p, const std::string& value, bool) { return take_display_length(p, value); }},
    {"--size", Value::Required, [](Parsing& p, const std::string& value, bool) { return take_size(p, value); }},
};

const OptionRow* option_row(const std::string& name) {
    for (const OptionRow& row : option_rows)
        if (name == row.name) return &row;
    return nullptr;
}

// The single-dash forms every screensaver hack takes, and -h.
std::string long_form(const std::string& arg) {
    if (arg == "-h") return "--help";
    for (const char* name : {"-root", "-window-id", "-window", "-display", "-fps"})
        if (arg == name) return "-" + arg;
    return arg;
}

// argv[i], and its value when it takes one (the next argument then); false with the message.
bool take_argument(Parsing& p, const std::vector<std::string>& argv, int& i) {
    std::string arg = argv[size_t(i)], value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
    } else {
        arg = long_form(arg);
    }
    const OptionRow* row = option_row(arg);
    if (!row) return refuse(p, "unknown option '" + argv[size_t(i)] + "'");
    if (row->value == Value::None && has_value) return refuse(p, arg + " takes no value");
    if (row->value == Value::Required && !has_value) {
        if (size_t(i) + 1 >= argv.size()) return refuse(p, arg + " needs a value");
        value = argv[size_t(++i)];
    }
    return row->take(p, value, has_value);
}

// The rules across options, once each has been read.
bool check_together(Parsing& p) {
    Options& o = p.o;
    if (!check_layer(p)) return false;
    // The screensaver's settings preview adds --window-id to the line that has --root: the
    // window it names is the one to draw into.
    if (o.window.has_window_id) o.window.root = false;
    // A window to draw into and no window at all: one of them is a mistake.
    if (o.headless &&
        !alone_with(p, "--headless",
                    {{o.window.has_window_id, "--window-id"}, {o.window.root, "--root"}, {p.own_window, "--window"}}))
        return false;
    if (o.terminal && !alone_with(p, "--terminal",
                                  {{p.own_window, "--window"},
                                   {o.headless, "--headless"},
                                   {o.window.root, "--root"},
                                   {o.window.has_window_id, "--window-id"}}))
        return false;
    if (o.console && !alone_with(p, "--console",
                                 {{o.headless, "--headless"},
                                  {o.terminal, "--terminal"},
                                  {o.window.root, "--root"},
                                  {p.own_window, "--window"},
                                  {o.window.has_window_id, "--window-id"}}))
        return false;
    if (o.simulated_clock && o.seed_hundredths >= 0)
        return refuse(p, "--seed-time cannot be used together with --start-time");
    return true;
}

}  // namespace

bool read_options(const std::vector<std::string>& argv, Options& o, OutputChecks& checks, std::string& error) {
    checks = OutputChecks{};
    checks.error_at = int(argv.size());
    Parsing p{o, error, 2, 12, 24, false, checks};
    for (p.at = 1; p.at < int(argv.size()); ++p.at) {
        p.option = p.at;
        if (!take_argument(p, argv, p.at)) {
            checks.error_at = p.option;
            return false;
        }
    }
    if (!check_together(p)) return false;
    checks.complete = true;
    o.start_keys.assign(size_t(std::labs(p.pause_steps - 2)), p.pause_steps < 2 ? '+' : '-');
    o.start_keys.append(size_t(std::labs(p.length_steps - 12)), p.length_steps > 12 ? 'L' : 'S');
    o.start_keys.append(size_t(std::labs(p.size - 24)), p.size > 24 ? 'I' : 'D');
    return true;
}
