// The Preferences window with real viewer windows: themes reach every open window at
// once, the menu bar follows the theme and full screen, Ctrl+, opens the window.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTextBrowser>
#include <QToolTip>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <memory>

#include "engine/gl/texture.h"
#include "engine/platform/image_source.h"
#include "prefs/preference_store.h"
#include "prefs/preference_window.h"
#include "prefs/resources.h"
#include "tests/support/colour.h"
#include "tests/support/patience.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

using testsupport::near;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);

int luma(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000; }

}  // namespace

class PreferencesWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        res = dir.path() + "/res";
        theme("default", kRed, "#f2f2f2");
        theme("light", kBlue, "#222222");
        theme("plain", QColor(), "#ffffff");  // no background picture
        Resources::root(res.toStdString());
    }
    void TearDown() override {
        WindowTest::TearDown();
        Resources::root("");
    }
    void theme(const QString& name, QColor bg, const char* color) {
        QDir().mkpath(res + "/themes/" + name);
        if (bg.isValid()) {
            ASSERT_TRUE(testimages::writeSolid(res + "/themes/" + name + "/bg.png", 64, 64, bg));
        }
        QFile f(res + "/themes/" + name + "/config.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"color\": \"") + color + "\"}");
    }
    MuraWindow* openOne(const QString& name) {
        EXPECT_TRUE(testimages::writeSolid(dir.path() + "/" + name, 40, 40, kGreen));
        MuraWindow* w = delegate->openWindowWithFiles({path(name)});
        prepare(w);
        EXPECT_TRUE(waitForImage(w->nodes()->current()));
        render(w, 1.0);
        return w;
    }
    static QRgb menuBarPixel(MuraWindow* w) {
        const QImage img = w->menuBar()->grab().toImage();
        return img.pixel(img.width() - 5, img.height() / 2);
    }
    PreferenceWindow* openPreferences(MuraWindow* w) {
        [&] {
            // Through the window system's path, where shortcuts are matched.
            w->activateWindow();
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return w->isActiveWindow(); }, testsupport::kPatienceMs));
            QTest::keyClick(w->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
        }();
        spin(20);
        return delegate->preferenceWindow();
    }

    QString res;
};

TEST_F(PreferencesWindowTest, ChoosingAThemeRepaintsEveryOpenWindowAtOnce) {
    MuraWindow* a = openOne("a.png");
    MuraWindow* b = openOne("b.png");
    ASSERT_NE(a, b);
    EXPECT_TRUE(near(render(a, 0.1).pixel(20, 20), kRed));
    EXPECT_TRUE(near(render(b, 0.1).pixel(20, 20), kRed));
    EXPECT_LT(luma(menuBarPixel(a)), 90) << "light text: a dark theme, a dark menu bar";

    PreferenceWindow* prefs = openPreferences(a);
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->isVisible()) << "Ctrl+, opens the Preferences window";
    auto* themes = prefs->findChild<QListWidget*>("themesView");
    ASSERT_EQ(themes->count(), 3);
    EXPECT_EQ(themes->item(0)->text(), "default");

    themes->setCurrentRow(prefs->themeNames().indexOf("light"));
    // The very next frame of each window shows the new picture.
    EXPECT_TRUE(near(render(a, 1.0 / 60).pixel(20, 20), kBlue));
    EXPECT_TRUE(near(render(b, 1.0 / 60).pixel(20, 20), kBlue));
    EXPECT_GT(luma(menuBarPixel(a)), 170) << "dark text: a light menu bar";
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "light");

    // A theme without a picture keeps the picture shown before.
    themes->setCurrentRow(prefs->themeNames().indexOf("plain"));
    EXPECT_TRUE(near(render(a, 1.0 / 60).pixel(20, 20), kBlue));
    EXPECT_LT(luma(menuBarPixel(b)), 90);

    // The slide effect reaches every window too.
    auto* effect = prefs->findChild<QComboBox*>("slideEffectSelect");
    effect->setCurrentIndex(effect->findText("Fade"));
    emit effect->textActivated("Fade");
    EXPECT_EQ(a->effect(), "Fade");
    EXPECT_EQ(b->effect(), "Fade");
    prefs->close();
}

