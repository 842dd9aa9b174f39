// The order of a window's list from its View menu and from Preferences: the
// list settles in the new order with the image shown kept, the choice is
// remembered, and sub-folders come and go.
#include <sys/time.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QTest>

#include "prefs/preference_window.h"
#include "tests/support/patience.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/list_order.h"

namespace {

class ListOrderWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // img1 ... img6, the later the name the older the file.
        for (int i = 1; i <= 6; ++i) {
            QImage image(40 + i, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            const std::string p = file(i);
            ASSERT_TRUE(image.save(QString::fromStdString(p)));
            const struct timeval times[2] = {{1600000000 - i * 60, 0}, {1600000000 - i * 60, 0}};
            ASSERT_EQ(::utimes(p.c_str(), times), 0);
        }
        QDir(dir.path()).mkpath("sub");
        QImage(8, 8, QImage::Format_RGB32).save(dir.path() + "/sub/zz.png");
    }

    std::string file(int i) const { return path(QString("img%1.png").arg(i)); }

    static QAction* actionNamed(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, testsupport::kPatienceMs);
    }
};

TEST_F(ListOrderWindowTest, TheViewMenuSortsTheListKeepsTheImageAndRemembersTheChoice) {
    MuraWindow* w = open(file(2));
    NodeManager* nodes = w->nodes();
    ASSERT_EQ(nodes->count(), 6);
    ASSERT_TRUE(waitForImage(w->nodes()->nodeOfFile(w->nodes()->currentFile())));
    ListOrderMenu* menu = w->listOrderMenu();
    ASSERT_NE(menu, nullptr);

    QAction* modified = actionNamed(menu->sortMenu(), "Date Modified");
    ASSERT_NE(modified, nullptr);
    modified->trigger();
    ASSERT_TRUE(waitFor([&] { return nodes->fileAtIndex(0) == file(6); }));
    EXPECT_EQ(nodes->currentFile(), file(2));
    EXPECT_EQ(nodes->currentIndex(), 4);
    EXPECT_EQ(PreferenceWindow::prefSortOrder(), "modified");
    EXPECT_TRUE(modified->isChecked());
    // The step goes to the neighbour in the new order.
    w->nextSlide();
    EXPECT_EQ(nodes->currentFile(), file(1));

    // Sub-folders: the folder is listed again with its tree.
    menu->subfoldersAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return nodes->count() == 7; }));
    EXPECT_EQ(nodes->currentFile(), file(1));
    EXPECT_TRUE(PreferenceWindow::prefIncludeSubfolders());
    menu->subfoldersAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return nodes->count() == 6; }));

    // A new window takes the remembered order.
    EXPECT_EQ(ListOrder::current().order.key, SortKey::Modified);
}

TEST_F(ListOrderWindowTest, PreferencesReorderEveryOpenWindow) {
    MuraWindow* w = open(file(3));
    ASSERT_TRUE(waitForImage(w->nodes()->nodeOfFile(w->nodes()->currentFile())));
    delegate->onPreferences();
    PreferenceWindow* prefs = delegate->preferenceWindow();
    ASSERT_NE(prefs, nullptr);
    auto* sort = prefs->findChild<QComboBox*>("sortSelect");
    auto* reverse = prefs->findChild<QCheckBox*>("sortReverseCheck");
    ASSERT_TRUE(sort && reverse);
    EXPECT_EQ(sort->currentData().toString(), "name");

    // Name order reversed: img6 first, img3 stays current.
    reverse->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return w->nodes()->fileAtIndex(0) == file(6); }));
    EXPECT_EQ(w->nodes()->currentFile(), file(3));
    EXPECT_TRUE(PreferenceWindow::prefSortReverse());
    EXPECT_TRUE(actionNamed(w->listOrderMenu()->sortMenu(), "Reverse Order")->isChecked());
    prefs->close();
}

}  // namespace
