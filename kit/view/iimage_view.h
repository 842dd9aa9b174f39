#pragma once

#include <QImage>
#include <QWidget>

// The content widget of an IImage: draws its image scaled to fill its whole
// rectangle on both axes independently. Ignores the pointer, so events reach
// the image view around it.
class IImageView : public QWidget {
public:
    explicit IImageView(QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    void image(const QImage& img);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage image_;
};
