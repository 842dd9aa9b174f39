/*
 * Runs queued SVG load jobs one at a time against a single SVGPage. setup creates the page,
 * connects its two signals and starts its load. windowObjectCleared installs the view as the
 * page's bridge, and loadFinished marks the view ready and starts the queue. jobConsume hands the
 * head job to loadUrl. The page's imageLoaded report returns through jobFinished, which resizes
 * the frame (and so the viewport) to the drawn size before calling the job's callback, then starts
 * the next job. close drops all jobs and detaches from the page.
 */
#include "svg/svgview.h"

#include <cmath>

#include "svg/svgpage.h"
#include "svg/svgpreflight.h"

SVGView::SVGView(QObject* parent) : QObject(parent) { setup(); }

SVGView::~SVGView() { close(); }

void SVGView::setup() {
    // Runs libxml2's setup only once per process, through call_once, so every later view pays
    // nothing here; it is done on the main thread before any preflight check.
    SVGPreflight::initParser();
    page_ = std::make_unique<SVGPage>();
    // The default 100 x 100 frame becomes the page's first viewport.
    page_->viewportSize(frame_.size().toSize());
    connect(page_.get(), &SVGPage::windowObjectCleared, this,
            &SVGView::webViewDidClearWindowObjectForFrame);
    connect(page_.get(), &SVGPage::loadFinished, this, &SVGView::webViewDidFinishLoadForFrame);
    // Both signals arrive later from the event loop, so they find the connections already made.
    page_->load();
}

void SVGView::loadSVGFile(const QString& path, SVGViewLoadResult::Callback callback) {
    loadSVGFile(path, QSizeF(0, 0), QPointF(0, 0), std::move(callback));
}

void SVGView::loadSVGFile(const QString& path, QSizeF size, QPointF offset,
                          SVGViewLoadResult::Callback callback) {
    // After close a job is dropped without its callback ever running.
    if (isClosed_) return;
    jobs_.append({path, size, offset, std::move(callback), QSizeF()});
    jobConsume();
}

void SVGView::drawLimit(QSize box) { page_->drawLimit(box); }

void SVGView::jobConsume() {
    // One job at a time: it waits for the page's loadFinished (isReady_) and for the pending job
    // to complete; an empty queue ends the chain.
    if (!isReady_ || pending_ || jobs_.isEmpty()) return;
    pending_ = jobs_.takeFirst();
    page_->loadUrl(pending_->file, pending_->size.width(), pending_->size.height(),
                   pending_->offset.x(), pending_->offset.y());
}

void SVGView::jobFinished(const QVariantList& result) {
    if (!pending_) return;  // a report that no job is waiting for
    // A missing entry, NaN, infinity, zero or a negative value all read as 0, so a report of only
    // [file, 120, 80] gives a natural size of 0 x 0.
    auto dimension = [&](int i) {
        double v = result.size() > i ? result.at(i).toDouble() : 0.0;
        return std::isfinite(v) && v > 0 ? v : 0.0;
    };
    SVGViewLoadResult job = std::move(*pending_);
    job.size = QSizeF(float(dimension(1)), float(dimension(2)));
    job.naturalSize = QSizeF(float(dimension(3)), float(dimension(4)));
    pending_.reset();
    // Keeps the top-left and takes the drawn size, which also sets the page viewport; a snapshot
    // taken in the callback is then exactly that size, and after a failed load 0 x 0, a null
    // image.
    frame(QRectF(frame_.topLeft(), job.size));

    if (job.callback) {
        // If the callback deletes the view, alive_ dies with it and this weak copy expires; no
        // member may be touched after that.
        std::weak_ptr<int> alive = alive_;
        job.callback(job);
        if (alive.expired()) return;  // the callback deleted the view
    }
    // A callback that closed the view left isReady_ false, so this does nothing then.
    jobConsume();
}

QImage SVGView::snapshot() const {
    if (isClosed_) return {};
    return page_->snapshot();
}

void SVGView::close() {
    if (isClosed_) return;
    isClosed_ = true;
    isReady_ = false;
    // Closing the page drops its loads in flight; disconnecting and removing the bridge keep later
    // signals and reports from reaching this view.
    page_->close();
    page_->disconnect(this);
    page_->external(nullptr);
    jobs_.clear();
    pending_.reset();
}

void SVGView::frame(const QRectF& frame) {
    frame_ = frame;
    // Sides are rounded to the nearest pixel, so a width of 99.5 gives a 100-pixel viewport.
    page_->viewportSize(QSize(int(std::lround(frame.width())), int(std::lround(frame.height()))));
}

void SVGView::webViewDidClearWindowObjectForFrame() { page_->external(this); }

void SVGView::webViewDidFinishLoadForFrame() {
    if (isClosed_) return;
    isReady_ = true;
    jobConsume();
}

void SVGView::log(const QString&) {
    // The page's progress notes are not needed: imageLoaded carries the result.
}

void SVGView::imageLoaded(const QVariantList& result) { jobFinished(result); }
