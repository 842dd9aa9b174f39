// The file operations in a real window: keys and actions, the list moving on,
// the notice with Undo, the folder followed as other programs change it.

#include <sys/mount.h>

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "prefs/preference_window.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"
#include "viewer/fileops/orientation.h"

namespace {

// Each colour differs from the other two by 255 in two channels, so near() with its default
// tolerance never mistakes one for another.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);

// True when each of the red, green and blue channels lies within tolerance of c, with alpha
// ignored; with 40, a decoded (230, 20, 10) still counts as kRed, while kGreen fails on red and
// green.
bool near(QRgb p, QColor c, int tolerance = 40) {
    return std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// Reads raw bytes so the tests can compare contents exactly; a path that cannot be opened yields
// an empty string rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Returns the text of the first QLabel inside the window's notice, or an empty string when there
// is no notice or no label, so contains() checks then fail instead of crashing.
QString noticeText(MuraWindow* w) {
    if (!w->notice()) return {};
    QLabel* label = w->notice()->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// Adds helpers for the tests in this file; each test starts from the folder in dir, and path(name)
// gives a file inside it.
class FileOpsWindowTest : public WindowTest {
protected:
    // Solid images a (red), b (green), c (blue) in the test folder.
    void makeThree() {
        ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 40, 30, kRed));
        ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 40, 30, kGreen));
        ASSERT_TRUE(testimages::writeSolid(dir.path() + "/c.png", 40, 30, kBlue));
    }
    // Tests begin from an image that is decoded and drawn once at scale 1.0, so later checks never
    // race the first decode.
    MuraWindow* openShown(const std::string& p) {
        MuraWindow* w = open(p);
        EXPECT_TRUE(waitForImage(w->nodes()->current()));
        render(w, 1.0);
        return w;
    }
    // A key through the window system, where shortcuts are matched.
    void press(MuraWindow* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Shortcuts are matched only for the active window, so activation is awaited first; the 20
        // ms spin lets the action triggered by the key run its queued work.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, 2000));
        QTest::keyClick(w->windowHandle(), Qt::Key(key), mods);
        spin(20);
    }
    // The centre pixel once the current image is decoded and every transition ended.
    QRgb centre(MuraWindow* w) {
        // Waiting for the decode before rendering means the pixel comes from the current file, not
        // from the one shown before it.
        EXPECT_TRUE(waitForImage(w->nodes()->current()));
        const QImage frame = render(w, 1.0);
        return frame.pixel(frame.width() / 2, frame.height() / 2);
    }
    // Where a trashed file of this name is expected, under the test folder's
    // .local/share/Trash/files.
    std::string trashed(const std::string& name) {
        return (dir.path() + "/.local/share/Trash/files/").toStdString() + name;
    }
};

