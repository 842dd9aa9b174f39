#include "export/mp4_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "engine/platform/image.h"
#include "export/ffmpeg_library.h"

namespace {

// FFmpeg, loaded by the writer's constructor; nothing calls it when that failed.
const FFmpegLibrary& lib() { return *ffmpegLibrary(); }

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    lib().av_strerror(code, text, sizeof text);
    return text;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file-creation mask, read without changing it where the kernel
// reports it.
mode_t currentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

MP4FileWriter::MP4FileWriter(std::string path, int width, int height, int bitrate)
    : path_(std::move(path)), width_(width), height_(height), bitrate_(bitrate) {
    // A write past a file-size limit must fail as an error, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string why;
    if (!ffmpegLibrary(&why)) {
        fail(why);
        return;
    }
    // Failures are reported through error(); the libraries' own chatter stays quiet.
    lib().av_log_set_level(AV_LOG_ERROR);
    open();
}

MP4FileWriter::~MP4FileWriter() {
    if (encoder_.joinable() && encoder_.get_id() == std::this_thread::get_id()) {
        // Destroyed from the completion handler: the thread only returns from here on.
        encoder_.detach();
    } else if (encoder_.joinable()) {
        // Never finished: stop the encoder and drop the file.
        {
            std::lock_guard lock(mutex_);
            if (!finishing_) {
                finishing_ = true;
                queue_.push_back(nullptr);
                handler_ = nullptr;
                failed_ = true;
            }
        }
        changed_.notify_all();
        encoder_.join();
    }
    // Without FFmpeg nothing was made.
    if (ffmpegLibrary()) {
        for (AVFrame* f : queue_) lib().av_frame_free(&f);
        for (AVFrame* f : free_) lib().av_frame_free(&f);
        lib().av_frame_free(&lastFrame_);
        lib().sws_freeContext(sws_);
        lib().av_packet_free(&packet_);
        lib().avcodec_free_context(&codec_);
        if (format_) {
            if (format_->pb) lib().avio_closep(&format_->pb);
            lib().avformat_free_context(format_);
        }
    }
    if (!finished_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    if (tempFd_ >= 0) ::close(tempFd_);
}

std::string MP4FileWriter::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void MP4FileWriter::fail(const std::string& reason) {
    std::lock_guard lock(errorMutex_);
    if (error_.empty()) error_ = reason;
    failed_ = true;
}

bool MP4FileWriter::open() {
    if (width_ <= 0 || height_ <= 0 || (width_ & 1) || (height_ & 1)) {
        fail("invalid video size " + std::to_string(width_) + " x " + std::to_string(height_));
        return false;
    }
    const std::string folder = folderOf(path_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail(path_ + " is a folder");
        return false;
    }
    // A device, a FIFO or a socket would be replaced by the video, not written to.
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fail(path_ + " is not a regular file");
        return false;
    }
    // The temporary file lives beside the target, so the final rename stays on one
    // file system and is atomic.
    std::string pattern = folder + "/." + baseName(path_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        fail("cannot write in " + folder + ": " + std::strerror(errno));
        return false;
    }
    tempPath_ = name.data();
    tempFd_ = fd;
    // mkstemp makes the file private; the video gets the permissions of any new file.
    ::fchmod(fd, 0666 & ~currentUmask());

    // The muxer opens the file by a URL: "file:" fixes the protocol, and the
    // descriptor's name in /proc is the very file made above (the muxer opens it
    // again to read it back when it moves the index to the front). Without /proc,
    // the temporary file's absolute path.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    std::string url = "file:" + byDescriptor;
    struct stat viaProc {};
    struct stat made {};
    if (::stat(byDescriptor.c_str(), &viaProc) != 0 || ::fstat(fd, &made) != 0 ||
        viaProc.st_ino != made.st_ino || viaProc.st_dev != made.st_dev)
        url = "file:" + absolutePath(tempPath_);
    int rc = lib().avformat_alloc_output_context2(&format_, nullptr, "mp4", url.c_str());
    if (rc < 0 || !format_) {
        fail("cannot create the MP4 muxer: " + avError(rc));
        return false;
    }
    rc = lib().avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        fail("cannot open " + tempPath_ + ": " + avError(rc));
        return false;
    }
    packet_ = lib().av_packet_alloc();
    return packet_ != nullptr;
}

