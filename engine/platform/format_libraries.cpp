#include "engine/platform/format_libraries.h"

namespace orra {

namespace {

// The library's functions and why it could not be loaded (empty when it was).
template <class Library>
struct Loaded {
    Library functions;
    std::string failure;
};

template <class Library>
const Library* result(const Loaded<Library>& loaded, const char* format, std::string* error) {
    if (loaded.failure.empty()) return &loaded.functions;
    if (error) *error = std::string(format) + ": " + loaded.failure;
    return nullptr;
}

}  // namespace

#define ORRA_SYMBOL_OF_LOADED(name) ORRA_LIBRARY_SYMBOL(loaded.functions, name),

const HeifLibrary* heifLibrary(std::string* error) {
    static const Loaded<HeifLibrary> library = [] {
        Loaded<HeifLibrary> loaded;
        loaded.failure =
            openSharedLibrary(ORRA_SONAME_HEIF, {ORRA_HEIF_FUNCTIONS(ORRA_SYMBOL_OF_LOADED)});
        return loaded;
    }();
    return result(library, "HEIF", error);
}

const AvifLibrary* avifLibrary(std::string* error) {
    static const Loaded<AvifLibrary> library = [] {
        Loaded<AvifLibrary> loaded;
        loaded.failure =
            openSharedLibrary(ORRA_SONAME_AVIF, {ORRA_AVIF_FUNCTIONS(ORRA_SYMBOL_OF_LOADED)});
        return loaded;
    }();
    return result(library, "AVIF", error);
}

const JxlLibrary* jxlLibrary(std::string* error) {
    static const Loaded<JxlLibrary> library = [] {
        Loaded<JxlLibrary> loaded;
        loaded.failure =
            openSharedLibrary(ORRA_SONAME_JXL, {ORRA_JXL_FUNCTIONS(ORRA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = openSharedLibrary(ORRA_SONAME_JXL_THREADS,
                                               {ORRA_JXL_THREADS_FUNCTIONS(ORRA_SYMBOL_OF_LOADED)});
        return loaded;
    }();
    return result(library, "JPEG XL", error);
}

#undef ORRA_SYMBOL_OF_LOADED

}  // namespace orra
