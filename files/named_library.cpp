#include "files/named_library.h"

bool open_named_library(NamedLibrary& lib, const char* soname, const char* package, int flags) {
    lib.soname = soname;
    lib.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | flags);
    if (lib.handle) return true;
    const char* why = dlerror();
    std::snprintf(lib.why, sizeof lib.why, "cannot load %s (Debian's package %s)%s%s", soname, package, why ? ": " : "",
                  why ? why : "");
    return false;
}
