#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MP4FileWriter;
class VideoAssetClip;
class SerialQueue;
class VideoAsset;

// The state of one export run: the frame counters and the writer.
struct VideoExporterJob {
    int totalFrames = 0;
    int currentFrame = 0;
    std::unique_ptr<MP4FileWriter> writer;
    // The frame rendered last is still in this pack buffer, waiting to be encoded.
    int pendingSlot = -1;
    int pendingFrame = -1;
    double previousRenderTime = -1;

    VideoExporterJob();
    ~VideoExporterJob();
};

// Turns a list of image files into an MP4 slideshow: the images become clips of a
// timeline, consecutive clips overlap by the transition time and the overlap slides
// or cross-fades; an optional background picture lies under every frame. The frames
// are rendered one at a time on the exporter's own queue (whose thread holds the
// timeline's GL context) and encoded by the writer's thread meanwhile.
//
// Use: create; set transition, backgroundFile, gifExportType (and the durations and
// frame rate if wanted); addFile for each image; exportToVideoFile once; cancel at
// any time; poll progress. The callback is called exactly once, when the export has
// ended: status() then tells how (Completed, Cancelled, Failed). An exporter is used
// for one export. Keep it in a shared_ptr: a running export keeps it alive.
//
// The video never replaces one of its own images or its background (refused
// before anything is written), and an export in which no image could be read
// fails without writing a file.
class VideoExporter : public std::enable_shared_from_this<VideoExporter> {
public:
    enum class Status { Idle, Running, Completed, Cancelled, Failed };

    // Null when the offscreen GL context or framebuffer cannot be made.
    static std::shared_ptr<VideoExporter> create(int width, int height);
    ~VideoExporter();
    VideoExporter(const VideoExporter&) = delete;
    VideoExporter& operator=(const VideoExporter&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // 0 none, 1 slide, anything else fade.
    int transition() const { return transition_; }
    void transition(int t) { transition_ = t; }
    // 1: an animated GIF's clip lasts at least its whole animation.
    int gifExportType() const { return gifExportType_; }
    void gifExportType(int t) { gifExportType_ = t; }
    double transitionDuration() const { return transitionDuration_; }
    void transitionDuration(double d) { transitionDuration_ = d; }
    double clipDuration() const { return clipDuration_; }
    void clipDuration(double d) { clipDuration_ = d; }
    int frameRate() const { return frameRate_; }
    void frameRate(int r) { frameRate_ = r > 0 ? r : 30; }
    const std::optional<std::string>& backgroundFile() const { return backgroundFile_; }
    void backgroundFile(std::optional<std::string> f) { backgroundFile_ = std::move(f); }

    // Fraction of the video made so far; exactly 1 only once the last frame is in.
    // Any thread.
    double progress() const { return progress_.load(); }
    bool shouldCancel() const { return shouldCancel_.load(); }
    Status status() const { return status_.load(); }
    // Why the export failed; empty unless status() is Failed.
    std::string error() const;
    // Frames of the video (known once the export has started).
    int totalFrames() const { return totalFrames_.load(); }

    VideoAsset* asset() const { return asset_.get(); }

    // Appends one image; call in the order of the video, before exporting.
    void addFile(const std::string& path);
    // Lays the clips out and starts the frame loop; returns at once. The callback
    // runs on a thread of the exporter's (post it to the main thread as needed).
    void exportToVideoFile(const std::string& path, std::function<void()> callback);
    // The export stops before its next frame and keeps the frames made so far.
    void cancel() { shouldCancel_ = true; }
    // The export stops before its next frame and writes nothing: the temporary
    // file goes and an existing file at the path stays as it was. status() ends as
    // Cancelled. Any thread; a video already in place stays.
    void abort();
    // The images (not the background) that could not be read so far, in the
    // video's order, and how many images the video has. Once the export has
    // ended (after waitUntilReleased).
    std::vector<std::string> unreadableFiles() const;
    int imageCount() const { return imageCount_; }
    // Waits until the export has ended and the exporter's own threads have let go of
    // it: the callback has returned, the writer's thread has ended and the queue has
    // finished its tasks. The caller's reference can then be the last one, so the
    // exporter and its GL context end on the caller's thread. Not from the callback.
    void waitUntilReleased();

    // Shifts the clips to overlap and attaches the transition animations.
    void setupTransitions();

private:
    VideoExporter(int width, int height);
    void exportOneFrameOfJob(std::shared_ptr<VideoExporterJob> job, std::function<void()> callback);
    void frameRendered(std::shared_ptr<VideoExporterJob> job, std::function<void()> callback, int k,
                       double t);
    void scheduleNextFrame(std::shared_ptr<VideoExporterJob> job, std::function<void()> callback,
                           int k, double t);
    bool encodePending(VideoExporterJob& job);
    bool canRepeatPreviousFrame(double previous, double t) const;
    void finish(std::shared_ptr<VideoExporterJob> job, std::function<void()> callback,
                Status status);
    void fail(const std::string& reason);
    // Ends an export that never started writing: status Failed with the reason.
    void failBeforeWriting(const std::string& reason, std::function<void()> callback);

    int width_ = 0;
    int height_ = 0;
    int transition_ = 1;
    int gifExportType_ = 0;
    double transitionDuration_ = 0.6;
    double clipDuration_ = 3.0;
    int frameRate_ = 30;
    std::optional<std::string> backgroundFile_;
    std::atomic<double> progress_{0};
    std::atomic<bool> shouldCancel_{false};
    std::atomic<bool> shouldAbort_{false};
    // The running export's writer (owned by its job), for abort().
    std::atomic<MP4FileWriter*> writer_{nullptr};
    int imageCount_ = 0;
    VideoAssetClip* backgroundClip_ = nullptr;  // owned by the timeline
    std::atomic<Status> status_{Status::Idle};
    std::atomic<int> totalFrames_{0};
    mutable std::mutex errorMutex_;
    std::string error_;
    // Intervals in which the picture changes: the transition animations, and the
    // instants clips begin and end. A frame whose render time and the previous one's
    // touch none of them repeats the previous frame, unless an animated image shows.
    std::vector<std::pair<double, double>> changes_;

    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<VideoAsset> asset_;
    std::shared_ptr<VideoExporterJob> job_;
};
