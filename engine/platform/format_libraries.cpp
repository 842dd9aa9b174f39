/*
 * Each accessor keeps its library in a function-local static LazyLibrary, so loading happens on
 * the first call only. The string prefixes any error with the format's name.
 */
#include "engine/platform/format_libraries.h"

namespace orra {

const HeifLibrary* heifLibrary(std::string* error) {
    static const LazyLibrary<HeifLibrary> library("HEIF: ", [](HeifLibrary& functions) {
        return openSharedLibrary(ORRA_SONAME_HEIF, {ORRA_HEIF_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)});
    });
    return library.get(error);
}

const AvifLibrary* avifLibrary(std::string* error) {
    static const LazyLibrary<AvifLibrary> library("AVIF: ", [](AvifLibrary& functions) {
        return openSharedLibrary(ORRA_SONAME_AVIF, {ORRA_AVIF_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)});
    });
    return library.get(error);
}

const JxlLibrary* jxlLibrary(std::string* error) {
    static const LazyLibrary<JxlLibrary> library("JPEG XL: ", [](JxlLibrary& functions) {
        // JPEG XL needs its decoder library and its thread runner library together, both opened by
        // one call.
        return openSharedLibraries(
            {{ORRA_SONAME_JXL, {ORRA_JXL_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
             {ORRA_SONAME_JXL_THREADS, {ORRA_JXL_THREADS_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}}});
    });
    return library.get(error);
}

const RawLibrary* rawLibrary(std::string* error) {
    static const LazyLibrary<RawLibrary> library("camera RAW: ", [](RawLibrary& functions) {
        return openSharedLibrary(ORRA_SONAME_RAW, {ORRA_RAW_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)});
    });
    return library.get(error);
}

}  // namespace orra
