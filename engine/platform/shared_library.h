#pragma once

#include <initializer_list>
#include <string>

namespace orra {

// A shared library opened with dlopen the first time a feature needs it, so the large
// libraries behind a few formats and the video export (and the dozens of libraries they
// link in turn) are not loaded, relocated and paged in at every start-up. The caller
// lists the functions it calls in a struct of pointers typed by the library's own
// declarations:
//
//     struct Zlib { ORRA_LIBRARY_FUNCTION(inflate) ORRA_LIBRARY_FUNCTION(inflateEnd) };
//     Zlib z;
//     std::string error = openSharedLibrary("libz.so.1", {ORRA_LIBRARY_SYMBOL(z, inflate),
//                                                         ORRA_LIBRARY_SYMBOL(z, inflateEnd)});
//
// The library stays loaded for the life of the process. Thread-safe.
struct LibrarySymbol {
    const char* name;
    void** address;  // where the symbol's address is stored
};

// Opens the library named by its soname and fills every symbol. Empty on success;
// otherwise a one-line reason naming the library and what is missing (the library
// itself, or a function an older version lacks), with every address left null.
std::string openSharedLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols);

}  // namespace orra

#define ORRA_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
#define ORRA_LIBRARY_SYMBOL(api, name) \
    ::orra::LibrarySymbol { #name, reinterpret_cast < void**>(&(api).name) }
