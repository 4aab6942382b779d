#pragma once
// An output file that never leaves a broken file behind. A regular file (or a name not taken
// yet) is written as a new file beside it and renamed over it only once complete, so a failed
// or discarded run leaves whatever was there untouched and no new file behind. Anything else
// (a device, a FIFO, a socket: /dev/stdout, a pipe's name) is written in place, since
// replacing it would replace the device or the FIFO itself.
//
// What makes that hold against other programs and other users:
// - The new file is created with O_EXCL under a name of random letters (`.NAME.korvell-…`),
//   so a name planted beforehand is never written through and the names never run out; and
//   with the replaced file's mode from its creation on, so a private file is never readable
//   while it is made.
// - The folder is held open: the new file is made, renamed and removed relative to it, so a
//   folder renamed or moved during the run still gets the file, and nothing is left in it.
// - In a sticky folder (/tmp), a link or a file that neither the running user nor the
//   folder's owner owns is refused, as the kernel's protection of those folders does: a link
//   another user planted is never followed, another user's file never replaced.
// - Nothing writes through to a regular file in place: a folder that takes no new file is a
//   failure, with the file left as it was.
// Nothing here allocates once the new file exists, so running out of memory cannot strand it.
#include <string>

struct OutputFile {
    std::string path;  // as named
    std::string name;  // the replaced file's name in `folder`
    std::string temp;  // the new file's name in `folder`; empty when written in place
    int folder = -1;   // the replaced file's folder, while the new file is in it
    int fd = -1;
};

// Opens the output for writing; false, with the reason in `error` ("No such file or
// directory", "it is a folder"), when it cannot.
bool open_output(OutputFile& out, const std::string& path, std::string& error);
// Puts the complete file in place: closes it (unless `closed` says its descriptor was
// closed already, as giflib does) and renames it over the target. false, with the reason.
bool commit_output(OutputFile& out, bool closed, std::string& error);
// Gives it up: the descriptor closed (unless closed already) and the new file removed.
void discard_output(OutputFile& out, bool closed);

// Whether open_output would succeed at `path` now, found out the same way without touching
// the name itself: a new file of the program's own is made beside it and removed, a special
// file is opened without waiting and closed. false, with what stands in the way in `why`,
// worded to follow "it" ("is a folder", "is in a folder that is not writable").
bool check_output(const std::string& path, std::string& why);

// The path with `.`, `..` and links resolved, also for a file that does not exist yet (its
// folder resolved); the path itself when even its folder cannot be resolved.
std::string resolved_path(const std::string& path);
