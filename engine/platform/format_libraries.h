#pragma once

// libheif, libavif, libjxl and libraw, opened on first use (see shared_library.h): a
// viewer that shows no HEIF, AVIF, JPEG XL or camera RAW file never loads them or the
// codecs they link (x265, libde265, dav1d, aom, rav1e, SVT-AV1, highway, OpenMP, ...).
// Each decoder asks for its library before calling it and reports the library's absence
// as its error.

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <libraw.h>

#include <string>

#include "engine/platform/shared_library.h"

namespace orra {

#define ORRA_HEIF_FUNCTIONS(F)                      \
    F(heif_context_alloc)                           \
    F(heif_context_free)                            \
    F(heif_context_get_primary_image_handle)        \
    F(heif_context_read_from_memory_without_copy)   \
    F(heif_context_set_maximum_image_size_limit)    \
    F(heif_decode_image)                            \
    F(heif_decoding_options_alloc)                  \
    F(heif_decoding_options_free)                   \
    F(heif_image_get_bits_per_pixel_range)          \
    F(heif_image_get_height)                        \
    F(heif_image_get_plane_readonly)                \
    F(heif_image_get_width)                         \
    F(heif_image_handle_get_height)                 \
    F(heif_image_handle_get_list_of_metadata_block_IDs) \
    F(heif_image_handle_get_luma_bits_per_pixel)    \
    F(heif_image_handle_get_metadata)               \
    F(heif_image_handle_get_metadata_size)          \
    F(heif_image_handle_get_nclx_color_profile)     \
    F(heif_image_handle_get_raw_color_profile)      \
    F(heif_image_handle_get_raw_color_profile_size) \
    F(heif_image_handle_get_width)                  \
    F(heif_image_handle_has_alpha_channel)          \
    F(heif_image_handle_release)                    \
    F(heif_image_release)                           \
    F(heif_nclx_color_profile_free)

#define ORRA_AVIF_FUNCTIONS(F)   \
    F(avifDecoderCreate)         \
    F(avifDecoderDestroy)        \
    F(avifDecoderNthImage)       \
    F(avifDecoderNthImageTiming) \
    F(avifDecoderParse)          \
    F(avifDecoderSetIOMemory)    \
    F(avifImageYUVToRGB)         \
    F(avifRGBImageSetDefaults)   \
    F(avifResultToString)

#define ORRA_JXL_FUNCTIONS(F)             \
    F(JxlDecoderCloseInput)               \
    F(JxlDecoderCreate)                   \
    F(JxlDecoderDestroy)                  \
    F(JxlDecoderGetBasicInfo)             \
    F(JxlDecoderGetBoxType)               \
    F(JxlDecoderGetColorAsEncodedProfile) \
    F(JxlDecoderGetColorAsICCProfile)     \
    F(JxlDecoderGetFrameHeader)           \
    F(JxlDecoderGetICCProfileSize)        \
    F(JxlDecoderImageOutBufferSize)       \
    F(JxlDecoderProcessInput)             \
    F(JxlDecoderReleaseBoxBuffer)         \
    F(JxlDecoderSetBoxBuffer)             \
    F(JxlDecoderSetDecompressBoxes)       \
    F(JxlDecoderSetImageOutBuffer)        \
    F(JxlDecoderSetInput)                 \
    F(JxlDecoderSetParallelRunner)        \
    F(JxlDecoderSkipFrames)               \
    F(JxlDecoderSubscribeEvents)

#define ORRA_JXL_THREADS_FUNCTIONS(F) \
    F(JxlThreadParallelRunner)        \
    F(JxlThreadParallelRunnerCreate)  \
    F(JxlThreadParallelRunnerDestroy)

// The thread-safe build (libraw_r): every decoder has its own libraw_data_t, and
// decoders on several threads at once share nothing.
#define ORRA_RAW_FUNCTIONS(F)         \
    F(libraw_close)                   \
    F(libraw_dcraw_clear_mem)         \
    F(libraw_dcraw_make_mem_image)    \
    F(libraw_dcraw_make_mem_thumb)    \
    F(libraw_dcraw_process)           \
    F(libraw_init)                    \
    F(libraw_open_buffer)             \
    F(libraw_set_dataerror_handler)   \
    F(libraw_set_memerror_handler)    \
    F(libraw_set_progress_handler)    \
    F(libraw_strerror)                \
    F(libraw_unpack)                  \
    F(libraw_unpack_thumb)

struct HeifLibrary {
    ORRA_HEIF_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};
struct AvifLibrary {
    ORRA_AVIF_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};
struct JxlLibrary {
    ORRA_JXL_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    ORRA_JXL_THREADS_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};
struct RawLibrary {
    ORRA_RAW_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};

// The library with every function filled, loaded at the first call; null when it
// cannot be loaded, with the reason (prefixed by the format's name) in *error.
const HeifLibrary* heifLibrary(std::string* error);
const AvifLibrary* avifLibrary(std::string* error);
const JxlLibrary* jxlLibrary(std::string* error);
const RawLibrary* rawLibrary(std::string* error);

}  // namespace orra
