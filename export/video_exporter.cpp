/*
 * Turns the clips on the timeline into an MP4 file, one frame at a time, on the exporter's serial
 * queue. addFile lines images up back to back, and exportToVideoFile overlaps them and adds the
 * background before it starts the frame loop. Each frame goes through exportOneFrameOfJob,
 * renderAtTime, frameRendered and scheduleNextFrame, with one queued task per frame. Rendered
 * frames are read back into two alternating pack buffers, so frame k is copied while frame k-1 is
 * encoded; job->pendingSlot tracks which buffer is waiting. Frames in which nothing changes are
 * repeated rather than rendered, and finish sets the final status in the writer's completion
 * handler.
 */
#include "export/video_exporter.h"

#include <algorithm>
#include <cmath>

#include "engine/animate.h"
#include "engine/gl/drawable.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "export/mp4_file_writer.h"
#include "export/output_path.h"
#include "export/serial_queue.h"
#include "export/video_asset.h"
#include "stage/view_node.h"

namespace {

// A dot before the last slash belongs to a directory, so "a.d/file" has no extension; the match
// ignores case, so "x/Anim.GIF" matches a lowercase ext of "gif".
bool hasExtension(const std::string& path, const char* ext) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string e = path.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return e == ext;
}

// A timed animation that stays on its node, so the timeline renders at any time.
void runTimed(orra::Node* node, orra::Animate* animation, double begin, double duration) {
    animation->beginTime(begin);
    animation->duration(duration);
    animation->disposable(false);
    node->runAnimation(animation);
}

}  // namespace

VideoExporterJob::VideoExporterJob() = default;
VideoExporterJob::~VideoExporterJob() = default;

VideoExporter::VideoExporter(int width, int height) : width_(width), height_(height) {}

// The exporter is built inside a shared_ptr before any task runs, because every queued task takes
// shared_from_this().
std::shared_ptr<VideoExporter> VideoExporter::create(int width, int height) {
    std::shared_ptr<VideoExporter> exporter(new VideoExporter(width, height));
    exporter->queue_ = std::make_unique<SerialQueue>();
    // The timeline's GL context is made, and stays current, on the queue's thread.
    exporter->queue_->sync([&] { exporter->asset_.reset(VideoAsset::create(width, height)); });
    if (!exporter->asset_) return nullptr;
    exporter->asset_->setQueue(exporter->queue_.get());
    return exporter;
}

// The timeline's GL context lives on the queue's thread, so the asset is destroyed there: directly
// when already on the queue, through sync otherwise. This must happen before queue_ is reset.
VideoExporter::~VideoExporter() {
    if (asset_) {
        if (queue_->isCurrent())
            asset_.reset();
        else
            queue_->sync([this] { asset_.reset(); });
    }
    job_.reset();
    queue_.reset();
}

std::string VideoExporter::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

// Only the first reason is kept, so a later, more general failure (such as finish's) does not hide
// the cause.
void VideoExporter::fail(const std::string& reason) {
    std::lock_guard lock(errorMutex_);
    if (error_.empty()) error_ = reason;
}

// shouldCancel_ stops the frame loop; shouldAbort_ makes exportToVideoFile and finish discard a
// writer that does not exist yet.
void VideoExporter::abort() {
    shouldAbort_ = true;
    shouldCancel_ = true;
    if (MP4FileWriter* writer = writer_.load()) writer->discard();
}

std::vector<std::string> VideoExporter::unreadableFiles() const {
    std::vector<std::string> files;
    for (const VideoAssetClip* clip : asset_->clips())
        if (clip != backgroundClip_ && clip->loadFailed()) files.push_back(clip->file());
    return files;
}

void VideoExporter::addFile(const std::string& path) {
    ++imageCount_;
    auto* clip = new VideoAssetClip();
    clip->setFile(path);
    // An animated image plays once in the video.
    clip->node()->content()->isLooping(false);
    // Each clip begins where the timeline currently ends: with 3 s clips, the third one begins at
    // 6.
    clip->setBeginTime(asset_->duration());
    clip->setDuration(clipDuration_);
    // With gifExportType_ 1, a GIF longer than clipDuration_ keeps its whole animation; the next
    // clip then begins after it.
    if (gifExportType_ == 1 && hasExtension(path, "gif")) {
        // Only measures the animation: no pixels are decoded, no texture is made.
        std::unique_ptr<orra::ImageSprite> sprite(orra::ImageSprite::createFromFile(path.c_str()));
        if (sprite && sprite->duration() > clipDuration_) clip->setDuration(sprite->duration());
    }
    asset_->addClip(clip);
}

