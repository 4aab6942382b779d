#include "cli/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "files/record_format.h"
#include "files/safe_output.h"

namespace {

// Whether a file can be created in the folder: by creating one and taking it away again.
bool folder_takes_files(const std::string& dir) {
    std::string probe = dir + "/.korvell-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// A file the run will write: refused now, before anything changes, when it cannot be. The
// check makes a file of its own beside it, never the name itself, which another run may be
// writing or have just put in place.
bool file_can_be_written(const std::string& path, const char* what, std::string& error) {
    std::string why;
    const bool nul = path.find('\0') != std::string::npos;
    if (!path.empty() && !nul && check_output(path, why)) return true;
    error = std::string("cannot write the ") + what + " '" + path + "': it " +
            (path.empty() ? "has no name"
             : nul        ? "holds a NUL byte"
                          : why);
    return false;
}

bool folder_can_be_written(const std::string& path, std::string& error) {
    struct stat st;
    if (!path.empty() && path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        folder_takes_files(path))
        return true;
    error = "--screenshot-dir wants a writable folder, not '" + path + "'";
    return false;
}

bool check_one(const OutputCheck& c, std::string& error) {
    switch (c.kind) {
    case OutputKind::Screenshot: return file_can_be_written(c.path, "screenshot", error);
    case OutputKind::Recording: return file_can_be_written(c.path, "recording", error);
    case OutputKind::ScreenshotFolder: return folder_can_be_written(c.path, error);
    }
    return true;
}

// The rules across the outputs, the last thing a command line is checked for.
bool check_output_rules(const Options& o, std::string& error) {
    // One file cannot hold both: the recording would be written over the picture or into it.
    if (!o.screenshot.empty() && !o.record.empty() && resolved_path(o.screenshot) == resolved_path(o.record)) {
        error = "--screenshot and --record name the same file '" + o.record + "'";
        return false;
    }
    if (!o.record.empty() && record_format_of(o.record) == RecordFormat::Unknown) {
        error = "--record writes FILE.gif or FILE.webp, not '" + o.record + "'";
        return false;
    }
    return true;
}

}  // namespace

bool check_outputs(const Options& o, const OutputChecks& checks, std::string& error) {
    for (const OutputCheck& c : checks.outputs)
        if (c.at < checks.error_at && !check_one(c, error)) return false;
    return !checks.complete || check_output_rules(o, error);
}

bool parse_options(const std::vector<std::string>& argv, Options& o, std::string& error) {
    OutputChecks checks;
    std::string read_error;
    const bool read = read_options(argv, o, checks, read_error);
    if (!check_outputs(o, checks, error)) return false;
    if (read) return true;
    error = read_error;
    return false;
}

bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    return parse_options(std::vector<std::string>(argv, argv + argc), o, error);
}
