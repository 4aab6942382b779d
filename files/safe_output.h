#pragma once
// An output file that never leaves a broken file behind. A regular file (or a path that does
// not exist yet) is written as a new file beside it and renamed over it only once complete,
// so a failed or discarded run leaves whatever was there untouched and no new file behind.
// Anything else (a device, a FIFO, a socket: /dev/stdout, a pipe's name) is written in place,
// since replacing it would replace the device or the FIFO itself.
#include <string>

struct OutputFile {
    std::string path;    // as named
    std::string target;  // what is replaced: the path with its links followed
    std::string temp;    // the new file beside it; empty when written in place
    int fd = -1;
};

// Opens the output for writing; false, with the system's reason in `error`, when it cannot.
bool open_output(OutputFile& out, const std::string& path, std::string& error);
// Puts the complete file in place: closes it (unless `closed` says its descriptor was
// closed already, as giflib does) and renames it over the target. false, with the reason.
bool commit_output(OutputFile& out, bool closed, std::string& error);
// Gives it up: the descriptor closed (unless closed already) and the new file removed.
void discard_output(OutputFile& out, bool closed);

// The path with `.`, `..` and links resolved, also for a file that does not exist yet (its
// folder resolved); the path itself when even its folder cannot be resolved.
std::string resolved_path(const std::string& path);
