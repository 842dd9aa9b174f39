// The Preferences window: the theme list, the slide effect and the permitted folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "prefs/preference_window.h"
#include "prefs/resources.h"
#include "prefs/stored_permissions.h"
#include "tests/prefs/scoped_env.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

// Records what the window hands to the viewer windows.
struct Viewers : PreferenceWindow::Delegate {
    // Calls are recorded in order, so applying the same theme twice shows up as two entries.
    std::vector<std::string> themes, effects;
    // Counts viewPreferencesChanged. The slideshow interval raises it, and a drawing choice must
    // leave it at zero.
    int viewChanges = 0;
    void viewPreferencesChanged() override { ++viewChanges; }
    void themeChanged(const std::string& name) override { themes.push_back(name); }
    void slideEffectChanged(const std::string& effect) override { effects.push_back(effect); }
};

// viewers and permissions are declared after config_ and home_. They are therefore built after the
// environment points into dir_ and destroyed before it is restored.
class PreferenceWindowUiTest : public ::testing::Test {
protected:
    PreferenceWindowUiTest()
        : config_("XDG_CONFIG_HOME", dir_ / "config"), home_("HOME", dir_ / "home") {
        Resources::root(dir_ / "res");
    }
    ~PreferenceWindowUiTest() override { Resources::root(""); }

