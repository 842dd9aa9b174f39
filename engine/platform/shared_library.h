#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace orra {

// A shared library opened with dlopen the first time a feature needs it, so the large
// libraries behind a few formats and the video export (and the dozens of libraries they
// link in turn) are not loaded, relocated and paged in at every start-up. The caller
// lists the functions it calls in a struct of pointers typed by the library's own
// declarations, usually through an X-macro that names each function once:
//
//     #define ZLIB_FUNCTIONS(F) F(inflate) F(inflateEnd)
//     struct Zlib { ZLIB_FUNCTIONS(ORRA_LIBRARY_FUNCTION) };
//
//     const Zlib* zlib(std::string* error) {
//         static const LazyLibrary<Zlib> library("compression: ", [](Zlib& functions) {
//             return openSharedLibrary("libz.so.1", {ZLIB_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)});
//         });
//         return library.get(error);
//     }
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

// One library of a set that a feature needs together (librsvg with cairo, FFmpeg's
// four libraries): its soname and the functions taken from it.
struct LibraryPart {
    const char* soname;
    std::initializer_list<LibrarySymbol> symbols;
};

// Opens each library in turn as openSharedLibrary does. Stops at the first that
// fails and returns its reason, with every address of every library left null.
std::string openSharedLibraries(std::initializer_list<LibraryPart> libraries);

// A library's functions, opened by `open` (which fills a Functions and returns
// openSharedLibrary's or openSharedLibraries' reason) when the object is made. Kept
// in a function's static, the library is opened once, at the first call, by the
// first caller while any other waits: C++ makes such statics once-only and
// thread-safe.
template <class Functions>
class LazyLibrary {
public:
    // errorPrefix leads the reason get() reports: the feature that cannot work.
    template <class Open>
    LazyLibrary(std::string errorPrefix, Open&& open)
        : errorPrefix_(std::move(errorPrefix)), failure_(std::forward<Open>(open)(functions_)) {}

    // Every function filled; null when a library or function is missing, with the
    // reason, after the prefix, in *error.
    const Functions* get(std::string* error) const {
        if (failure_.empty()) return &functions_;
        if (error) *error = errorPrefix_ + failure_;
        return nullptr;
    }

private:
    Functions functions_;  // declared first: filled while failure_ is made
    std::string errorPrefix_;
    std::string failure_;  // empty when every library opened
};

}  // namespace orra

#define ORRA_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
#define ORRA_LIBRARY_SYMBOL(api, name) \
    ::orra::LibrarySymbol { #name, reinterpret_cast < void**>(&(api).name) }
// For an X-macro list of functions inside a LazyLibrary's opener, whose struct is
// named `functions`: the symbol of each, comma-separated.
#define ORRA_LIBRARY_SYMBOL_OF(name) ORRA_LIBRARY_SYMBOL(functions, name),
