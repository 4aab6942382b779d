#include "files/safe_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// What stands in the way: words that follow "it", and the system's reason when it has one
// (`detail`: the words need it said).
struct Problem {
    const char* why = nullptr;
    int system = 0;
    bool detail = false;
};

// Where the output goes. `in_place` is open for writing when the name is a special file;
// otherwise the new file goes into `folder` as `name`'s replacement.
struct Target {
    int folder = -1;
    std::string name;
    bool exists = false;
    mode_t mode = 0666;
    bool special = false;  // written in place
    int in_place = -1;
};

// A sticky folder (/tmp) lets everyone make names in it and keeps each user to their own:
// an entry that neither the running user nor the folder's owner owns is someone else's to
// follow or replace. The kernel follows links there the same way under
// fs.protected_symlinks, and refuses unprivileged renames over such files; root is held to
// it here too, as the kernel holds root to the links.
bool someone_elses(int folder, const struct stat& entry) {
    struct stat f;
    if (fstat(folder, &f) != 0 || !(f.st_mode & S_ISVTX)) return false;
    return entry.st_uid != geteuid() && entry.st_uid != f.st_uid;
}

bool open_folder(const std::string& path, Target& t, Problem& p) {
    close_fd(t.folder);
    t.name = name_of(path);
    // O_PATH: a folder that can be written and searched but not listed is held all the same.
    t.folder = open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.folder >= 0) return true;
    p.system = errno;
    p.detail = errno != ENOENT && errno != ENOTDIR;
    p.why = p.detail ? "is in a folder that cannot be opened" : "is in a folder that does not exist";
    return false;
}

// A link is followed: the file it names is replaced, and the link stays a link. `st` is the
// link's own; it becomes what the link names, which the caller goes on with.
bool follow_link(const std::string& path, Target& t, struct stat& st, Problem& p) {
    if (someone_elses(t.folder, st)) {
        p.why = "is a link another user made in a shared folder";
        return false;
    }
    struct stat named;
    if (stat(path.c_str(), &named) != 0) {
        // cp and install refuse a link to nothing too: what it names may not be the
        // user's to make.
        if (errno != ENOENT) p.system = errno, p.detail = true;
        p.why = p.detail ? "is a link that cannot be followed" : "is a link to nothing";
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        // A special file's name may be a link the kernel makes up (/dev/stdout to a pipe
        // is /proc/self/fd/1, to "pipe:[…]"): only the path as named opens it.
        st = named;
        return true;
    }
    const std::string real = real_path(path);
    if (real.empty() || !open_folder(real, t, p)) {
        if (!p.why) p.system = errno, p.detail = true, p.why = "is a link that cannot be followed";
        return false;
    }
    if (fstatat(t.folder, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        p.why = "changed while it was opened";
        return false;
    }
    return true;
}

// A regular file is replaced, unless it is someone else's in a shared folder or its owner
// made it read-only.
bool may_replace(const Target& t, const struct stat& st, Problem& p) {
    if (someone_elses(t.folder, st)) {
        p.why = "is another user's file in a shared folder";
        return false;
    }
    // A file its owner made read-only stays as it is, though its folder would let it be
    // replaced: as cp and shells' > refuse it. Asked with the effective ids, which also
    // says no for a read-only file system or an immutable file; not by opening it, which
    // a watcher of the file would see as a write.
    if (faccessat(t.folder, t.name.c_str(), W_OK, AT_EACCESS) == 0) return true;
    p.system = errno;
    p.why = "is not writable";
    return false;
}

// A special file (a FIFO, a device, a terminal) is written in place: opened as a writer
// when `waiting`, only looked at otherwise.
bool open_in_place(const std::string& path, bool waiting, Target& t, Problem& p) {
    t.special = true;
    if (!waiting) {
        // Opening it is not harmless: a FIFO's reader would take the check's close for the
        // end of its input, and a device may act on an open. The permissions say enough.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
        p.system = errno;
        p.why = "is not writable";
        return false;
    }
    t.in_place = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (t.in_place < 0) {
        p.system = errno;
        p.why = "is not writable";
        return false;
    }
    struct stat opened;
    if (fstat(t.in_place, &opened) == 0 && S_ISREG(opened.st_mode)) {
        // It was swapped for a regular file meanwhile, which is never written in place.
        close_fd(t.in_place);
        p.why = "changed while it was opened";
        return false;
    }
    close_fd(t.folder);
    return true;
}

// The name taken apart into what is replaced or written in place. `waiting` opens a special
// file as a writer does, waiting for a FIFO's reader; the start-up check only looks at it.
bool find_target(const std::string& path, bool waiting, Target& t, Problem& p) {
    if (!open_folder(path, t, p)) return false;
    if (t.name.empty() || t.name == "." || t.name == "..") {
        p.why = "is a folder";
        return false;
    }
    struct stat st;
    if (fstatat(t.folder, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        p.system = errno;
        p.detail = true;
        p.why = "cannot be looked at";
        return false;
    }
    if (S_ISLNK(st.st_mode) && !follow_link(path, t, st, p)) return false;
    if (S_ISDIR(st.st_mode)) {
        p.why = "is a folder";
        return false;
    }
    t.exists = true;
    t.mode = st.st_mode & 0777;
    if (S_ISREG(st.st_mode)) return may_replace(t, st, p);
    return open_in_place(path, waiting, t, p);
}

// Random letters for a new file's name: a name planted beforehand is met only by chance,
// and a taken one is simply drawn again.
void draw_letters(char* into, size_t n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (getentropy(bytes, n) != 0) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long x = ts.tv_nsec ^ (ts.tv_sec << 30) ^ ((unsigned long long)getpid() << 40);
        for (size_t i = 0; i < n; ++i) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            bytes[i] = (unsigned char)(x >> 56);
        }
    }
    for (size_t i = 0; i < n; ++i) into[i] = letters[bytes[i] % 36];
}