    // Empty folders are enough, because listing themes looks only at folder names.
    void themes(std::initializer_list<const char*> names) {
        for (const char* n : names)
            QDir().mkpath(QString::fromStdString(dir_ / ("res/themes/" + std::string(n))));
    }
    // The folder is really created, because the permissions list leaves out paths that do not
    // exist.
    std::string folder(const std::string& name) {
        const std::string p = dir_ / ("folders/" + name);
        QDir().mkpath(QString::fromStdString(p));
        return p;
    }
    // Reads the "permission" key of the store directly as a string list.
    QStringList stored() { return PreferenceWindow::store()->value("permission").toStringList(); }
    static QStringList rows(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    TempDir dir_;
    ScopedEnv config_, home_;
    Viewers viewers;
    StoredFolderPermissions permissions;
};

// "default" always comes first, even when no such folder exists. The rest follow in
// case-insensitive order, with numbers compared by value: Autumn, theme2, Theme10.
TEST_F(PreferenceWindowUiTest, ThemeListPutsDefaultFirstThenFileManagerOrder) {
    struct Case {
        std::vector<const char*> folders;
        QStringList listed;
    };
    const Case cases[] = {
        {{"dark", "default", "light"}, {"default", "dark", "light"}},
        {{"dark"}, {"default", "dark"}},
        {{}, {"default"}},
        {{"Theme10", "theme2", "Autumn"}, {"default", "Autumn", "theme2", "Theme10"}},
    };
    for (const Case& c : cases) {
        // The themes folder is wiped and recreated between cases so that no case sees another's
        // folders.
        QDir(QString::fromStdString(dir_ / "res/themes")).removeRecursively();
        QDir().mkpath(QString::fromStdString(dir_ / "res/themes"));
        for (const char* f : c.folders) themes({f});
        EXPECT_EQ(PreferenceWindow::listThemes(PreferenceWindow::themesFolder()), c.listed);
    }
    // A plain file among the folders is not a theme.
    std::ofstream(dir_ / "res/themes/notes.txt") << "x";
    EXPECT_FALSE(
        PreferenceWindow::listThemes(PreferenceWindow::themesFolder()).contains("notes.txt"));
}

// Building the window selects the stored theme without telling the delegate. Changing the row
// stores the theme and tells the delegate, and clicking the already selected row tells it again.
TEST_F(PreferenceWindowUiTest, ChoosingAThemeStoresItAndAppliesItEveryTime) {
    themes({"dark", "default", "light"});
    PreferenceWindow::setPrefThemeName("light");
    PreferenceWindow window(&viewers, &permissions);
    QListWidget* list = window.findChild<QListWidget*>("themesView");
    EXPECT_EQ(rows(list), QStringList({"default", "dark", "light"}));
    EXPECT_EQ(list->currentRow(), 2) << "the stored theme is selected";
    EXPECT_TRUE(viewers.themes.empty()) << "filling the list applies nothing";

    list->setCurrentRow(1);
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
    EXPECT_EQ(viewers.themes, std::vector<std::string>({"dark"}));
    // Clicking the row that is already selected applies it again.
    window.show();
    // Waiting for the window to be exposed gives the list real geometry, so the click lands on row
    // 1.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect r = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(viewers.themes, std::vector<std::string>({"dark", "dark"}));

    // With three rows, -1 and 3 are both outside the list, so neither call stores or applies
    // anything.
    window.themeSelected(-1);
    window.themeSelected(3);
    EXPECT_EQ(viewers.themes.size(), 2u) << "rows outside the list do nothing";

    // A stored theme that no longer exists selects no row.
    PreferenceWindow::setPrefThemeName("gone");
    // windowDidLoad reads the stored preferences back into the existing widgets.
    window.windowDidLoad();
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(PreferenceWindowUiTest, SlideEffectIsStoredAndApplied) {
    PreferenceWindow::setPrefSlideEffect("Fade");
    PreferenceWindow window(&viewers, &permissions);
    QComboBox* combo = window.findChild<QComboBox*>("slideEffectSelect");
    ASSERT_GE(combo->findText("Slide"), 0);
    ASSERT_GE(combo->findText("Fade"), 0);
    EXPECT_EQ(combo->currentText(), "Fade");

    combo->setCurrentIndex(combo->findText("Slide"));
    // setCurrentIndex alone does not emit textActivated, which Qt emits only for user choices. The
    // window reacts to that signal, so the test emits it by hand.
    emit combo->textActivated("Slide");
    EXPECT_EQ(PreferenceWindow::prefSlideEffect(), "Slide");
    EXPECT_EQ(viewers.effects, std::vector<std::string>({"Slide"}));

    // An effect stored by hand that the list does not offer selects nothing.
    PreferenceWindow::setPrefSlideEffect("Cube");
    window.windowDidLoad();
    // An unknown stored effect leaves the combo with index -1, not on its previous entry.
    EXPECT_EQ(combo->currentIndex(), -1);
}

// The Drawing list shows the stored choice, stores the one made, and says when it
// takes effect.
TEST_F(PreferenceWindowUiTest, DrawingIsStoredForTheNextStart) {
    // The rows map as follows: "Software" is Raster, "Graphics card" is Gl and "Automatic" is
    // nullopt.
    PreferenceWindow::setPrefDrawing(orra::Backend::Raster);
    PreferenceWindow window(&viewers, &permissions);
    window.windowDidLoad();
    auto* combo = window.findChild<QComboBox*>("drawingSelect");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Software");
    auto* note = window.findChild<QLabel*>("drawingNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Takes effect the next time Mura starts");

    struct Case {
        const char* row;
        std::optional<orra::Backend> stored;
    };
    for (const Case& c : {Case{"Graphics card", orra::Backend::Gl}, Case{"Automatic", std::nullopt},
                          Case{"Software", orra::Backend::Raster}}) {
        const int row = combo->findText(c.row);
        ASSERT_GE(row, 0) << c.row;
        combo->setCurrentIndex(row);
        // As with the slide effect, the window reacts to the activated signal, which
        // setCurrentIndex does not emit.
        emit combo->activated(row);
        EXPECT_EQ(PreferenceWindow::prefDrawing(), c.stored) << c.row;
        // Reloading shows that each stored value selects its own row again.
        window.windowDidLoad();
        EXPECT_EQ(combo->currentText(), c.row);
    }
    // Nothing is applied to the open windows: the choice waits for the next start.
    EXPECT_EQ(viewers.viewChanges, 0);
    EXPECT_TRUE(viewers.effects.empty());
}

// addPermission takes paths from the injected chooser, stores them, and rebuilds the sorted list
// with exactly one permissionsRebuilt signal per call, even when the chooser is cancelled.
TEST_F(PreferenceWindowUiTest, AddingAndRemovingFoldersRebuildsTheListOnce) {
    const std::string a = folder("a"), b = folder("b"), c = folder("c");
    PreferenceWindow window(&viewers, &permissions);
    QSignalSpy rebuilt(&window, &PreferenceWindow::permissionsRebuilt);

    // The chooser stands in for the folder dialog. It is given the parent widget and returns the
    // chosen paths, here deliberately out of order.
    window.folderChooser([&](QWidget*) {
        return QStringList{QString::fromStdString(c), QString::fromStdString(a),
                           QString::fromStdString(b)};
    });
    window.addPermission();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(rows(window.findChild<QListWidget*>("permissionsView")),
              QStringList({QString::fromStdString(a), QString::fromStdString(b),
                           QString::fromStdString(c)}))
        << "sorted";
    EXPECT_EQ(stored().size(), 3);

    // Two selected rows go in one call, with one rebuild from the store.
    QListWidget* list = window.findChild<QListWidget*>("permissionsView");
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    // Both selected rows are removed in a single call, with a single rebuild.
    window.removePermission();
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(rows(list), QStringList({QString::fromStdString(b)}));
    EXPECT_EQ(stored(), QStringList({QString::fromStdString(b)}));

    // A cancelled chooser still rebuilds the list.
    window.folderChooser([](QWidget*) { return QStringList(); });
    window.addPermission();
    EXPECT_EQ(rebuilt.count(), 3);
    EXPECT_EQ(rows(list), QStringList({QString::fromStdString(b)}));
}

// A stored folder that has been deleted is left out of the list, but stays in the store until the
// next change rewrites it.
TEST_F(PreferenceWindowUiTest, FoldersThatNoLongerExistLeaveTheList) {
    const std::string a = folder("a"), gone = folder("gone");
    permissions.accquireAll();
    permissions.addPath(a);
    permissions.addPath(gone);
    QDir(QString::fromStdString(gone)).removeRecursively();

    PreferenceWindow window(&viewers, &permissions);
    EXPECT_EQ(rows(window.findChild<QListWidget*>("permissionsView")),
              QStringList({QString::fromStdString(a)}));
    // The store forgets it at the next change.
    const std::string b = folder("b");
    permissions.addPath(b);
    // Only a and b remain, so the deleted path was dropped when addPath rewrote the store.
    EXPECT_EQ(stored(), QStringList({QString::fromStdString(a), QString::fromStdString(b)}));
}

// With 3000 entries, sorting compares numbers by value, so f2 comes before f10. Removing the first
// and last rows in one call leaves 2998 in both the list and the store.
TEST_F(PreferenceWindowUiTest, ThousandsOfFoldersListInNumericOrder) {
    QStringList many;
    for (int i = 0; i < 3000; ++i) many << QString::fromStdString(folder("f" + std::to_string(i)));
    // The paths are written straight into the store, and the window lists them when it is built.
    PreferenceWindow::store()->setValue("permission", many);
    PreferenceWindow window(&viewers, &permissions);
    QListWidget* list = window.findChild<QListWidget*>("permissionsView");
    ASSERT_EQ(list->count(), 3000);
    EXPECT_TRUE(list->item(2)->text().endsWith("/f2"));
    EXPECT_TRUE(list->item(10)->text().endsWith("/f10")) << "numbers by value";
    list->item(0)->setSelected(true);
    list->item(2999)->setSelected(true);
    window.removePermission();
    EXPECT_EQ(list->count(), 2998);
    EXPECT_EQ(stored().size(), 2998);
}

// The popover opens below the help button and is hidden again when the window closes.
TEST_F(PreferenceWindowUiTest, HelpOpensAPopoverAtTheButton) {
    PreferenceWindow window(&viewers, &permissions);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QToolButton*>("helpButton"), Qt::LeftButton);
    ASSERT_TRUE(window.popover()->isVisible());
    const QRect button(window.findChild<QToolButton*>("helpButton")->mapToGlobal(QPoint(0, 0)),
                       window.findChild<QToolButton*>("helpButton")->size());
    EXPECT_GE(window.popover()->y(), button.bottom()) << "below the button";
    window.close();
    EXPECT_FALSE(window.popover()->isVisible());
}

// Without a permissions registry the folder group is hidden, adding and removing do nothing, and
// no paths are reported.
TEST_F(PreferenceWindowUiTest, WithoutARegistryTheFolderListIsNotOffered) {
    PreferenceWindow window(&viewers, nullptr);
    window.show();
    EXPECT_FALSE(window.findChild<QGroupBox*>("permissionsGroup")->isVisible());
    window.addPermission();
    window.removePermission();
    EXPECT_TRUE(window.permissionPaths().isEmpty());
}

// The checkbox is the only way Mura becomes the default viewer: it shows what the
// user's list says, ticking writes it, unticking restores it byte for byte.
TEST_F(PreferenceWindowUiTest, DefaultViewerCheckboxWritesAndRestoresTheList) {
    // The checkbox must reflect the existing list without writing to it. Ticking it makes Mura the
    // default, and unticking it restores the original bytes.
    const std::string list = dir_ / "config/mimeapps.list";
    QDir().mkpath(QString::fromStdString(dir_ / "config"));
    const std::string mine = "[Default Applications]\nimage/jpeg=org.gnome.eog.desktop;\n";
    std::ofstream(list, std::ios::binary) << mine;
    auto read = [&] {
        std::ifstream in(list, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    PreferenceWindow window(&viewers, &permissions);
    window.show();
    auto* box = window.findChild<QCheckBox*>("defaultViewerCheck");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Use Mura as the default image viewer");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(read(), mine) << "opening Preferences writes nothing";

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(PreferenceWindow::isDefaultViewer());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(read(), mine);

    // The slideshow interval is stored and handed on.
    auto* interval = window.findChild<QSpinBox*>("slideshowIntervalSelect");
    ASSERT_NE(interval, nullptr);
    // Setting the spin box both stores the interval and tells the viewers once.
    interval->setValue(5);
    EXPECT_EQ(PreferenceWindow::prefSlideshowInterval(), 5);
    EXPECT_EQ(viewers.viewChanges, 1);
}

}  // namespace

// QApplication must exist before any widget is made. It is built first so that Qt removes its own
// options from argv before gtest parses the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
