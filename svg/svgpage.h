#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class SVGPageBridge;

// The offscreen page that shows one image at a time: a transparent viewport
// whose single image element is centred, displaced by an offset and drawn at
// the size its width and height attributes give, else at the image's natural
// size. It runs no scripts: loadUrl is the page's one entry point, and
// results come back through the bridge object ("external").
//
// Image files are read, parsed and drawn on svgDrawingPool(); the
// page's own loading, every bridge call and every signal happen on the main
// thread from the event loop, never inside a call into the page.
//
// Main thread only. Owns its image; never owns the bridge.
class SVGPage : public QObject {
    Q_OBJECT
public:
    explicit SVGPage(QObject* parent = nullptr);
    ~SVGPage() override;

    // Starts loading the page. From the event loop: windowObjectCleared(),
    // then loadFinished(). Nothing happens once the page is closed.
    void load();

    // The bridge object the page reports to; null removes it, and reports
    // made without one are lost.
    SVGPageBridge* external() const { return external_; }
    void external(SVGPageBridge* bridge) { external_ = bridge; }

    // Shows the image at url. Width, height and the offset are truncated to
    // integers; the size applies only when both are positive, and then stays
    // on the element for later loads. The offset moves the image right (x)
    // and up (y) from the centre. The result arrives through imageLoaded():
    // the size the element is drawn at, or 0 x 0 when the image could not be
    // loaded. A load started before an earlier one finished replaces it.
    //
    // url: an absolute path, a "file:" URL, or a path relative to the root
    // folder. Other schemes are not fetched and fail.
    void loadUrl(const QString& url, double width, double height, double x, double y);

    // The largest size an image is drawn at when no size attributes are set:
    // a larger natural size is scaled down to fit the box, keeping its aspect
    // ratio. An empty box (the default) leaves only svglimits' caps. Applies
    // to loads started afterwards.
    QSize drawLimit() const { return drawLimit_; }
    void drawLimit(QSize box) { drawLimit_ = box; }

    // The viewport, in pixels (the host view's size).
    QSize viewportSize() const { return viewport_; }
    void viewportSize(QSize size) { viewport_ = size; }

    // The page as laid out now, premultiplied ARGB32 of the viewport's size,
    // transparent where the image does not cover it. A null image when the
    // viewport is empty.
    QImage snapshot() const;

    // Stops the page: loads in flight are dropped, the bridge is removed.
    void close();
    bool isClosed() const { return closed_; }

Q_SIGNALS:
    void windowObjectCleared();
    void loadFinished();

private:
    struct Job {
        QString file;
        int w = 0, h = 0, x = 0, y = 0;
    };

    void resize(int w, int h);
    void offset(int x, int y);
    void src(const QString& url);
    void imageDidLoad(int generation, const QImage& pixels, QSize natural);
    void imageDidFail(int generation);

    SVGPageBridge* external_ = nullptr;
    QSize viewport_;
    bool closed_ = false;
    Job job_;
    // The image element: its size attributes (0 while unset), its position
    // offsets and its current pixels.
    int widthAttr_ = 0;
    int heightAttr_ = 0;
    QPoint position_;
    QImage pixels_;
    QSize natural_;
    QSize drawLimit_;
    // Tells a finished load whether it is still the current one.
    int generation_ = 0;
    // Expires with the page, so work posted to the main thread can tell.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