// Delete must move b.png's exact bytes to the trash, move on to the next file c.png and offer a
// notice naming the file with an "undo" button; Ctrl+Z then reverses all of it.
TEST_F(FileOpsWindowTest, DeleteMovesOnAndUndoBringsTheFileBack) {
    makeThree();
    MuraWindow* w = openShown(path("b.png"));
    const std::string bytes = readFile(path("b.png"));
    press(w, Qt::Key_Delete);
    EXPECT_FALSE(exists(path("b.png")));
    EXPECT_EQ(readFile(trashed("b.png")), bytes);
    EXPECT_EQ(w->currentFile(), path("c.png"));
    EXPECT_EQ(w->nodes()->count(), 2);
    EXPECT_TRUE(near(centre(w), kBlue));
    ASSERT_TRUE(w->notice());
    EXPECT_TRUE(noticeText(w).contains("b.png")) << noticeText(w).toStdString();
    EXPECT_TRUE(w->notice()->findChild<QPushButton*>("undo"));

    press(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(readFile(path("b.png")), bytes);
    EXPECT_FALSE(exists(trashed("b.png")));
    // Undo makes the restored file current again and puts it back in folder order, between a and
    // c.
    EXPECT_EQ(w->currentFile(), path("b.png"));
    EXPECT_EQ(w->nodes()->allFiles(),
              (std::vector<std::string>{path("a.png"), path("b.png"), path("c.png")}));
    EXPECT_TRUE(near(centre(w), kGreen));
}

// Deleting from the last image moves the list backwards: c, then b, then a, until nothing is left.
TEST_F(FileOpsWindowTest, SeveralDeletionsUndoInReverseOrder) {
    makeThree();
    MuraWindow* w = openShown(path("c.png"));
    // The last image: the list moves back to the one before.
    w->moveToTrash();
    EXPECT_EQ(w->currentFile(), path("b.png"));
    centre(w);
    w->moveToTrash();
    EXPECT_EQ(w->currentFile(), path("a.png"));
    centre(w);
    w->moveToTrash();
    EXPECT_EQ(w->nodes()->count(), 0);
    EXPECT_TRUE(w->currentFile().empty());
    // Rendering with an empty list checks that the window still draws with nothing to show.
    render(w, 1.0);

    // Undo pops the last deletion first, so the files come back as a, b, c, each becoming current;
    // after all three c is current, which is why blue is expected and a fourth undo finds nothing.
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        ASSERT_TRUE(w->undo()) << name;
        EXPECT_TRUE(exists(path(name)));
        EXPECT_EQ(w->currentFile(), path(name));
    }
    EXPECT_EQ(w->nodes()->count(), 3);
    EXPECT_TRUE(near(centre(w), kBlue));
    EXPECT_FALSE(w->undo());
}

TEST_F(FileOpsWindowTest, AFileReplacedMeanwhileIsNotTouched) {
    makeThree();
    MuraWindow* w = openShown(path("a.png"));
    // Another program puts another file in its place; Mura acts before it hears.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/new.png", 40, 30, kBlue));
    // The rename swaps the file before the folder watcher can report it, so the window still holds
    // the old a.png when it acts.
    ASSERT_EQ(::rename(path("new.png").c_str(), path("a.png").c_str()), 0);
    const std::string now = readFile(path("a.png"));
    w->moveToTrash();
    // Trash and rename must both refuse a file whose contents no longer match what was opened,
    // leaving the other program's bytes in place.
    EXPECT_EQ(readFile(path("a.png")), now);
    EXPECT_FALSE(exists(trashed("a.png")));
    EXPECT_TRUE(noticeText(w).contains("replaced")) << noticeText(w).toStdString();
    EXPECT_FALSE(w->renameCurrentNow("z.png"));
    EXPECT_FALSE(exists(path("z.png")));
    // Once the change is seen the new image shows, and acting on it is allowed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(centre(w), kBlue); }, 5000));
    w->moveToTrash();
    EXPECT_FALSE(exists(path("a.png")));
}

