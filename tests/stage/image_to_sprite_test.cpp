/*
 * Checks that a QImage turns into a one-frame sprite whose size is in points (pixels divided by
 * the device pixel ratio), and that a null image gives no sprite.
 */
#include "stage/image_to_sprite.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "engine/impl/image_sprite.h"

TEST(ImageToSprite, InMemoryImagesBecomeSpritesOfTheirSizeInPoints) {
    QImage scaled(30, 20, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::red);
    scaled.setDevicePixelRatio(2);
    std::unique_ptr<orra::ImageSprite> sprite(mosa::imageToSprite(scaled));
    ASSERT_NE(sprite, nullptr);
    // 30 x 20 pixels at ratio 2 give 15 x 10 points.
    EXPECT_FLOAT_EQ(sprite->width(), 15);
    EXPECT_FLOAT_EQ(sprite->height(), 10);
    EXPECT_EQ(sprite->frames(), 1);

    EXPECT_EQ(mosa::imageToSprite(QImage()), nullptr);
}
