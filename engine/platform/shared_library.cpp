/*
 * Looks up a library's functions with dlopen and dlsym and stores each address in a pointer the
 * caller owns, reporting failure as a one-line reason where an empty string means success.
 * openSharedLibraries runs openSharedLibrary over a set, and on any failure it nulls the pointers
 * of the whole set, so a feature gets either every library or none.
 */
#include "engine/platform/shared_library.h"

#include <dlfcn.h>

namespace orra {

std::string openSharedLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols) {
    // Bound now, so a library that loads is complete; kept to itself, so its
    // symbols never stand in for another library's.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, so a fixed wording stands in for its text.
        const char* why = ::dlerror();
        return std::string(soname) + " could not be loaded (" + (why ? why : "not found") +
               "); install the package that provides it";
    }
    for (const LibrarySymbol& s : symbols) {
        void* address = ::dlsym(handle, s.name);
        if (!address) {
            // Every pointer in the list is nulled, including those already filled, and the handle
            // is closed because the addresses it handed out would no longer be valid.
            for (const LibrarySymbol& t : symbols) *t.address = nullptr;
            ::dlclose(handle);
            return std::string(soname) + " lacks " + s.name + "; a newer version is needed";
        }
        *s.address = address;
    }
    return {};
}

std::string openSharedLibraries(std::initializer_list<LibraryPart> libraries) {
    for (const LibraryPart& library : libraries) {
        std::string failure = openSharedLibrary(library.soname, library.symbols);
        if (failure.empty()) continue;
        // The pointers of libraries opened earlier in the set are cleared too, so a feature
        // needing the set as a whole never sees part of it filled.
        for (const LibraryPart& opened : libraries)
            for (const LibrarySymbol& s : opened.symbols) *s.address = nullptr;
        return failure;
    }
    return {};
}

}  // namespace orra
