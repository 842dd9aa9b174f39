#pragma once

#include <QImage>
#include <QString>

#include "kit/view/iview.h"

class IImageView;

// A kit view that shows a bitmap loaded from a source reference (a data URI,
// an http(s) URL, an absolute path or a path relative to the application
// resources) through the shared resource manager. Tag name "img".
// An automatic size follows the image's natural size and proportions.
class IImage : public IView {
    Q_OBJECT
public:
    explicit IImage(QWidget* host = nullptr);

    // A new image view showing src.
    static std::unique_ptr<IImage> imageNamed(const QString& src);

    const QString& src() const { return src_; }
    // Stores the source and requests its image; remote images arrive later.
    void setSrc(const QString& src);
    const QImage& image() const { return image_; }
    // A null image clears the view.
    void setImage(const QImage& image);

    // The content widget, created and installed on first use.
    QWidget* imageView();
    void setImageView(IImageView* view);

    void layout() override;

private:
    QString src_;
    QImage image_;
    IImageView* imageView_ = nullptr;
};
