#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <memory>
#include <optional>

#include "svg/svgpagebridge.h"
#include "svg/svgviewloadresult.h"

class SVGPage;

// Rasterizes SVG files: an offscreen view holding one page (SVGPage) that
// shows one image at a time. Callers queue load jobs; the view runs them one
// at a time, in order, once its page has loaded, resizes itself to each
// job's reported size and then calls the job's callback, in which the caller
// takes the snapshot:
//
//   auto* view = new SVGView;
//   view->loadSVGFile(path, [view](const SVGViewLoadResult& job) {
//       QImage image = view->snapshot();   // job.size, or empty on failure
//       view->close();
//       view->deleteLater();
//   });
//
// Everything completes from the event loop, never inside loadSVGFile.
// Main thread only: creation, loading, callbacks, snapshots and closing.
// The view owns its page and its jobs; deleting it closes it. A callback may
// close or delete the view.
class SVGView : public QObject, private SVGPageBridge {
    Q_OBJECT
public:
    // Frame (0, 0, 100, 100); starts loading the page.
    explicit SVGView(QObject* parent = nullptr);
    ~SVGView() override;

    // Queues the file at its natural size, centred.
    void loadSVGFile(const QString& path, SVGViewLoadResult::Callback callback);
    // Queues the file drawn at size (natural size unless both sides are at
    // least 1), moved by offset from the centre (x right, y up).
    void loadSVGFile(const QString& path, QSizeF size, QPointF offset,
                     SVGViewLoadResult::Callback callback);

    // The largest size a job asking for the natural size is drawn at: a
    // larger image is scaled down to fit the box, keeping its aspect ratio
    // (the job then reports the drawn size and, in naturalSize, the natural
    // one). An empty box, the default, draws at the natural size.
    void drawLimit(QSize box);

    // Starts the next queued job, if the page is ready and idle.
    void jobConsume();
    // Completes the pending job with a page report [file, width, height,
    // natural width, natural height] (the natural size may be missing).
    void jobFinished(const QVariantList& result);

    // The page at the view's current size: after a job, exactly its reported
    // size with transparent background; a null (0 x 0) image after a failed
    // load or once closed. Premultiplied ARGB32, top row first.
    QImage snapshot() const;

    // Shuts the view down: queued and pending jobs are dropped without their
    // callbacks, and the page is closed. Only the first call acts.
    void close();

    QRectF frame() const { return frame_; }
    void frame(const QRectF& frame);

    bool isReady() const { return isReady_; }
    bool isClosed() const { return isClosed_; }
    // Queued jobs, oldest first, and the one the page is working on.
    const QList<SVGViewLoadResult>& jobs() const { return jobs_; }
    const SVGViewLoadResult* pending() const { return pending_ ? &*pending_ : nullptr; }

    // Page notifications: the page's global objects were reset (installs the
    // bridge), and the page finished loading (runs the queue).
    void webViewDidClearWindowObjectForFrame();
    void webViewDidFinishLoadForFrame();

private:
    void setup();

    // SVGPageBridge: the page's "external" object.
    void log(const QString& message) override;
    void imageLoaded(const QVariantList& result) override;

    std::unique_ptr<SVGPage> page_;
    QRectF frame_{0, 0, 100, 100};
    QList<SVGViewLoadResult> jobs_;
    std::optional<SVGViewLoadResult> pending_;
    bool isReady_ = false;
    bool isClosed_ = false;
    // Expires with the view, so a callback that deletes it can be detected.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