TEST_F(FileOpsWindowTest, DeletePermanentlyAsksNamingTheFile) {
    makeThree();
    MuraWindow* w = openShown(path("a.png"));
    QString asked;
    auto answer = [&](bool yes) {
        // The timer is armed before the call because the confirmation runs its own modal event
        // loop, inside which the timer fires; with yes it clicks the destructive button, otherwise
        // the first button whose role is not destructive.
        QTimer::singleShot(100, [&asked, yes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked = box->text();
            for (QAbstractButton* b : box->buttons())
                if ((box->buttonRole(b) == QMessageBox::DestructiveRole) == yes) {
                    b->click();
                    return;
                }
        });
    };
    answer(false);
    w->deletePermanently();
    EXPECT_TRUE(asked.contains("a.png")) << asked.toStdString();
    EXPECT_TRUE(exists(path("a.png")));
    answer(true);
    // Shift+Delete reaches the same confirmation; answered yes, the file is gone and nothing lands
    // in the trash.
    press(w, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(exists(path("a.png")));
    EXPECT_FALSE(exists(trashed("a.png")));
    EXPECT_EQ(w->currentFile(), path("b.png"));
}

TEST_F(FileOpsWindowTest, WithoutATrashDeletingPermanentlyIsOffered) {
    // Mounting the 1 MB tmpfs needs root, so the test is skipped for other users or when the mount
    // fails.
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: not root, so no disk can be mounted";
    const std::string disk = path("disk");
    QDir().mkpath(QString::fromStdString(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "skipped: mounting a tmpfs failed: " << std::strerror(errno);
    // Its trash folder's name is taken by a file: no trash can be made on it.
    std::ofstream(disk + "/.Trash-" + std::to_string(::getuid())) << "x";
    ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(disk + "/a.png"), 40, 30, kRed));
    ASSERT_TRUE(testimages::writeSolid(QString::fromStdString(disk + "/b.png"), 40, 30, kGreen));
    MuraWindow* w = openShown(disk + "/a.png");
    QString asked;
    // Clicks every destructive button of the message box opened when the file cannot be trashed.
    QTimer::singleShot(100, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked = box->text();
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
    });
    // With no usable trash on the disk, moving to the trash turns into an offer to delete
    // permanently, naming the file.
    w->moveToTrash();
    EXPECT_TRUE(asked.contains("cannot be moved to the Trash")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("a.png"));
    EXPECT_FALSE(exists(disk + "/a.png"));
    EXPECT_EQ(w->currentFile(), disk + "/b.png");
    // The disk is detached with MNT_DETACH after the reset, which unmounts it even if a file on it
    // is still open.
    delegate.reset();
    ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(FileOpsWindowTest, RenameKeepsTheFolderOrderAndUndoes) {
    makeThree();
    MuraWindow* w = openShown(path("a.png"));
    // Each refusal leaves a.png untouched: a taken name, a name containing a slash, and an empty
    // name.
    EXPECT_FALSE(w->renameCurrentNow("b.png"));
    EXPECT_TRUE(noticeText(w).contains("exists already")) << noticeText(w).toStdString();
    EXPECT_FALSE(w->renameCurrentNow("x/y.png"));
    EXPECT_TRUE(noticeText(w).contains("slash"));
    EXPECT_FALSE(w->renameCurrentNow(""));
    EXPECT_TRUE(exists(path("a.png")));

    // F2 asks for the name, offering the old one with its stem selected.
    QString offered, selected;
    // Answered once it is up, however long the machine takes to show it.
    QTimer answer;
    // Polls every 20 ms for the modal QInputDialog and answers it once; stopping first keeps a
    // later tick from answering another dialog.
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        answer.stop();
        offered = dialog->textValue();
        if (auto* edit = dialog->findChild<QLineEdit*>()) selected = edit->selectedText();
        dialog->setTextValue("z.png");
        dialog->accept();
    });
    answer.start();
    // F2 offers "a.png" with only the stem "a" selected; after the answer z.png moves to the end
    // of the sorted list, b, c, z, while the same red image stays shown.
    press(w, Qt::Key_F2);
    EXPECT_EQ(offered, "a.png");
    EXPECT_EQ(selected, "a");
    EXPECT_FALSE(exists(path("a.png")));
    EXPECT_EQ(w->currentFile(), path("z.png"));
    EXPECT_EQ(w->nodes()->allFiles(),
              (std::vector<std::string>{path("b.png"), path("c.png"), path("z.png")}));
    const QRgb px = centre(w);
    EXPECT_TRUE(near(px, kRed)) << std::hex << px;
    ASSERT_TRUE(w->undo());
    EXPECT_TRUE(exists(path("a.png")));
    EXPECT_FALSE(exists(path("z.png")));
    EXPECT_EQ(w->currentFile(), path("a.png"));
    // Undo returns a.png to index 0, its place in folder order.
    EXPECT_EQ(w->nodes()->currentIndex(), 0);
}

