/*
 * Opens a file with libavformat, takes its first video stream, records that stream's codec
 * parameters and colour tags, then reads every packet of the stream. For each packet it notes
 * key-frame positions, timestamp order and the first presentation timestamp, and feeds the packet
 * to a decoder. Decoded frames are numbered in the order the decoder returns them. The first
 * frame's own colour tags are kept, and frames whose number is requested are converted to RGB24
 * and sampled at fractional points. VideoInfo holds the results, and near compares a sample with
 * an expected colour.
 */
#pragma once
// Reads an MP4 file back with libavformat/libavcodec: its streams, its packets and
// chosen decoded frames as RGB pixels.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <ostream>

namespace probe {

// Components default to -1, outside the 0..255 range a decoded sample holds.
struct Rgb {
    int r = -1, g = -1, b = -1;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Defaults describe a file that could not be read: opened false, zero counts and -1 for every tag.
struct VideoInfo {
    bool opened = false;
    int streams = 0;
    int videoStreams = 0;
    std::string codec;
    int width = 0, height = 0;
    double fps = 0;
    std::string pixelFormat;
    // The stream's colour tags (AVColorPrimaries, AVColorTransferCharacteristic,
    // AVColorSpace, AVColorRange), and the first decoded frame's.
    int primaries = -1, transfer = -1, matrix = -1, range = -1;
    int framePrimaries = -1, frameTransfer = -1, frameMatrix = -1, frameRange = -1;
    int packets = 0;
    std::vector<int> keyFrames;  // packet indices of key frames
    bool ptsIncreasing = true;   // presentation order == decoding order: no B-frames
    bool dtsEqualsPts = true;
    int hasBFrames = -1;  // the stream's reorder depth
    int64_t firstPts = -1;
    int decodedFrames = 0;
    // Frame index -> 3 x 3 grid of RGB samples, filled for the requested frames.
    std::vector<std::vector<Rgb>> samples;

    // Largest distance in packets between consecutive key frames, with the stretch from the last
    // key frame to the end counted too. Keys at 0 and 90 with 201 packets give max(90, 111) = 111.
    // No key frames gives 0.
    int maxKeyFrameGap() const {
        int gap = 0;
        for (size_t i = 1; i < keyFrames.size(); ++i)
            gap = std::max(gap, keyFrames[i] - keyFrames[i - 1]);
        if (!keyFrames.empty()) gap = std::max(gap, packets - keyFrames.back());
        return gap;
    }
};

// points: positions as fractions of the frame (x right, y down), sampled in every
// frame listed in `frames` (by decoding order index).
inline VideoInfo readVideo(const std::string& path, const std::set<int>& frames = {},
                           const std::vector<std::pair<double, double>>& points = {}) {
    VideoInfo info;
    AVFormatContext* fmt = nullptr;
    // On failure the returned info still has opened false.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return info;
    // Probing the streams fills codec parameters such as the frame rate before they are read
    // below.
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    info.opened = true;
    info.streams = int(fmt->nb_streams);
    // Only the first video stream is examined; any further ones are just counted.
    int video = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++info.videoStreams;
            if (video < 0) video = int(i);
        }
    if (video < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    AVStream* st = fmt->streams[video];
    info.codec = avcodec_get_name(st->codecpar->codec_id);
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    info.fps = av_q2d(st->avg_frame_rate);
    info.hasBFrames = st->codecpar->video_delay;
    const char* pf = av_get_pix_fmt_name(AVPixelFormat(st->codecpar->format));
    info.pixelFormat = pf ? pf : "";
    info.primaries = st->codecpar->color_primaries;
    info.transfer = st->codecpar->color_trc;
    info.matrix = st->codecpar->color_space;
    info.range = st->codecpar->color_range;

    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Starting at INT64_MIN keeps the first packet from ever clearing ptsIncreasing.
    int64_t lastPts = INT64_MIN;
    auto take = [&](AVFrame* f) {
        const int index = info.decodedFrames++;
        if (index == 0) {
            info.framePrimaries = f->color_primaries;
            info.frameTransfer = f->color_trc;
            info.frameMatrix = f->colorspace;
            info.frameRange = f->color_range;
        }
        // Frames not asked for are counted but not converted.
        if (!frames.count(index)) return;
        // Growing to index + 1 keeps samples indexed by frame number; skipped frames between
        // requested ones leave empty entries.
        if (int(info.samples.size()) <= index) info.samples.resize(size_t(index) + 1);
        // Same-size conversion with point sampling, so no scaling filter blends neighbouring
        // pixels.
        SwsContext* sws =
            sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                           AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        // The YUV-to-RGB matrix follows the frame's own tag: BT.709 when tagged so, BT.601
        // otherwise.
        const int* coeffs =
            sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        // Source range 0 reads limited-range input, destination range 1 writes full-range RGB;
        // brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
        std::vector<uint8_t> rgb(size_t(f->width) * f->height * 3);
        uint8_t* dst[1] = {rgb.data()};
        int dstStride[1] = {f->width * 3};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        sws_freeContext(sws);
        for (auto [fx, fy] : points) {
            // The fraction is clamped so 1.0 lands on the last column; 0.75 of 64 is column 48.
            const int x = std::min(f->width - 1, int(fx * f->width));
            const int y = std::min(f->height - 1, int(fy * f->height));
            const uint8_t* p = &rgb[(size_t(y) * f->width + x) * 3];
            info.samples[size_t(index)].push_back({p[0], p[1], p[2]});
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == video) {
            // Taken from the first video packet in file order, not the smallest timestamp.
            if (info.firstPts < 0) info.firstPts = pkt->pts;
            if (pkt->flags & AV_PKT_FLAG_KEY) info.keyFrames.push_back(info.packets);
            // Any repeat or drop in pts against the previous packet marks the order as not
            // increasing.
            if (pkt->pts <= lastPts) info.ptsIncreasing = false;
            if (pkt->pts != pkt->dts) info.dtsEqualsPts = false;
            lastPts = pkt->pts;
            ++info.packets;
            if (avcodec_send_packet(dec, pkt) >= 0)
                while (avcodec_receive_frame(dec, frame) >= 0) take(frame);
        }
        // Packets of other streams are released here unread.
        av_packet_unref(pkt);
    }
    // A null packet drains the decoder so frames it still holds are numbered and sampled too.
    avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, frame) >= 0) take(frame);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return info;
}

// The tolerance is inclusive and applies to each channel on its own.
inline bool near(const Rgb& c, int r, int g, int b, int tolerance = 12) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

}  // namespace probe
