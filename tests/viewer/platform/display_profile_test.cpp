// The display profile read from the X server's root window: a test client sets
// _ICC_PROFILE as a colour daemon would, and images then decode for it.
#include "viewer/display_profile.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QBuffer>
#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/platform/color_manager.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "tests/support/colour.h"

namespace {

using testsupport::near;

// A client of its own on the test's X server.
class RootProperty {
public:
    RootProperty() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const char name[] = "_ICC_PROFILE";
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        if (r) atom_ = r->atom;
        std::free(r);
    }
    ~RootProperty() {
        remove();
        xcb_disconnect(c_);
    }
    bool ok() const { return atom_ != XCB_ATOM_NONE; }
    void set(const std::string& bytes, uint8_t format = 8) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_CARDINAL, format,
                            uint32_t(bytes.size() / (format / 8)), bytes.data());
        sync();
    }
    void remove() {
        if (!ok()) return;
        xcb_delete_property(c_, root_, atom_);
        sync();
    }

private:
    // A round trip: the server has applied the requests before the reply.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// sRGB (230, 80, 60), untagged, decoded for the current display.
QRgb decodedPatch() {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(qRgb(230, 80, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "png");
    std::unique_ptr<orra::ImageSource> src(
        orra::ImageSource::createWithData(png.constData(), size_t(png.size())));
    std::unique_ptr<orra::Image> decoded(src ? src->createImageAtIndex(0) : nullptr);
    return decoded ? decoded->qimage().pixel(1, 1) : 0;
}

TEST(DisplayProfileTest, TheRootWindowsProfileBecomesTheTarget) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    RootProperty property;
    ASSERT_TRUE(property.ok());
    const std::string p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString();

    property.remove();
    EXPECT_TRUE(DisplayProfile::fromX11().empty());
    DisplayProfile::apply();
    EXPECT_TRUE(orra::ColorManager::displayProfile().empty());
    EXPECT_TRUE(near(decodedPatch(), 230, 80, 60, 0));

    // A Display P3 screen: sRGB's colour is P3's (213, 91, 70).
    property.set(p3);
    EXPECT_EQ(DisplayProfile::fromX11(), p3);
    DisplayProfile::apply();
    EXPECT_EQ(orra::ColorManager::displayProfile(), p3);
    const QRgb onP3 = decodedPatch();
    EXPECT_TRUE(near(onP3, 213, 91, 70, 2))
        << qRed(onP3) << "," << qGreen(onP3) << "," << qBlue(onP3);

    // Bytes that are no profile, and items of the wrong size, leave sRGB.
    for (uint8_t format : {8, 32}) {
        SCOPED_TRACE(int(format));
        property.set(std::string(400, '\x5a'), format);
        ::testing::internal::CaptureStderr();
        DisplayProfile::apply();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(orra::ColorManager::displayProfile().empty());
        EXPECT_TRUE(near(decodedPatch(), 230, 80, 60, 0));
        if (format == 8) {
            EXPECT_NE(log.find("taken as sRGB"), std::string::npos) << log;
        }
    }

    property.remove();
    DisplayProfile::apply();
    EXPECT_TRUE(orra::ColorManager::displayProfile().empty());
}

}  // namespace