// Opens the encoder at the first frame, whose duration gives the frame rate.
static AVCodecContext* openEncoder(int width, int height, int bitrate, int32_t timescale,
                                   int64_t frameTicks, std::string* error) {
    const AVCodec* codec = lib().avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *error = "the H.264 encoder (libx264) is not available";
        return nullptr;
    }
    AVCodecContext* c = lib().avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, timescale};
    c->framerate = AVRational{timescale, int(frameTicks > 0 ? frameTicks : 1)};
    c->gop_size = MP4FileWriter::kMaxKeyFrameInterval;
    c->max_b_frames = 0;
    c->thread_count = 0;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (bitrate > 0) c->bit_rate = bitrate;
    // The rendered frames are sRGB, whose primaries are BT.709's: every size is
    // tagged BT.709 (primaries, transfer, matrix, limited range), the 480p
    // one too, and converted with BT.709's matrix, so that players turn the
    // pixels back into the colours the viewer showed.
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    AVDictionary* options = nullptr;
    lib().av_dict_set(&options, "preset", MP4FileWriter::kPreset, 0);
    lib().av_dict_set(&options, "profile", "high", 0);
    const int rc = lib().avcodec_open2(c, codec, &options);
    lib().av_dict_free(&options);
    if (rc < 0) {
        *error = "cannot open the H.264 encoder: " + avError(rc);
        lib().avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

AVFrame* MP4FileWriter::takeFreeFrame() {
    AVFrame* frame = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            frame = free_.back();
            free_.pop_back();
        }
    }
    if (frame && lib().av_frame_is_writable(frame)) return frame;
    if (!frame) frame = lib().av_frame_alloc();
    if (!frame) return nullptr;
    lib().av_frame_unref(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width_;
    frame->height = height_;
    if (lib().av_frame_get_buffer(frame, 0) < 0) {
        lib().av_frame_free(&frame);
        return nullptr;
    }
    return frame;
}

bool MP4FileWriter::encodeCGImage(const orra::Image* image, MediaTime pts, MediaTime duration) {
    if (!image || image->width() != width_ || image->height() != height_) {
        // The image is drawn over the whole frame: scale it to the frame first.
        if (!image) return false;
        QImage scaled =
            image->qimage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return encodePixels(scaled.constBits(), int(scaled.bytesPerLine()), true, pts, duration);
    }
    const QImage& q = image->qimage();
    if (q.format() == QImage::Format_ARGB32_Premultiplied || q.format() == QImage::Format_ARGB32 ||
        q.format() == QImage::Format_RGB32)
        return encodePixels(q.constBits(), int(q.bytesPerLine()), true, pts, duration);
    QImage converted = q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return encodePixels(converted.constBits(), int(converted.bytesPerLine()), true, pts, duration);
}

