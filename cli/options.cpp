#include "cli/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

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

// A decimal number from 0 to 1 (digits, at most one point), in thousandths rounded to nearest.
bool parse_seconds_up_to_one(const std::string& s, long& thousandths) {
    size_t digits = 0, point = 0;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else if (c == '.')
            ++point;
        else
            return false;
    }
    if (digits == 0 || point > 1 || digits > 32) return false;
    const double v = std::strtod(s.c_str(), nullptr);
    if (!(v >= 0 && v <= 1)) return false;
    thousandths = std::lround(v * 1000);
    return true;
}

bool parse_window_id(const std::string& s, unsigned long& id) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);  // hex with 0x, or decimal
    if (errno != 0 || *end != '\0' || s[0] == '-' || s[0] == '+' || v == 0 || v > 0xFFFFFFFFull) return false;
    id = static_cast<unsigned long>(v);
    return true;
}

// Whether a file can be created or replaced at `path`, without creating it.
bool can_write_file(const std::string& path, std::string& why) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = "is a folder";
            return false;
        }
        // Opening it is the only test that holds for root and for read-only file systems too.
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            why = "is not writable";
            return false;
        }
        close(fd);
        return true;
    }
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "is in a folder that does not exist";
        return false;
    }
    // Create it and take it away again: permissions alone say yes to root, and nothing of a
    // read-only file system or of /proc.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "is in a folder that is not writable";
        return false;
    }
    close(fd);
    unlink(path.c_str());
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
           "  --start-time HH:MM:SS[.cc]  a simulated clock: the same run every time\n"
           "  --frames N                  end after frame N\n"
           "  --screenshot FILE.png       at the end, save the last picture\n"
           "  --record FILE.gif           record the run as an animated GIF\n"
           "  --scale N                   window scale factor, 1 to 16\n"
           "  --fullscreen                full screen, the picture centred on black\n"
           "  --root                      draw into the screensaver's or root window\n"
           "  --window-id ID              draw into the given X window\n"
           "  --screenshot-dir DIR        where PrtSc saves pictures\n"
           "  --pause SECONDS             the pause between frames, 0 to 1, as + and - set it\n"
           "  --display-length SECONDS    each display's length, 5 to 125 (locked), as L and S\n"
           "  --size N                    the objects' size, 1 to 100, as I and D set it\n"
           "  --help, --version           this text; the version\n"
           "More in the manual: man korvell\n";
}

bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    // The values the three keyboard settings start at, in the steps their keys take.
    long pause_steps = 2, length_steps = 12, size = 24;  // 0.1 s in twentieths, 60 s in fives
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
        } else if (arg == "-root" || arg == "-window-id" || arg == "-h") {
            arg = arg == "-h" ? "--help" : "-" + arg;  // the screensaver daemon's single-dash forms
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
        auto take_output_path = [&](const char* name, const char* what, std::string& into) {
            if (!take_value(name)) return false;
            std::string why;
            if (value.empty() || !can_write_file(value, why)) {
                error = std::string("cannot write the ") + what + " '" + value + "': it " +
                        (value.empty() ? "has no name" : why);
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
        } else if (arg == "--start-time") {
            if (!take_value("--start-time")) return false;
            if (!parse_time_of_day(value, o.start_hundredths)) {
                error = "--start-time wants a time of day HH:MM:SS or HH:MM:SS.cc, not '" + value + "'";
                return false;
            }
            o.simulated_clock = true;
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
        } else if (arg == "--screenshot-dir") {
            if (!take_value("--screenshot-dir")) return false;
            struct stat st;
            if (value.empty() || stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !folder_takes_files(value)) {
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
    // The screensaver's settings preview adds --window-id to the line that has --root: the
    // window it names is the one to draw into.
    if (o.window.has_window_id) o.window.root = false;
    if (o.terminal && (o.headless || o.window.root || o.window.has_window_id)) {
        error = std::string("--terminal cannot be used together with ") + (o.headless      ? "--headless"
                                                                           : o.window.root ? "--root"
                                                                                           : "--window-id");
        return false;
    }
    // One file cannot hold both: the recording would be written over the picture or into it.
    if (!o.screenshot.empty() && !o.record.empty() && resolved_path(o.screenshot) == resolved_path(o.record)) {
        error = "--screenshot and --record name the same file '" + o.record + "'";
        return false;
    }
    o.start_keys.assign(size_t(std::labs(pause_steps - 2)), pause_steps < 2 ? '+' : '-');
    o.start_keys.append(size_t(std::labs(length_steps - 12)), length_steps > 12 ? 'L' : 'S');
    o.start_keys.append(size_t(std::labs(size - 24)), size > 24 ? 'I' : 'D');
    return true;
}
