#include "files/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string real_path(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string resolved_path(const std::string& path) {
    std::string real = real_path(path);
    if (!real.empty()) return real;
    std::string folder = real_path(folder_of(path));
    if (folder.empty()) return path;
    return (folder == "/" ? folder : folder + "/") + name_of(path);
}

bool open_output(OutputFile& out, const std::string& path, std::string& error) {
    out = OutputFile{};
    out.path = path;
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        out.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    // A link is followed: the file it names is replaced, and the link stays a link.
    out.target = exists ? resolved_path(path) : path;
    const std::string folder = folder_of(out.target);
    const std::string stem = (folder == "." && out.target.find('/') == std::string::npos ? "" : folder + "/") + "." +
                             name_of(out.target) + ".korvell-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = stem + std::to_string(attempt);
        out.fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd >= 0) {
            out.temp = temp;
            // The replaced file's permissions carry over, as they would have had it been rewritten.
            if (exists) fchmod(out.fd, st.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST) break;
    }
    // A folder that takes no new file (a file writable in a folder that is not): in place.
    const int saved = errno;
    if (exists) {
        out.target.clear();
        out.fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out.fd >= 0) return true;
    }
    error = std::strerror(exists ? errno : saved);
    return false;
}

bool commit_output(OutputFile& out, bool closed, std::string& error) {
    bool ok = true;
    if (!closed && out.fd >= 0 && close(out.fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    out.fd = -1;
    if (!ok) {
        discard_output(out, true);
        return false;
    }
    if (out.temp.empty()) return true;
    // Whatever took the target's place meanwhile, only a regular file is ever replaced.
    struct stat st;
    if (lstat(out.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "it is no longer a regular file";
        discard_output(out, true);
        return false;
    }
    if (rename(out.temp.c_str(), out.target.c_str()) != 0) {
        error = std::strerror(errno);
        discard_output(out, true);
        return false;
    }
    out.temp.clear();
    return true;
}

void discard_output(OutputFile& out, bool closed) {
    if (!closed && out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) unlink(out.temp.c_str());
    out.temp.clear();
}
