/*
 * Stores an image and repaints it stretched over the widget's whole rectangle, so the widget's
 * geometry decides the drawn size.
 */
#include "kit/view/iimage_view.h"

#include <QPainter>

IImageView::IImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IImageView::image(const QImage& img) {
    image_ = img;
    update();
}

void IImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), image_);
}
