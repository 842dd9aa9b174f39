// The information panel in a real window: I shows it, it follows every step
// with the new file's fields, values are copied with a click, and the position
// becomes a geo: URI.
#include <QClipboard>
#include <QTest>

#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "tests/support/patience.h"
#include "tests/viewer/metadata/photo_fixture.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/control_bar.h"
#include "viewer/info_panel.h"

namespace {

class InfoPanelTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        photo_fixture::writePhoto(path("a.jpg"), photo_fixture::cameraTags(), 64, 48);
        photo_fixture::Tags b;
        b.make = "NIKON CORPORATION";
        b.model = "NIKON Z 6";
        photo_fixture::writePhoto(path("b.jpg"), b, 32, 24);
    }

    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, testsupport::kPatienceMs);
    }

    // The value label of a field, found as the kit built it.
    static ILabel* labelOf(InfoPanel* panel, const QString& field) {
        for (ILabel* label : panel->findChildren<ILabel*>())
            if (label->vid() == field) return label;
        return nullptr;
    }
};

TEST_F(InfoPanelTest, TheKeyShowsThePanelAndItFollowsEveryStep) {
    MuraWindow* w = open(path("a.jpg"));
    InfoPanel* panel = w->infoPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return w->isActiveWindow(); }));
    QTest::keyClick(w->windowHandle(), Qt::Key_I);
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    EXPECT_TRUE(w->infoAction()->isChecked());

    ASSERT_TRUE(waitFor([&] { return panel->shownFile() == path("a.jpg"); }));
    EXPECT_EQ(panel->valueOf("name"), "a.jpg");
    EXPECT_EQ(panel->valueOf("pixel_size"), QString::fromUtf8("64 \u00d7 48"));
    EXPECT_EQ(panel->valueOf("format"), "JPEG");
    EXPECT_EQ(panel->valueOf("taken"), "2021-07-14 18:30:05");
    EXPECT_EQ(panel->valueOf("camera"), "Canon EOS R6");
    EXPECT_EQ(panel->valueOf("exposure"), "f/2.8, 1/250 s, ISO 400, 50 mm");
    EXPECT_EQ(panel->valueOf("gps"), QString::fromUtf8("48.8582\u00b0 N, 2.2945\u00b0 W, 35 m"));
    EXPECT_EQ(panel->mapUrl().toString(), "geo:48.858200,-2.294500");
    EXPECT_EQ(panel->valueOf("keywords"), "holiday, Paris, tower");
    EXPECT_EQ(panel->valueOf("rating"), QString::fromUtf8("\u2605\u2605\u2605\u2605\u2606"));
    EXPECT_EQ(panel->valueOf("description"), "Evening at the river");
    // The panel sits at the right, inside the window, above the control bar's strip.
    EXPECT_EQ(panel->geometry().right(), panel->parentWidget()->width() - 1);
    EXPECT_GT(panel->height(), 200);

    // Drawn for real: the column is darker than the canvas behind it would be
    // and the values are light text on it.
    const QImage shot = panel->grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 100; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 200;
    EXPECT_GT(light, 50) << "no text drawn in the value column";

    // A click on a value copies it.
    ILabel* camera = labelOf(panel, "camera");
    ASSERT_NE(camera, nullptr);
    const QPoint at = camera->mapTo(w, QPoint(4, camera->height() / 2));
    QTest::mouseMove(w->windowHandle(), at);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitFor([&] { return panel->selection() == "Canon EOS R6"; }));
    EXPECT_EQ(QApplication::clipboard()->text(), "Canon EOS R6");

    // A step shows the next file's fields; the fields it lacks go.
    w->nextSlide();
    ASSERT_TRUE(waitFor([&] { return panel->shownFile() == path("b.jpg"); }));
    EXPECT_EQ(panel->valueOf("name"), "b.jpg");
    EXPECT_EQ(panel->valueOf("camera"), "NIKON CORPORATION NIKON Z 6");
    EXPECT_EQ(panel->valueOf("gps"), "");
    EXPECT_TRUE(panel->mapUrl().isEmpty());
    EXPECT_EQ(panel->selection(), "");

    // The menu item hides it again.
    w->infoAction()->trigger();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(w->infoAction()->isChecked());
}

TEST_F(InfoPanelTest, TheControlBarButtonTogglesThePanel) {
    MuraWindow* w = open(path("b.jpg"));
    ASSERT_NE(w->controlBar(), nullptr);
    ASSERT_NE(w->controlBar()->icon("info"), nullptr);
    w->controlBar()->onClick(w->controlBar()->icon("info"));
    ASSERT_TRUE(w->infoPanel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return w->infoPanel()->valueOf("name") == "b.jpg"; }));
}

}  // namespace