// The title names what is shown after every change: zoom, flips, a rename,
// a deletion, and each undone.
TEST_F(FileOpsWindowTest, TheTitleFollowsEveryChange) {
    makeThree();
    MuraWindow* w = openShown(path("a.png"));
    // Formats the current zoom as the title shows it, e.g. a zoom of 1.5 gives " - 150% - ".
    auto zoomText = [&] {
        return QString::asprintf(" - %.0f%% - ", w->nodes()->current()->zoom() * 100);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QString starts;
    } steps[] = {
        {"zoom in", [&] { press(w, Qt::Key_Plus); }, "Mura - a.png - "},
        {"flip", [&] { w->flipH(); }, "Mura - a.png - "},
        {"rename", [&] { w->renameCurrentNow("z.png"); }, "Mura - z.png - "},
        {"undo the rename", [&] { w->undo(); }, "Mura - a.png - "},
        {"move to the Trash", [&] { press(w, Qt::Key_Delete); }, "Mura - b.png - "},
        {"undo the deletion", [&] { press(w, Qt::Key_Z, Qt::ControlModifier); },
         "Mura - a.png - "},
    };
    // After each step the title must start with the shown file's name and hold the current zoom;
    // deleting a.png moves to b.png, and its undo goes back.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        centre(w);  // the image decoded and every animation ended
        const QString title = w->windowTitle();
        EXPECT_TRUE(title.startsWith(step.starts)) << title.toStdString();
        EXPECT_TRUE(title.contains(zoomText())) << title.toStdString();
        if (std::string(step.what) == "zoom in")
            EXPECT_FALSE(title.contains(" - 100% - ")) << title.toStdString();
    }
}

// Changes made by other programs reach the list: a new d.png adds a fourth entry, deleting a and
// renaming c to e gives b, d, e, and b stays current.
TEST_F(FileOpsWindowTest, TheListFollowsTheFolder) {
    makeThree();
    MuraWindow* w = openShown(path("b.png"));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/d.png", 40, 30, kRed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->nodes()->count() == 4; }, 5000));
    ASSERT_EQ(::unlink(path("a.png").c_str()), 0);
    ASSERT_EQ(::rename(path("c.png").c_str(), path("e.png").c_str()), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return w->nodes()->allFiles() ==
                   std::vector<std::string>{path("b.png"), path("d.png"), path("e.png")};
        },
        5000));
    EXPECT_EQ(w->currentFile(), path("b.png"));
    // The current file rewritten by another program shows again, at its new size.
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/b.png", 60, 20, kBlue));
    // Rewriting b.png at 60x20 must trigger a reload, seen once its node reports a width of 60.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            mosa::ViewNode* n = w->nodes()->nodeOfFile(path("b.png"));
            return n && n->originWidth() == 60;
        },
        5000));
    EXPECT_TRUE(near(centre(w), kBlue));
    // The current file removed: the list moves on.
    ASSERT_EQ(::unlink(path("b.png").c_str()), 0);
    // Removing the current file moves on to the next one, d.png.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->currentFile() == path("d.png"); }, 5000));
}

