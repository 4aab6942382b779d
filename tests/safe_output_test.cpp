// Outputs made safely against other programs and other users: the start-up check leaves the
// name alone, new files have names that cannot run out and the final mode from the start, a
// moved folder still gets its file, and sticky folders keep other users' links and files out.
// Each case works in a scratch folder of its own.
#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "files/safe_output.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = testing::TempDir() + "/korvell-safe-output-XXXXXX";
        dir = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    const std::string listing = dir + "/.listing";
    std::system(("ls -A '" + dir + "' > '" + listing + "'").c_str());
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line != ".listing") names.insert(line);
    unlink(listing.c_str());
    return names;
}

bool write_text(OutputFile& out, const std::string& text) {
    return write(out.fd, text.data(), text.size()) == ssize_t(text.size());
}

// What inotify saw happen in a folder: each event's mask with the name it names.
struct Watch {
    int fd;
    explicit Watch(const std::string& dir, uint32_t events) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd, dir.c_str(), events);
    }
    ~Watch() { close(fd); }
    std::vector<std::pair<uint32_t, std::string>> events() const {
        std::vector<std::pair<uint32_t, std::string>> seen;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                seen.emplace_back(e->mask, e->len ? e->name : "");
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }
};

bool parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "korvell");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Options o;
    return parse_options(int(argv.size()), argv.data(), o, error);
}

TEST(SafeOutput, TheStartUpCheckNeverTouchesTheOutputsName) {
    // Another run may be making the file or have just put it in place: the check makes a
    // file of its own beside it instead, and does not even open an existing one for writing
    // (a watcher would see a write).
    Scratch s;
    put(s.at("done.gif"), "another run's recording");
    Watch watch(s.dir, IN_CREATE | IN_DELETE | IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO);
    std::string error;
    EXPECT_TRUE(parse({"--record", s.at("out.gif"), "--screenshot", s.at("out.png")}, error)) << error;
    EXPECT_TRUE(parse({"--record", s.at("done.gif")}, error)) << error;
    EXPECT_FALSE(parse({"--record", s.at("out.gif"), "--frames", "abc"}, error));
    for (const auto& [mask, name] : watch.events()) {
        EXPECT_NE(name, "out.gif") << std::hex << mask;
        EXPECT_NE(name, "out.png") << std::hex << mask;
        if (name == "done.gif") {
            EXPECT_EQ(mask & (IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO), 0u) << std::hex << mask;
        }
    }
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"done.gif"});
    EXPECT_EQ(contents(s.at("done.gif")), "another run's recording");
}

TEST(SafeOutput, NamesForTheNewFileNeverRunOut) {
    // Every name an older scheme would have tried is taken: the file is still made beside the
    // target, never written in place, and the planted files are left alone.
    Scratch s;
    put(s.at("out.gif"), "the previous file");
    for (int n = 0; n < 100; ++n)
        put(s.at(".out.gif.korvell-" + std::to_string(getpid()) + "-" + std::to_string(n)), "planted");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(open_output(out, s.at("out.gif"), error)) << error;
    EXPECT_FALSE(out.temp.empty()) << "written in place";
    ASSERT_TRUE(write_text(out, "half a recor"));
    EXPECT_EQ(contents(s.at("out.gif")), "the previous file");
    discard_output(out, false);
    EXPECT_EQ(contents(s.at("out.gif")), "the previous file");
    EXPECT_EQ(names_in(s.dir).size(), 101u);
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(contents(s.at(".out.gif.korvell-" + std::to_string(getpid()) + "-" + std::to_string(n))), "planted");
}

