/*
 * IImage shows a bitmap that it requests by source from the shared resource manager, and it draws
 * that bitmap through an IImageView content widget created on first use. setSrc stores the source
 * and asks the manager for it. The manager's callback passes the image to setImage, which hands it
 * to the content widget and marks layout and display. In layout, the content widget is sized to
 * the image's natural pixels. For each axis the style sizes automatically, the inner width or
 * height is then derived from the image and the aspect ratio before the base layout runs.
 */
#include "kit/view/iimage.h"

#include <QPointer>

#include "kit/resource/iresource_mananger.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage_view.h"

IImage::IImage(QWidget* host) : IView(host) { style()->tagName("img"); }

std::unique_ptr<IImage> IImage::imageNamed(const QString& src) {
    auto img = std::make_unique<IImage>();
    img->setSrc(src);
    return img;
}

void IImage::setSrc(const QString& src) {
    src_ = src;
    // The QPointer lets the callback notice that this view was deleted before the image arrived.
    // requested is captured by value, so the comparison uses the source of this particular
    // request.
    QPointer<IImage> self(this);
    const QString requested = src;
    IResourceMananger::sharedMananger()->loadImageSrc(src, [self, requested](const QImage& img) {
        // A download may land after the source changed again: keep the newest.
        if (self && self->src_ == requested) self->setImage(img);
    });
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void IImage::setImage(const QImage& image) {
    image_ = image;
    // The static_cast holds because imageView_ is only ever an IImageView, which is created here
    // on demand if none is installed yet.
    auto* view = static_cast<IImageView*>(imageView());
    view->image(image);
    view->setGeometry(QRect(QPoint(0, 0), image.size()));
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

QWidget* IImage::imageView() {
    if (!imageView_) {
        imageView_ = new IImageView();
        addUIView(imageView_);
    }
    return imageView_;
}

void IImage::setImageView(IImageView* view) {
    // Installing a different view deletes the previous one. Passing the current view again keeps
    // it and only installs it once more.
    if (imageView_ && imageView_ != view) delete imageView_;
    imageView_ = view;
    if (view) addUIView(view);
}

void IImage::layout() {
    if (imageView_) {
        const double nw = image_.width(), nh = image_.height();
        imageView_->setGeometry(0, 0, int(nw), int(nh));
        IStyle* s = style();
        if (s->resizeWidth()) s->setInnerWidth(nw);
        if (s->resizeHeight()) s->setInnerHeight(nh);
        // The ratio stays 1 for an empty image with no aspect-ratio declaration, which keeps the
        // divisions below defined.
        double ratio = 1;
        if (s->aspectRatio() > 0)
            ratio = s->aspectRatio();
        else if (nw != 0 && nh != 0)
            ratio = nw / nh;
        // Height is derived from width first, then width from height. For a 200x100 image (ratio
        // 2) with a fixed width of 300, the height becomes 150. With a fixed height of 50, the
        // width first takes 200 and is then replaced by 100.
        if (s->resizeHeight()) s->setInnerHeight(s->innerWidth() / ratio);
        if (s->resizeWidth()) s->setInnerWidth(s->innerHeight() * ratio);
    }
    IView::layout();
}