constexpr size_t random_letters = 12;

// The new file beside the target, with the target's mode from the start (the umask can
// only take from it; the replaced file's own mode is put back before any byte is written).
bool create_temp(OutputFile& out, const Target& t, Problem& p) {
    static const char tail[] = ".korvell-";
    // A name at the file system's limit leaves room for the tail.
    const size_t keep = std::min(t.name.size(), size_t(NAME_MAX) - 1 - (sizeof tail - 1) - random_letters);
    out.temp.assign(1, '.');
    out.temp.append(t.name, 0, keep);
    out.temp.append(tail);
    out.temp.append(random_letters, 'x');
    char* letters = out.temp.data() + out.temp.size() - random_letters;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        draw_letters(letters, random_letters);
        out.fd = openat(t.folder, out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, t.mode);
        if (out.fd >= 0) {
            // The umask took from it: the replaced file's own mode, as a rewrite would keep.
            struct stat made;
            if (t.exists && fstat(out.fd, &made) == 0 && (made.st_mode & 0777) != t.mode) fchmod(out.fd, t.mode);
            return true;
        }
        if (errno != EEXIST) break;
    }
    p.system = errno;
    p.detail = errno != EACCES && errno != EPERM && errno != EROFS;
    p.why = p.detail ? "cannot be made" : "is in a folder that is not writable";
    out.temp.clear();
    return false;
}

// For "cannot write FILE: …" during the run: the system's reason as it gave it, else ours.
std::string problem_text(const Problem& p) {
    if (p.system != 0) return std::strerror(p.system);
    return std::string("it ") + p.why;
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
    Target t;
    Problem p;
    if (!find_target(path, true, t, p)) {
        close_fd(t.folder);
        error = problem_text(p);
        return false;
    }
    if (t.in_place >= 0) {
        out.fd = t.in_place;
        return true;
    }
    out.name = t.name;
    if (!create_temp(out, t, p)) {
        close_fd(t.folder);
        error = problem_text(p);
        return false;
    }
    out.folder = t.folder;
    return true;
}

bool check_output(const std::string& path, std::string& why) {
    Target t;
    Problem p;
    bool ok = find_target(path, false, t, p);
    if (ok && !t.special) {
        OutputFile probe;
        ok = create_temp(probe, t, p);
        if (ok) {
            close_fd(probe.fd);
            unlinkat(t.folder, probe.temp.c_str(), 0);
        }
    }
    close_fd(t.folder);
    if (!ok) why = p.detail ? std::string(p.why) + " (" + std::strerror(p.system) + ")" : std::string(p.why);
    return ok;
}

bool commit_output(OutputFile& out, bool closed, std::string& error) {
    if (!closed && out.fd >= 0 && close(out.fd) != 0) {
        out.fd = -1;
        error = std::strerror(errno);
        discard_output(out, true);
        return false;
    }
    out.fd = -1;
    if (out.temp.empty()) return true;
    // Whatever took the target's place meanwhile, only a regular file is ever replaced, and
    // never another user's in a shared folder.
    struct stat st;
    if (fstatat(out.folder, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || someone_elses(out.folder, st))) {
        discard_output(out, true);
        error = S_ISREG(st.st_mode) ? "it is another user's file in a shared folder" : "it is no longer a regular file";
        return false;
    }
    if (renameat(out.folder, out.temp.c_str(), out.folder, out.name.c_str()) != 0) {
        const int saved = errno;
        discard_output(out, true);
        error = std::strerror(saved);
        return false;
    }
    out.temp.clear();
    close_fd(out.folder);
    return true;
}

void discard_output(OutputFile& out, bool closed) {
    if (closed) out.fd = -1;
    close_fd(out.fd);
    if (!out.temp.empty() && out.folder >= 0) unlinkat(out.folder, out.temp.c_str(), 0);
    out.temp.clear();
    close_fd(out.folder);
}