TEST_F(FileOpsWindowTest, OrientationSavedInTheFileAndUndone) {
    ASSERT_TRUE(testimages::writeSplit(dir.path() + "/p.jpg", 96, 64, kRed, kBlue));
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/q.png", 8, 8, kRed));
    const std::string original = readFile(path("p.jpg"));
    MuraWindow* w = openShown(path("p.jpg"));
    // With nothing turned there is nothing to save, so the call returns false.
    EXPECT_FALSE(w->saveOrientation());  // nothing turned yet
    w->rotateRight();
    render(w, 1.0);
    press(w, Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S after a right turn stores EXIF orientation 6, the tag for a 90-degree clockwise turn.
    EXPECT_EQ(fileops::readOrientation(path("p.jpg")), 6) << noticeText(w).toStdString();
    // Decoded again upright, without a turn of the view's own.
    mosa::ViewNode* n = w->nodes()->current();
    ASSERT_TRUE(waitForImage(n));
    // The decoder now applies the tag, so the 96x64 image comes back as 64x96 with no turn left in
    // the view.
    EXPECT_EQ(n->originWidth(), 64);
    EXPECT_EQ(n->originHeight(), 96);
    render(w, 1.0);
    ASSERT_TRUE(w->saveOrientation() == false);  // shown as stored now

    w->flipH();
    render(w, 1.0);
    ASSERT_TRUE(w->saveOrientation());
    // A quarter turn clockwise, then mirrored left to right.
    EXPECT_EQ(fileops::readOrientation(path("p.jpg")), 5);
    // Each undo steps back one save: first to orientation 6, then to the original bytes and the
    // 96-pixel width.
    ASSERT_TRUE(w->undo());
    EXPECT_EQ(fileops::readOrientation(path("p.jpg")), 6);
    ASSERT_TRUE(w->undo());
    EXPECT_EQ(readFile(path("p.jpg")), original);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    EXPECT_EQ(w->nodes()->current()->originWidth(), 96);
    // Saved again, then changed by another program: the undo is refused and
    // the other program's bytes stay.
    render(w, 1.0);
    w->rotateLeft();
    render(w, 1.0);
    ASSERT_TRUE(w->saveOrientation());
    // Appending changes the file after the last save, so the undo is refused with a notice
    // containing "changed" and the appended bytes stay.
    std::ofstream(path("p.jpg"), std::ios::binary | std::ios::app) << "appended";
    const std::string changed = readFile(path("p.jpg"));
    EXPECT_FALSE(w->undo());
    EXPECT_TRUE(noticeText(w).contains("changed")) << noticeText(w).toStdString();
    EXPECT_EQ(readFile(path("p.jpg")), changed);
    ASSERT_TRUE(waitForImage(w->nodes()->current()));

    // A PNG carries no orientation tag Mura writes: said, and nothing changes.
    w->nextSlide();
    ASSERT_TRUE(waitForImage(w->nodes()->current()));
    render(w, 1.0);
    w->rotateRight();
    render(w, 1.0);
    const std::string png = readFile(path("q.png"));
    // A turned PNG cannot be saved; the notice says only JPEG is supported and the file is
    // unchanged.
    EXPECT_FALSE(w->saveOrientation());
    EXPECT_TRUE(noticeText(w).contains("only JPEG")) << noticeText(w).toStdString();
    EXPECT_EQ(readFile(path("q.png")), png);
}

TEST_F(FileOpsWindowTest, CopyAndMoveToAnotherFolder) {
    makeThree();
    const std::string other = (dir.path() + "/other").toStdString();
    QDir().mkpath(QString::fromStdString(other));
    MuraWindow* w = openShown(path("a.png"));
    // With move false the file is copied and stays current; the second call moves it, and because
    // other/a.png already exists the moved file is named "a 2.png", and the list moves on to
    // b.png.
    ASSERT_TRUE(w->copyOrMoveNow(other, false, 0));
    EXPECT_TRUE(exists(other + "/a.png"));
    EXPECT_EQ(w->currentFile(), path("a.png"));
    ASSERT_TRUE(w->copyOrMoveNow(other, true, 2));  // keep both
    EXPECT_TRUE(exists(other + "/a 2.png"));
    EXPECT_FALSE(exists(path("a.png")));
    EXPECT_EQ(w->currentFile(), path("b.png"));
    // Recent folders are remembered.
    EXPECT_EQ(PreferenceWindow::store()->value("recentFolders").toStringList().value(0),
              QString::fromStdString(other));
    // Undo reverses the move first, bringing a.png back as current, then removes the copy.
    ASSERT_TRUE(w->undo());
    EXPECT_TRUE(exists(path("a.png")));
    EXPECT_FALSE(exists(other + "/a 2.png"));
    EXPECT_EQ(w->currentFile(), path("a.png"));
    ASSERT_TRUE(w->undo());
    EXPECT_FALSE(exists(other + "/a.png"));
}

}  // namespace