bool MP4FileWriter::encodePixels(const uint8_t* bgra, int stride, bool bottomUp, MediaTime pts,
                                 MediaTime duration) {
    if (failed_ || finishing_ || !bgra || !pts.valid()) return false;
    if (!codec_) {
        std::string why;
        timescale_ = pts.timescale;
        const int64_t ticks =
            duration.valid() ? lib().av_rescale(duration.value, timescale_, duration.timescale) : 1;
        codec_ = openEncoder(width_, height_, bitrate_, timescale_, ticks, &why);
        if (!codec_) {
            fail(why);
            return false;
        }
        stream_ = lib().avformat_new_stream(format_, nullptr);
        if (!stream_ || lib().avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
            fail("cannot add the video track");
            return false;
        }
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;
        AVDictionary* options = nullptr;
        lib().av_dict_set(&options, "movflags", "+faststart", 0);
        const int rc = lib().avformat_write_header(format_, &options);
        lib().av_dict_free(&options);
        if (rc < 0) {
            fail("cannot write the MP4 header: " + avError(rc));
            return false;
        }
        headerWritten_ = true;
        sws_ = lib().sws_getContext(width_, height_, AV_PIX_FMT_BGRA, width_, height_,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr);
        if (!sws_) {
            fail("cannot convert frames to YUV");
            return false;
        }
        const int* coefficients = lib().sws_getCoefficients(SWS_CS_ITU709);
        lib().sws_setColorspaceDetails(sws_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        encoder_ = std::thread([this] { encoderLoop(); });
    }

    // A frame out of order is refused before it replaces the last picture.
    if (lib().av_rescale(pts.value, timescale_, pts.timescale) <= lastPts_) return false;
    AVFrame* frame = takeFreeFrame();
    if (!frame) {
        fail("out of memory for a video frame");
        return false;
    }
    const uint8_t* source[1] = {bgra};
    int strides[1] = {stride};
    if (bottomUp) {
        // Walk the rows upwards: the picture comes out upright.
        source[0] = bgra + int64_t(stride) * (height_ - 1);
        strides[0] = -stride;
    }
    lib().sws_scale(sws_, source, strides, 0, height_, frame->data, frame->linesize);
    if (!lastFrame_) lastFrame_ = lib().av_frame_alloc();
    lib().av_frame_unref(lastFrame_);
    lib().av_frame_ref(lastFrame_, frame);
    return submit(frame, pts);
}

bool MP4FileWriter::repeatLastFrame(MediaTime pts, MediaTime duration) {
    if (failed_ || finishing_ || !lastFrame_ || !lastFrame_->buf[0]) return false;
    AVFrame* frame = lib().av_frame_alloc();
    if (!frame || lib().av_frame_ref(frame, lastFrame_) < 0) {
        lib().av_frame_free(&frame);
        fail("out of memory for a video frame");
        return false;
    }
    return submit(frame, pts);
}

bool MP4FileWriter::submit(AVFrame* frame, MediaTime pts) {
    const int64_t ticks = lib().av_rescale(pts.value, timescale_, pts.timescale);
    if (ticks <= lastPts_) {
        std::lock_guard lock(mutex_);
        free_.push_back(frame);
        return false;
    }
    lastPts_ = ticks;
    // The first frame is the file's time origin.
    if (firstPts_ == INT64_MIN) firstPts_ = ticks;
    frame->pts = ticks - firstPts_;
    std::unique_lock lock(mutex_);
    // A full queue waits for the encoder: frames are never dropped.
    changed_.wait(lock, [this] { return queue_.size() < kQueueDepth || failed_; });
    if (failed_) {
        free_.push_back(frame);
        return false;
    }
    queue_.push_back(frame);
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool MP4FileWriter::sendAndDrain(AVFrame* frame) {
    int rc = lib().avcodec_send_frame(codec_, frame);
    if (rc < 0) {
        fail("the encoder refused a frame: " + avError(rc));
        return false;
    }
    for (;;) {
        rc = lib().avcodec_receive_packet(codec_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            fail("the encoder failed: " + avError(rc));
            return false;
        }
        if (packet_->duration <= 0) packet_->duration = 1;
        lib().av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        rc = lib().av_interleaved_write_frame(format_, packet_);
        lib().av_packet_unref(packet_);
        if (rc < 0 || format_->pb->error < 0) {
            fail("cannot write " + path_ + ": " + avError(rc < 0 ? rc : format_->pb->error));
            return false;
        }
    }
}

void MP4FileWriter::encoderLoop() {
    for (;;) {
        AVFrame* frame = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty(); });
            frame = queue_.front();
            queue_.pop_front();
        }
        changed_.notify_all();
        if (!frame) break;
        if (!failed_ && sendAndDrain(frame)) framesWritten_++;
        lib().av_frame_unref(frame);  // keeps the frame object for the next picture
        std::lock_guard lock(mutex_);
        free_.push_back(frame);
    }
    // End of stream: drain what the encoder holds, then complete the file.
    if (!failed_) sendAndDrain(nullptr);
    const bool ok = closeFile();
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        handler = std::move(handler_);
    }
    changed_.notify_all();
    (void)ok;
    if (handler) handler();
}

void MP4FileWriter::discard() { discard_ = true; }

bool MP4FileWriter::closeFile() {
    if (!failed_ && headerWritten_ && !discard_) {
        const int rc = lib().av_write_trailer(format_);
        if (rc < 0 || format_->pb->error < 0)
            fail("cannot complete " + path_ + ": " + avError(rc < 0 ? rc : format_->pb->error));
    }
    if (format_ && format_->pb) {
        const int rc = lib().avio_closep(&format_->pb);
        if (rc < 0) fail("cannot complete " + path_ + ": " + avError(rc));
    }
    if (tempFd_ >= 0) {
        ::close(tempFd_);
        tempFd_ = -1;
    }
    if (!failed_ && (!headerWritten_ || discard_)) {
        // Nothing was encoded (cancelled before the first frame), or the video is
        // not wanted: there is no video, and the target stays as it was.
        if (discard_) discarded_ = true;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    if (!failed_ && ::rename(tempPath_.c_str(), path_.c_str()) != 0)
        fail("cannot replace " + path_ + ": " + std::strerror(errno));
    if (failed_) {
        if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
        return false;
    }
    tempPath_.clear();
    completed_ = true;
    return true;
}

void MP4FileWriter::finishWithCompletionHandler(Handler handler) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        finishing_ = true;
        if (encoder_.joinable()) {
            handler_ = std::move(handler);
            queue_.push_back(nullptr);
        }
    }
    if (encoder_.joinable()) {
        changed_.notify_all();
        return;
    }
    // No frame ever reached the encoder: there is no file to complete.
    closeFile();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    if (handler) handler();
}

void MP4FileWriter::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
    lock.unlock();
    if (encoder_.joinable() && encoder_.get_id() != std::this_thread::get_id()) encoder_.join();
}