TEST(SafeOutput, TheNewFileHasItsModeFromItsCreation) {
    // A private file is never readable by others while it is made: no change of mode after
    // the new file exists, unless the umask took bits the replaced file has.
    const mode_t old_umask = umask(022);
    struct Case {
        mode_t target;  // 0: a new name
        mode_t made;
        bool changed_after;
    };
    for (const Case& c :
         {Case{0600, 0600, false}, Case{0640, 0640, false}, Case{0, 0644, false}, Case{0666, 0666, true}}) {
        Scratch s;
        if (c.target) put(s.at("out.png"), "old", c.target);
        Watch watch(s.dir, IN_CREATE | IN_ATTRIB);
        OutputFile out;
        std::string error;
        ASSERT_TRUE(open_output(out, s.at("out.png"), error)) << error;
        struct stat st;
        ASSERT_EQ(fstat(out.fd, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.made) << std::oct << c.target;
        bool created = false, changed = false;
        for (const auto& [mask, name] : watch.events()) {
            if (name != out.temp.substr(out.temp.rfind('/') + 1)) continue;
            created = created || (mask & IN_CREATE);
            changed = changed || (mask & IN_ATTRIB);
        }
        EXPECT_TRUE(created);
        EXPECT_EQ(changed, c.changed_after) << std::oct << c.target;
        ASSERT_TRUE(commit_output(out, false, error)) << error;
        ASSERT_EQ(stat(s.at("out.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.made);
    }
    umask(old_umask);
}

TEST(SafeOutput, AFolderMovedMeanwhileStillGetsItsFile) {
    for (const bool commit : {true, false}) {
        Scratch s;
        ASSERT_EQ(mkdir(s.at("sub").c_str(), 0755), 0);
        OutputFile out;
        std::string error;
        ASSERT_TRUE(open_output(out, s.at("sub/out.gif"), error)) << error;
        ASSERT_TRUE(write_text(out, "the recording"));
        ASSERT_EQ(rename(s.at("sub").c_str(), s.at("moved").c_str()), 0);
        if (commit) {
            ASSERT_TRUE(commit_output(out, false, error)) << error;
            EXPECT_EQ(names_in(s.at("moved")), std::set<std::string>{"out.gif"});
            EXPECT_EQ(contents(s.at("moved/out.gif")), "the recording");
        } else {
            discard_output(out, false);
            EXPECT_TRUE(names_in(s.at("moved")).empty());
        }
    }
}

TEST(SafeOutput, ALinkToNothingIsRefusedBeforeAnythingIsMade) {
    Scratch s;
    ASSERT_EQ(symlink(s.at("nowhere/out.gif").c_str(), s.at("out.gif").c_str()), 0);
    OutputFile out;
    std::string error;
    EXPECT_FALSE(open_output(out, s.at("out.gif"), error));
    EXPECT_EQ(error, "it is a link to nothing");
    std::string why;
    EXPECT_FALSE(check_output(s.at("out.gif"), why));
    EXPECT_EQ(why, "is a link to nothing");
    EXPECT_EQ(names_in(s.dir), std::set<std::string>{"out.gif"});
}

// Sticky folders need another user's files: made by root for `nobody`.
uid_t another_user() {
    const passwd* nobody = getpwnam("nobody");
    return geteuid() == 0 && nobody ? nobody->pw_uid : uid_t(-1);
}

TEST(SafeOutput, ASharedStickyFolderKeepsOtherUsersLinksAndFilesOut) {
    const uid_t other = another_user();
    if (other == uid_t(-1)) GTEST_SKIP() << "needs root to give files to nobody";
    struct Case {
        const char* what;
        bool link;           // a link to a private file elsewhere, else a plain file
        uid_t entry_owner;   // who owns the link or the file
        uid_t folder_owner;  // who owns the sticky folder
        const char* refused;
    };
    const Case cases[] = {
        {"another user's link", true, other, 0, "it is a link another user made in a shared folder"},
        {"another user's file", false, other, 0, "it is another user's file in a shared folder"},
        {"the folder owner's link", true, other, other, nullptr},
        {"the folder owner's file", false, other, other, nullptr},
        {"our own link", true, 0, other, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const std::string shared = s.at("shared"), private_file = s.at("private");
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner == 0 ? 0 : gid_t(-1)), 0);
        put(private_file, "root's private file", 0640);
        const std::string name = shared + "/out.gif";
        if (c.link)
            ASSERT_EQ(symlink(private_file.c_str(), name.c_str()), 0);
        else
            put(name, "another user's file", 0666);
        ASSERT_EQ(lchown(name.c_str(), c.entry_owner, gid_t(-1)), 0);

        std::string why;
        EXPECT_EQ(check_output(name, why), c.refused == nullptr) << why;
        OutputFile out;
        std::string error;
        const bool opened = open_output(out, name, error);
        if (c.refused) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, c.refused);
            EXPECT_EQ(std::string("it ") + why, c.refused);
        } else {
            ASSERT_TRUE(opened) << error;
            ASSERT_TRUE(write_text(out, "the recording"));
            ASSERT_TRUE(commit_output(out, false, error)) << error;
        }
        // A refused one leaves both the link and what it names as they were.
        EXPECT_EQ(contents(private_file), c.refused || !c.link ? "root's private file" : "the recording");
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        EXPECT_EQ(names_in(shared), std::set<std::string>{"out.gif"});
    }
}

}  // namespace
