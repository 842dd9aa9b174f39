/*
 * On the first call, builds one static loader that opens avutil, avcodec, avformat and swscale and
 * binds every function the header's lists name. Each call returns what that loader gives, with any
 * reason in *error.
 */
#include "export/ffmpeg_library.h"

const FFmpegLibrary* ffmpegLibrary(std::string* error) {
    static const orra::LazyLibrary<FFmpegLibrary> library(
        "video export needs FFmpeg: ", [](FFmpegLibrary& functions) {
            return orra::openSharedLibraries(
                {{MURA_SONAME_AVUTIL, {MURA_AVUTIL_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
                 {MURA_SONAME_AVCODEC, {MURA_AVCODEC_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
                 {MURA_SONAME_AVFORMAT, {MURA_AVFORMAT_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}},
                 {MURA_SONAME_SWSCALE, {MURA_SWSCALE_FUNCTIONS(ORRA_LIBRARY_SYMBOL_OF)}}});
        });
    return library.get(error);
}
