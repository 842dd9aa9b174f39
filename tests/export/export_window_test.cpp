// The export sheet in a real window (under Xvfb): resolution sizes, the save panel,
// completion, cancelling and failure as the user sees them; the viewer window's
// menu item opening it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "export/export_video_window.h"
#include "prefs/preference_window.h"
#include "tests/export/export_test_support.h"
#include "tests/export/video_probe.h"
#include "tests/support/patience.h"
#include "ui_ExportVideoWindow.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Qt settings on Linux live under the XDG config path, so this points the preferences this
        // test writes into the scratch folder instead of the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        // The save panel opens in this folder, so the default video path is inside the scratch
        // folder, as CancellingTheSavePanelStartsNothing checks with Untitled.mp4.
        PreferenceWindow::store()->setValue("NSNavLastRootDirectory", dir.path());
    }
    // Writes a 320 x 240 solid image into the scratch folder; a failed write is recorded but the
    // path is still returned, so the test goes on and fails where the image is used.
    std::string image(const char* name, QColor color) {
        const std::string p = exporttest::path(dir, name);
        EXPECT_TRUE(testimages::writeSolid(QString::fromStdString(p), 320, 240, color));
        return p;
    }
    // Clicks the export button and answers the save panel with `file` (none: cancel).
    void exportTo(ExportVideoWindow& sheet, const QString& file) {
        QTest::mouseClick(sheet.ui()->button, Qt::LeftButton);
        // The panel appears some time after the click, as a child of the sheet; the wait's result
        // is dropped because the ASSERT_NE below reports a panel that never came.
        QFileDialog* panel = nullptr;
        (void)QTest::qWaitFor([&] { return (panel = sheet.findChild<QFileDialog*>()) != nullptr; },
                              testsupport::kPatienceMs);
        ASSERT_NE(panel, nullptr);
        if (file.isEmpty()) {
            panel->reject();
        } else {
            // Typed into the name field, as a user would.
            QLineEdit* name = panel->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(file);
            QMetaObject::invokeMethod(panel, "accept");
        }
        // The panel's answer has reached the sheet once the panel is gone.
        QPointer<QFileDialog> gone(panel);
        (void)QTest::qWaitFor([&] { return !gone || !gone->isVisible(); },
                              testsupport::kPatienceMs);
        // Lets the signals queued while the panel closed reach the sheet, so callers can check its
        // status right after this returns.
        QCoreApplication::processEvents();
    }
    // The label's text once it reads text (a failure names what it read instead).
    static void waitForText(QLabel* label, const QString& text) {
        (void)QTest::qWaitFor([&] { return label->text() == text; }, testsupport::kPatienceMs);
        // Checked again after a wait whose result is dropped, so a timeout prints the label's
        // actual text.
        EXPECT_EQ(label->text(), text);
    }
    // Returns the wait's result so the caller can ASSERT on it and stop at once when the status
    // never comes.
    static bool waitForStatus(ExportVideoWindow& sheet, const QString& status) {
        return QTest::qWaitFor([&] { return sheet.status() == status; }, testsupport::kPatienceMs);
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ExportWindowTest, ResolutionIdentifiersGiveFrameSizes) {
    ExportVideoWindow sheet;
    QComboBox* box = sheet.ui()->resolutionButton;
    // An entry with no identifier, for the last row: it must give the 640 x 480 frame size.
    box->addItem("no identifier");
    const std::pair<QString, QSizeF> rows[] = {
        {"480p", {640, 480}}, {"720p", {1280, 720}}, {"1080p", {1920, 1080}}, {"", {640, 480}}};
    for (const auto& [id, size] : rows) {
        // findData gives -1 for the empty identifier, so that row picks the last entry, the one
        // just added.
        box->setCurrentIndex(id.isEmpty() ? box->count() - 1 : box->findData(id));
        EXPECT_EQ(sheet.videoSize(), size) << id.toStdString();
    }
}

TEST_F(ExportWindowTest, CancellingTheSavePanelStartsNothing) {
    ExportVideoWindow sheet;
    sheet.setSourceFiles({image("a.png", Qt::red)});
    sheet.show();
    EXPECT_EQ(sheet.videoFile(), QDir(dir.path()).filePath("Untitled.mp4"));
    exportTo(sheet, {});
    // Cancelling the panel leaves the sheet as before: status "none", no exporter made, and the
    // button still enabled for another try.
    EXPECT_EQ(sheet.status(), "none");
    EXPECT_EQ(sheet.exporter(), nullptr);
    EXPECT_TRUE(sheet.ui()->button->isEnabled());
}

