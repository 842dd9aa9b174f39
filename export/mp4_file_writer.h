#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/media_time.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace orra {
class Image;
}

// Writes still frames, each with its presentation time, as an MP4 file with one
// H.264 track (libx264, yuv420p, a key frame at least every 90 frames, no B-frames,
// the index at the front of the file so it plays while it downloads).
//
// The file is written under a temporary name in the target's folder and renamed
// over the target only once it is complete: an existing file at the path stays
// untouched until then, and is never touched when the export fails or is
// discarded. The muxer writes through the temporary file the writer created
// itself, named by its descriptor: no path, whatever it looks like ("http:...",
// "pipe:..."), is ever read as one of FFmpeg's protocols.
//
// Frames are converted to YUV on the calling thread and handed to an encoder thread
// through a short queue; a full queue makes the caller wait, so no frame is ever
// dropped. Any failure (the folder cannot be written, the disk is full, the encoder
// rejects a frame) puts the writer in the failed state: every later frame is refused,
// finishing removes the temporary file, and error() says why.
//
// One thread at a time calls the writer; finish() once, last.
class MP4FileWriter {
public:
    using Handler = std::function<void()>;

    // The encoder preset: the speed/size trade-off of libx264.
    static constexpr const char* kPreset = "veryfast";
    static constexpr int kMaxKeyFrameInterval = 90;

    // bitrate <= 0 leaves the rate to the encoder's quality setting.
    MP4FileWriter(std::string path, int width, int height, int bitrate = 0);
    ~MP4FileWriter();
    MP4FileWriter(const MP4FileWriter&) = delete;
    MP4FileWriter& operator=(const MP4FileWriter&) = delete;

    const std::string& path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitrate() const { return bitrate_; }
    // The file being written until finish() renames it.
    const std::string& temporaryPath() const { return tempPath_; }

    // Encodes one image (premultiplied BGRA, bottom row first as the timeline reads
    // it back), drawn upright over the whole frame. False when it was not taken.
    bool encodeCGImage(const orra::Image* image, MediaTime pts, MediaTime duration);
    // The same for raw pixels: rows of `stride` bytes, the first row the bottom of
    // the picture when bottomUp. The image must be width x height.
    bool encodePixels(const uint8_t* bgra, int stride, bool bottomUp, MediaTime pts,
                      MediaTime duration);
    // Encodes the same picture as the last accepted frame again at a new time
    // (no conversion). False when there is no such frame or the writer failed.
    bool repeatLastFrame(MediaTime pts, MediaTime duration);

    // Flushes the encoder, completes the file and renames it over the target, then
    // calls the handler (on the encoder thread, or at once when the writer had
    // already failed). After a failure the temporary file is removed instead.
    void finishWithCompletionHandler(Handler handler);
    // Waits until the file is finished and the handler has returned (the encoder
    // thread has ended, unless this is that thread).
    void waitUntilFinished();
    // Finishing then removes the temporary file instead of putting it in place: an
    // existing file at path() stays as it was. Any thread, at any time before the
    // finished file has been renamed (later it changes nothing).
    void discard();
    // Whether discard() was called before the file was put in place.
    bool discarded() const { return discarded_.load(); }

    bool failed() const { return failed_.load(); }
    // Why the writer failed; empty while it has not.
    std::string error() const;
    // Whether the finished file is in place at path().
    bool completed() const { return completed_.load(); }
    // Frames the encoder has taken so far.
    int framesWritten() const { return framesWritten_.load(); }

private:
    bool open();
    void fail(const std::string& reason);
    AVFrame* takeFreeFrame();
    bool submit(AVFrame* frame, MediaTime pts);
    void encoderLoop();
    bool sendAndDrain(AVFrame* frame);
    bool closeFile();

    std::string path_;
    std::string tempPath_;
    // The temporary file as created, open until it is complete.
    int tempFd_ = -1;
    int width_ = 0;
    int height_ = 0;
    int bitrate_ = 0;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    bool headerWritten_ = false;
    int32_t timescale_ = 0;
    int64_t lastPts_ = INT64_MIN;
    int64_t firstPts_ = INT64_MIN;
    AVFrame* lastFrame_ = nullptr;  // a reference to the last converted picture

    // Encoder thread and its queue of converted frames (null marks the end).
    static constexpr size_t kQueueDepth = 3;
    std::thread encoder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<AVFrame*> queue_;
    std::vector<AVFrame*> free_;
    bool finishing_ = false;
    bool finished_ = false;
    Handler handler_;

    std::atomic<bool> failed_{false};
    std::atomic<int> framesWritten_{0};
    std::atomic<bool> completed_{false};
    std::atomic<bool> discard_{false};
    std::atomic<bool> discarded_{false};
    mutable std::mutex errorMutex_;
    std::string error_;
};