TEST_F(PreferencesWindowTest, FullScreenHidesTheMenuBarAndKeepsItsShortcuts) {
    MuraWindow* w = openOne("a.png");
    ASSERT_TRUE(w->menuBar()->isVisible());
    w->showFullScreen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isFullScreen(); }, testsupport::kPatienceMs));
    EXPECT_FALSE(w->menuBar()->isVisible());
    PreferenceWindow* prefs = openPreferences(w);
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(prefs->isVisible()) << "the menu's shortcut works without the menu bar";
    prefs->close();
    w->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isFullScreen(); }, testsupport::kPatienceMs));
    EXPECT_TRUE(w->menuBar()->isVisible());
}

// Behind a transparent image: the theme's checkerboard by default, the theme's
// background once chosen, in every open window at its next frame; the cells are
// 8 pixels from the image's top-left corner.
TEST_F(PreferencesWindowTest, TransparentImagesShowTheThemesCheckerboardOrItsBackground) {
    QFile config(res + "/themes/default/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(R"({"color": "#f2f2f2", "checker": ["#ffffff", "#000000"]})");
    config.close();
    QFile light(res + "/themes/light/config.json");
    ASSERT_TRUE(light.open(QIODevice::WriteOnly | QIODevice::Truncate));
    light.write(R"({"color": "#222222", "checker": ["#ffff00", "#ffff00"]})");
    light.close();
    // 200 x 200 of green at half opacity, centred in the 800 x 600 view.
    QImage half(200, 200, QImage::Format_ARGB32);
    half.fill(qRgba(0, 255, 0, 128));
    ASSERT_TRUE(half.save(dir.path() + "/half.png"));
    MuraWindow* w = delegate->openWindowWithFiles({path("half.png")});
    prepare(w);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    const QPoint firstCell(304, 204), secondCell(312, 204), below(304, 212);
    QImage frame = render(w, 1.0);
    EXPECT_TRUE(near(frame.pixel(firstCell), 127, 255, 127, 12)) << std::hex << frame.pixel(firstCell);
    EXPECT_TRUE(near(frame.pixel(secondCell), 0, 128, 0, 12)) << std::hex << frame.pixel(secondCell);
    EXPECT_TRUE(near(frame.pixel(below), 0, 128, 0, 12)) << std::hex << frame.pixel(below);
    EXPECT_TRUE(near(frame.pixel(20, 20), kRed)) << "outside the image: the theme's picture";

    PreferenceWindow* prefs = openPreferences(w);
    ASSERT_NE(prefs, nullptr);
    auto* choice = prefs->findChild<QComboBox*>("transparentBackgroundSelect");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), "Checkerboard");
    choice->setCurrentIndex(choice->findText("Theme background"));
    EXPECT_FALSE(PreferenceWindow::prefCheckerboard());
    frame = render(w, 1.0 / 60);
    for (const QPoint& p : {firstCell, secondCell})
        EXPECT_TRUE(near(frame.pixel(p), 127, 128, 0, 12)) << std::hex << frame.pixel(p);

    // Back to the checkerboard, then another theme brings its own colours.
    choice->setCurrentIndex(choice->findText("Checkerboard"));
    auto* themes = prefs->findChild<QListWidget*>("themesView");
    themes->setCurrentRow(prefs->themeNames().indexOf("light"));
    frame = render(w, 1.0 / 60);
    for (const QPoint& p : {firstCell, secondCell})
        EXPECT_TRUE(near(frame.pixel(p), 127, 255, 0, 12)) << std::hex << frame.pixel(p);
    prefs->close();
}

