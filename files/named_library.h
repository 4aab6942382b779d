#pragma once
// Libraries loaded by name at their first use instead of linked (libpng for the pictures,
// libwebpmux for WebP recordings): a run that writes none of them does not map them. What went
// wrong is kept in a fixed buffer, since the picture writer must not allocate on that way.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

struct NamedLibrary {
    const char* soname = nullptr;
    void* handle = nullptr;
    bool complete = true;  // every entry asked for so far was found
    char why[512] = {};    // what failed, once something did
};

// Loads `soname` (RTLD_NOW | RTLD_LOCAL | `flags`). False, with why = "cannot load SONAME
// (Debian's package PACKAGE): the loader's reason", when it cannot be.
bool open_named_library(NamedLibrary& lib, const char* soname, const char* package, int flags);

// Sets `entry` to the library's `name`. A missing one leaves it null and makes the library
// incomplete; why names the first: "SONAME has no NAME".
template <class Entry>
void find_entry(NamedLibrary& lib, Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(dlsym(lib.handle, name));
    if (entry || !lib.complete) return;
    lib.complete = false;
    std::snprintf(lib.why, sizeof lib.why, "%s has no %s", lib.soname, name);
}