// Only the current image, at 480p: the status names one file, then "Completed."
// with 100.0%, the button becomes "Close" and closes the sheet.
TEST_F(ExportWindowTest, CompletedExportOfTheCurrentImage) {
    ExportVideoWindow sheet;
    sheet.setSourceFiles({image("a.png", Qt::red), image("b.png", Qt::green)});
    sheet.setCurrentFile(exporttest::path(dir, "b.png"));
    // Transition 0 places clips back to back with no overlap, so one 3 s clip gives 3 x 30 + 1 =
    // 91 frames, as checked below.
    sheet.setTransition(0);
    // The first menu entry counts the source files and is relabelled on each setSourceFiles call;
    // the second names the current file.
    EXPECT_EQ(sheet.ui()->sourceFileButton->itemText(0), "All 2 images");
    EXPECT_EQ(sheet.ui()->sourceFileButton->itemText(1), "b.png");
    sheet.setSourceFiles({image("a.png", Qt::red)});
    EXPECT_EQ(sheet.ui()->sourceFileButton->itemText(0), "1 image");
    sheet.setSourceFiles({image("a.png", Qt::red), image("b.png", Qt::green)});
    // Entry 1, the current file alone, so only b.png is exported.
    sheet.ui()->sourceFileButton->setCurrentIndex(1);
    sheet.ui()->resolutionButton->setCurrentIndex(sheet.ui()->resolutionButton->findData("480p"));
    sheet.show();
    const QString out = QDir(dir.path()).filePath("one.mp4");
    exportTo(sheet, out);
    EXPECT_EQ(sheet.status(), "running");
    EXPECT_EQ(sheet.ui()->statusLabel->text(), QString::fromUtf8("Exporting 1 file\u2026"));
    EXPECT_FALSE(sheet.ui()->resolutionButton->isEnabled());
    ASSERT_TRUE(waitForStatus(sheet, "done"));
    waitForText(sheet.ui()->statusLabel, "Completed.");
    EXPECT_EQ(sheet.ui()->progressLabel->text(), "100.0%");
    EXPECT_EQ(sheet.ui()->progressBar->value(), 100);
    EXPECT_EQ(sheet.ui()->cancelButton->text(), "Close");
    EXPECT_EQ(sheet.ui()->filenameLabel->text(), "one.mp4");
    // Frame 45 is 1.5 s, the middle of the only clip; it must show b.png's green, not a.png.
    const auto info = probe::readVideo(out.toStdString(), {45}, {{0.5, 0.5}});
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.packets, 91);
    ASSERT_EQ(info.samples.size(), 46u);
    EXPECT_TRUE(probe::near(info.samples[45][0], 0, 255, 0)) << info.samples[45][0];
    QTest::mouseClick(sheet.ui()->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
}

// Cancel keeps the sheet open until the file is finished, then shows "Cancelled.".
TEST_F(ExportWindowTest, CancelWaitsForTheExporter) {
    ExportVideoWindow sheet;
    std::vector<std::string> files;
    // Thirty images make the export long enough to be cancelled while it runs.
    for (int i = 0; i < 30; ++i)
        files.push_back(
            image(("p" + std::to_string(i) + ".png").c_str(), QColor::fromHsv(i * 11, 200, 200)));
    sheet.setSourceFiles(files);
    sheet.show();
    exportTo(sheet, QDir(dir.path()).filePath("long.mp4"));
    // Waits for progress past 1% so that the click lands during encoding rather than before the
    // exporter starts.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet.exporter() && sheet.exporter()->progress() > 0.01; },
                        testsupport::kPatienceMs));
    QTest::mouseClick(sheet.ui()->cancelButton, Qt::LeftButton);
    // Right after the click the sheet is still open: it waits for the exporter to finish the file.
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(waitForStatus(sheet, "cancelled"));
    waitForText(sheet.ui()->statusLabel, "Cancelled.");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.ui()->cancelButton->text(), "Close");
    // The cancelled file is kept and holds the frames encoded before the cancel.
    EXPECT_GT(probe::readVideo(QDir(dir.path()).filePath("long.mp4").toStdString()).packets, 0);
}

// A file that cannot be written: "Failed." and the reason, never "Completed.".
TEST_F(ExportWindowTest, FailureShowsTheReason) {
    ExportVideoWindow sheet;
    sheet.setSourceFiles({image("a.png", Qt::red)});
    sheet.show();
    // The folder exists while the panel accepts the path and is then removed, so the exporter
    // cannot write there and has to report the failure itself.
    QDir(dir.path()).mkdir("gone");
    exportTo(sheet, QDir(dir.path()).filePath("gone/out.mp4"));
    QDir(QDir(dir.path()).filePath("gone")).removeRecursively();
    ASSERT_TRUE(waitForStatus(sheet, "failed"));
    waitForText(sheet.ui()->statusLabel, "Failed.");
    EXPECT_TRUE(sheet.ui()->errorLabel->isVisible());
    // The reason shown names the path that failed.
    EXPECT_TRUE(sheet.ui()->errorLabel->text().contains("gone"))
        << sheet.ui()->errorLabel->text().toStdString();
    EXPECT_EQ(sheet.ui()->cancelButton->text(), "Close");
}

// The viewer window's menu item opens the sheet with its list and slide effect.
TEST_F(ExportWindowTest, ViewerMenuItemOpensTheSheet) {
    MuraWindow window;
    window.changeSlideEffect("Fade");
    window.openFiles({image("a.png", Qt::red), image("b.png", Qt::green)});
    window.show();
    QAction* item = window.findChild<QAction*>("actionExportVideo");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    item->trigger();
    auto* sheet = window.findChild<ExportVideoWindow*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet blocks only its viewer window, not the whole application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->ui()->sourceFileButton->itemText(0), "All 2 images");
}

int main(int argc, char** argv) {
    // Widgets need a QApplication; the organisation and application names give the stored settings
    // a location used only by this test.
    QApplication app(argc, argv);
    QApplication::setOrganizationName("mura-test");
    QApplication::setApplicationName("export-window-test");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