// The memory caps come from the settings file at start-up: applied, clamped to
// their bounds, and the defaults for a value that is missing or not a number.
TEST_F(WindowTest, MemoryCapsFromTheSettingsAreAppliedAndClamped) {
    struct Case {
        const char* texture;  // textureBudgetMegabytes; null: not set
        long long budget;     // bytes
        const char* image;    // maxImageMegabytes; null: not set
        long long maxBytes;
    } cases[] = {
        {nullptr, orra::TextureMemory::kDefaultBudget, nullptr,
         orra::ImageSource::kDefaultMaxBytes},
        {"100", 100LL << 20, "32", 32LL << 20},
        {"10", 64LL << 20, "1", 1LL << 20},  // the budget is at least 64 MiB
        {"4096", 4096LL << 20, "0", orra::ImageSource::kDefaultMaxBytes},
        {"99999999", 1LL << 40, "-3", orra::ImageSource::kDefaultMaxBytes},
        {"lots", orra::TextureMemory::kDefaultBudget, "", orra::ImageSource::kDefaultMaxBytes},
        {"-1", orra::TextureMemory::kDefaultBudget, "99999999", orra::ImageSource::kMaxBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture ? c.texture : "(not set)");
        {
            PreferenceStore* settings = PreferenceWindow::store();
            settings->remove("textureBudgetMegabytes");
            settings->remove("maxImageMegabytes");
            if (c.texture) settings->setValue("textureBudgetMegabytes", c.texture);
            if (c.image) settings->setValue("maxImageMegabytes", c.image);
        }
        // Something else first, so that leaving the value alone shows.
        orra::TextureMemory::budget(123LL << 20);
        orra::ImageSource::maxBytes(45LL << 20);
        delegate->init();
        EXPECT_EQ(orra::TextureMemory::budget(), c.budget);
        EXPECT_EQ(orra::ImageSource::maxBytes(), c.maxBytes);
    }
    orra::TextureMemory::budget(0);
    orra::ImageSource::maxBytes(orra::ImageSource::kDefaultMaxBytes);
}

// Every popup, dialog and tooltip wears the theme's colours: each is drawn offscreen
// and read back, dark under the dark theme and light under the light one.
TEST_F(PreferencesWindowTest, DialogsMenusAndTooltipsFollowTheTheme) {
    MuraWindow* w = openOne("a.png");
    PreferenceWindow::setPrefThemeName("default");
    delegate->themeChanged("default");
    // The middle luma of what a widget draws at a spot of its background.
    auto background = [](QWidget* widget) {
        widget->ensurePolished();
        widget->adjustSize();
        const QImage img = widget->grab().toImage();
        return luma(img.pixel(3, img.height() - 4));
    };
    auto drawn = [&](const char* what) {
        std::vector<std::pair<std::string, int>> out;
        delegate->showPreferences(false);
        out.push_back({"Preferences", background(delegate->preferenceWindow())});
        delegate->preferenceWindow()->close();
        QMenu menu;
        menu.addAction("Copy");
        menu.addAction("Show in File Manager");
        out.push_back({"menu", background(&menu)});
        QMessageBox box(QMessageBox::Question, "Mura", "A question?", QMessageBox::Yes, w);
        out.push_back({"message box", background(&box)});
        QLabel tip("Zoom In (+)");
        tip.setMargin(8);
        tip.setPalette(QToolTip::palette());
        tip.setAutoFillBackground(true);
        tip.setBackgroundRole(QPalette::ToolTipBase);
        out.push_back({"tooltip", background(&tip)});
        delegate->onHelpMuraHelp();
        QWidget* help = QApplication::activeModalWidget();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == "Mura Help" && top->isVisible()) help = top;
        EXPECT_NE(help, nullptr) << what;
        if (help) {
            auto* browser = help->findChild<QTextBrowser*>();
            if (browser) out.push_back({"help text", background(browser->viewport())});
            help->close();
        }
        return out;
    };
    for (const auto& [name, value] : drawn("dark"))
        EXPECT_LT(value, 80) << name << " under the dark theme";
    PreferenceWindow::setPrefThemeName("light");
    delegate->themeChanged("light");
    for (const auto& [name, value] : drawn("light"))
        EXPECT_GT(value, 200) << name << " under the light theme";
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QApplication::palette().color(QPalette::Button));
}
