#include "export/ffmpeg_library.h"

namespace {

struct Loaded {
    FFmpegLibrary functions;
    std::string failure;  // empty when every library loaded
};

}  // namespace

#define MURA_SYMBOL_OF_LOADED(name) ORRA_LIBRARY_SYMBOL(loaded.functions, name),

const FFmpegLibrary* ffmpegLibrary(std::string* error) {
    static const Loaded library = [] {
        Loaded loaded;
        loaded.failure = orra::openSharedLibrary(MURA_SONAME_AVUTIL,
                                                 {MURA_AVUTIL_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(
                MURA_SONAME_AVCODEC, {MURA_AVCODEC_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(
                MURA_SONAME_AVFORMAT, {MURA_AVFORMAT_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        if (loaded.failure.empty())
            loaded.failure = orra::openSharedLibrary(
                MURA_SONAME_SWSCALE, {MURA_SWSCALE_FUNCTIONS(MURA_SYMBOL_OF_LOADED)});
        return loaded;
    }();
    if (library.failure.empty()) return &library.functions;
    if (error) *error = "video export needs FFmpeg: " + library.failure;
    return nullptr;
}

#undef MURA_SYMBOL_OF_LOADED