void VideoExporter::setupTransitions() {
    // The list is copied, so sortClips below does not reorder this loop, and first and last stay
    // the first and last images of the video.
    const std::vector<VideoAssetClip*> clips = asset_->clips();
    if (transition_ != 0) {
        // Clip i moves back by i * T, so consecutive clips overlap by T: with 3 s clips and T 0.6
        // they span [0,3], [2.4,5.4] and [4.8,7.8].
        for (size_t i = 1; i < clips.size(); ++i)
            clips[i]->setBeginTime(clips[i]->beginTime() - transitionDuration_ * double(i));
        asset_->sortClips();
    }
    const double T = transitionDuration_;
    const float W = float(width_);
    const VideoAssetClip* first = clips.empty() ? nullptr : clips.front();
    const VideoAssetClip* last = clips.empty() ? nullptr : clips.back();
    for (VideoAssetClip* clip : clips) {
        mosa::ViewNode* node = clip->node();
        const double b = clip->beginTime(), d = clip->duration();
        // The begin and end instants always count as changes, even without a transition.
        changes_.emplace_back(b, b);
        changes_.emplace_back(b + d, b + d);
        if (transition_ == 0) {
            node->position(orra::Vector3(0, 0, 0));
            continue;
        }
        changes_.emplace_back(b, b + T);
        if (clip != last) changes_.emplace_back(b + d - T, b + d);
        if (transition_ == 1) {
            // A clip other than the first waits W + 80 to the right, slides in over its first T
            // seconds, and slides out to the left over its last T seconds unless it is the last
            // clip.
            node->position(clip == first ? orra::Vector3(0, 0, 0) : orra::Vector3(W + 80, 0, 0));
            runTimed(node, orra::Animate::position(0, 0, 0, 0), b, T);
            if (clip != last)
                runTimed(node, orra::Animate::position(-W - 80, 0, 0, 0), b + d - T, T);
        } else {
            if (clip == first)
                node->opacity(0.5f);
            else
                node->hide();
            runTimed(node, orra::Animate::show(0), b, T);
            if (clip != last) runTimed(node, orra::Animate::hide(0), b + d - T, T);
        }
    }
}

// Status and callback go through the queue, so the callback runs on the exporter's thread, after
// exportToVideoFile has returned, as it does on every other path.
void VideoExporter::failBeforeWriting(const std::string& reason, std::function<void()> callback) {
    fail(reason);
    std::shared_ptr<VideoExporter> self = shared_from_this();
    queue_->async([self, callback] {
        self->status_ = Status::Failed;
        if (callback) callback();
    });
}

