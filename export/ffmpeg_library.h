#pragma once

// The FFmpeg functions the MP4 writer calls, opened at the first export (see
// engine/platform/shared_library.h) rather than linked: FFmpeg's libraries bring
// a hundred more (codecs, network and crypto libraries) that viewing never needs.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "engine/platform/shared_library.h"

#define MURA_AVUTIL_FUNCTIONS(F) \
    F(av_dict_free)              \
    F(av_dict_set)               \
    F(av_frame_alloc)            \
    F(av_frame_free)             \
    F(av_frame_get_buffer)       \
    F(av_frame_is_writable)      \
    F(av_frame_ref)              \
    F(av_frame_unref)            \
    F(av_log_set_level)          \
    F(av_rescale)                \
    F(av_strerror)

#define MURA_AVCODEC_FUNCTIONS(F)      \
    F(av_packet_alloc)                 \
    F(av_packet_free)                  \
    F(av_packet_rescale_ts)            \
    F(av_packet_unref)                 \
    F(avcodec_alloc_context3)          \
    F(avcodec_find_encoder_by_name)    \
    F(avcodec_free_context)            \
    F(avcodec_open2)                   \
    F(avcodec_parameters_from_context) \
    F(avcodec_receive_packet)          \
    F(avcodec_send_frame)

#define MURA_AVFORMAT_FUNCTIONS(F)    \
    F(av_interleaved_write_frame)     \
    F(av_write_trailer)               \
    F(avformat_alloc_output_context2) \
    F(avformat_free_context)          \
    F(avformat_new_stream)            \
    F(avformat_write_header)          \
    F(avio_closep)                    \
    F(avio_open)

#define MURA_SWSCALE_FUNCTIONS(F) \
    F(sws_freeContext)            \
    F(sws_getCoefficients)        \
    F(sws_getContext)             \
    F(sws_scale)                  \
    F(sws_setColorspaceDetails)

struct FFmpegLibrary {
    MURA_AVUTIL_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_AVCODEC_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_AVFORMAT_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
    MURA_SWSCALE_FUNCTIONS(ORRA_LIBRARY_FUNCTION)
};

// The functions, loaded at the first call; null when a library cannot be loaded,
// with the reason in *error.
const FFmpegLibrary* ffmpegLibrary(std::string* error = nullptr);