void VideoExporter::exportToVideoFile(const std::string& path, std::function<void()> callback) {
    status_ = Status::Running;
    std::vector<std::string> inputs;
    inputs.reserve(asset_->clips().size() + 1);
    for (const VideoAssetClip* clip : asset_->clips()) inputs.push_back(clip->file());
    if (backgroundFile_) inputs.push_back(*backgroundFile_);
    // Every input, the background included, is checked before anything is laid out or written.
    if (std::optional<std::string> input = inputAtOutput(path, inputs)) {
        failBeforeWriting("the video would replace " + *input + ", one of its own images",
                          callback);
        return;
    }
    setupTransitions();
    // The background is added after setupTransitions so it is not shifted. It spans the whole
    // overlapped duration, lies below the images at layer -1, and its end counts as a change.
    if (backgroundFile_) {
        auto* clip = new VideoAssetClip();
        clip->setFile(*backgroundFile_);
        clip->setScale("fullfill");
        clip->setLayer(-1);
        clip->setBeginTime(0);
        clip->setDuration(asset_->duration());
        asset_->addClip(clip);
        backgroundClip_ = clip;
        changes_.emplace_back(clip->endTime(), clip->endTime());
    }
    auto job = std::make_shared<VideoExporterJob>();
    job->currentFrame = 0;
    // A duration like 5.4 s is 5.39999... in binary: without the allowance the
    // video would lose its last frame.
    job->totalFrames = int(asset_->duration() * frameRate_ + 1 + 1e-6);
    // The + 1 adds a frame at the very end: 5.4 s at 30 fps gives 163 frames, numbered 0 to 162.
    totalFrames_ = job->totalFrames;
    orra::Drawable* drawable = asset_->scene()->drawable();
    job->writer = std::make_unique<MP4FileWriter>(path, drawable->width(), drawable->height(), 0);
    job_ = job;
    writer_ = job->writer.get();
    // An abort that came before the writer existed is applied here.
    if (shouldAbort_) job->writer->discard();
    std::shared_ptr<VideoExporter> self = shared_from_this();
    // A writer that failed when it was created still ends through finish on the queue, so the
    // callback is called exactly once.
    if (job->writer->failed()) {
        queue_->async([self, job, callback] { self->finish(job, callback, Status::Failed); });
        return;
    }
    queue_->async([self, job, callback] { self->exportOneFrameOfJob(job, callback); });
}

void VideoExporter::waitUntilReleased() {
    // The writer calls back on its own thread, holding the exporter until the
    // callback returns: joined here. Without an encoder thread it called back on
    // the queue, inside the task that finished the export.
    if (job_ && job_->writer) job_->writer->waitUntilFinished();
    // Each task (and the exporter it holds) is dropped before the next one runs.
    queue_->sync([] {});
}

// previous < 0 means no frame has been rendered yet. An interval blocks the repeat when it
// overlaps [previous, t]: with previous 2.9 and t 2.9333, the slide (2.4, 3.0) forces a render,
// and so does a point change (3, 3) when previous is 2.99 and t is 3.0333.
bool VideoExporter::canRepeatPreviousFrame(double previous, double t) const {
    if (previous < 0) return false;
    // Nothing changes from the previous render time to this one...
    for (const auto& [from, to] : changes_)
        if (!(to < previous || from > t)) return false;
    // ...and no animated image is playing.
    for (const VideoAssetClip* clip : asset_->clips()) {
        if (!(clip->beginTime() <= t && t < clip->endTime())) continue;
        const orra::Sprite* sprite = clip->node()->content()->sprite();
        if (sprite && sprite->frames() > 1) return false;
    }
    return true;
}

bool VideoExporter::encodePending(VideoExporterJob& job) {
    // -1 means no frame is waiting, which counts as success.
    if (job.pendingSlot < 0) return true;
    const int slot = job.pendingSlot;
    // The slot is cleared first, so a frame whose encoding failed is never encoded again.
    job.pendingSlot = -1;
    // The timestamp is the frame index over the frame rate: frame 45 at 30 fps is 1.5 s.
    const MediaTime pts{job.pendingFrame, frameRate_};
    const MediaTime duration{1, frameRate_};
    const unsigned char* pixels = asset_->mapReadback(slot);
    bool ok = false;
    if (pixels) {
        ok = job.writer->encodePixels(pixels, asset_->scene()->drawable()->width() * 4, true, pts,
                                      duration);
        asset_->unmapReadback(slot);
    } else {
        fail("cannot read frame " + std::to_string(job.pendingFrame) + " back from the GPU");
        return false;
    }
    if (!ok)
        fail(job.writer->error().empty()
                 ? "the encoder did not take frame " + std::to_string(job.pendingFrame)
                 : job.writer->error());
    return ok;
}

void VideoExporter::exportOneFrameOfJob(std::shared_ptr<VideoExporterJob> job,
                                        std::function<void()> callback) {
    // Cancelling still encodes the frame waiting in its pack buffer, so every frame that was
    // rendered stays in the file.
    if (shouldCancel_) {
        // The frames made so far stay in the file.
        const bool ok = encodePending(*job);
        finish(job, callback, ok ? Status::Cancelled : Status::Failed);
        return;
    }
    const int k = job->currentFrame;
    const bool lastFrame = k + 1 == job->totalFrames;
    // At the very end no clip is active any more: the last frame is taken just before.
    const double t = lastFrame ? asset_->duration() - 0.001 : double(k) / frameRate_;

    // The last frame is always rendered, so the video ends on a frame taken at its own time.
    if (!lastFrame && canRepeatPreviousFrame(job->previousRenderTime, t)) {
        // The picture cannot differ from the one before: encode that again.
        if (!encodePending(*job) ||
            !job->writer->repeatLastFrame(MediaTime{k, frameRate_}, MediaTime{1, frameRate_})) {
            fail(job->writer->error().empty()
                     ? "the encoder did not take frame " + std::to_string(k)
                     : job->writer->error());
            finish(job, callback, Status::Failed);
            return;
        }
        scheduleNextFrame(job, callback, k, t);
        return;
    }
    std::shared_ptr<VideoExporter> self = shared_from_this();
    asset_->renderAtTime(t,
                         [self, job, callback, k, t] { self->frameRendered(job, callback, k, t); });
}

void VideoExporter::frameRendered(std::shared_ptr<VideoExporterJob> job,
                                  std::function<void()> callback, int k, double t) {
    // Read this frame into the free pack buffer while the previous one is encoded.
    const int slot = job->pendingSlot == 0 ? 1 : 0;
    // The GPU copy of frame k starts before frame k-1 is encoded, so the two run at once.
    if (!asset_->startReadback(slot)) {
        fail("cannot read frame " + std::to_string(k) + " back from the GPU");
        finish(job, callback, Status::Failed);
        return;
    }
    if (!encodePending(*job)) {
        finish(job, callback, Status::Failed);
        return;
    }
    job->pendingSlot = slot;
    job->pendingFrame = k;
    job->previousRenderTime = t;

    // After the last frame nothing else would flush the buffer, so it is encoded at once.
    if (k + 1 == job->totalFrames) {
        if (!encodePending(*job)) {
            finish(job, callback, Status::Failed);
            return;
        }
        progress_ = 1.0;
        finish(job, callback, Status::Completed);
        return;
    }
    scheduleNextFrame(job, callback, k, t);
}

// Frame k (at time t) is done: reports the progress and queues frame k + 1.
void VideoExporter::scheduleNextFrame(std::shared_ptr<VideoExporterJob> job,
                                      std::function<void()> callback, int k, double t) {
    const double duration = asset_->duration();
    // Progress stays below 1 until the export has completed; a timeline with no duration reports
    // 0.
    progress_ = duration > 0 ? std::min(t / duration, 0.999999) : 0.0;
    job->currentFrame = k + 1;
    std::shared_ptr<VideoExporter> self = shared_from_this();
    queue_->async([self, job, callback] { self->exportOneFrameOfJob(job, callback); });
}

void VideoExporter::finish(std::shared_ptr<VideoExporterJob> job, std::function<void()> callback,
                           Status status) {
    std::shared_ptr<VideoExporter> self = shared_from_this();
    MP4FileWriter* writer = job->writer.get();
    if (shouldAbort_) writer->discard();
    bool noImage = false;
    // When every image failed to load, the video would show only the background, so it is
    // discarded. unreadableFiles leaves the background out.
    if (status == Status::Completed && imageCount_ > 0 &&
        int(unreadableFiles().size()) == imageCount_) {
        // A video of nothing but the background is no export: it replaces nothing.
        noImage = true;
        writer->discard();
    }
    // The handler runs after the writer has closed. The first matching case decides the status: no
    // image, discarded (which includes aborted), writer failure, and a file that was not
    // completed.
    writer->finishWithCompletionHandler([self, writer, callback, status, noImage] {
        Status final = status;
        if (noImage) {
            self->fail("no image could be read");
            final = Status::Failed;
        } else if (writer->discarded()) {
            final = Status::Cancelled;
        } else if (writer->failed()) {
            self->fail(writer->error());
            final = Status::Failed;
        } else if (status == Status::Completed && !writer->completed()) {
            self->fail("the video file was not completed");
            final = Status::Failed;
        }
        // A progress of 1 stays reserved for a completed export.
        if (final != Status::Completed && self->progress_.load() >= 1.0) self->progress_ = 0.999999;
        self->status_ = final;
        if (callback) callback();
    });
}
