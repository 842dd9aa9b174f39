/*
 * Drives the video export sheet. The main button asks for a file if none is chosen, then
 * startExporting copies the settings, disables the controls and builds the exporter on a
 * background thread. Results return to the main thread through queued calls guarded by a QPointer,
 * so a sheet closed meanwhile cancels the exporter instead. A 100 ms timer calls check to show
 * progress. status_ goes from "none" to "running" and then to "done", "cancelled" or "failed", and
 * each handler reads it first.
 */
#include "export/export_video_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTimer>

#include "engine/platform/dispatch.h"
#include "prefs/preference_store.h"
#include "prefs/preference_window.h"
#include "ui_ExportVideoWindow.h"

namespace {
// The last folder a save dialog was in (the key the platform's panel uses).
const char* const kLastFolderKey = "NSNavLastRootDirectory";
}  // namespace

ExportVideoWindow::ExportVideoWindow(QWidget* parent)
    : QDialog(parent), ui_(new Ui::ExportVideoWindow) {
    ui_->setupUi(this);
    ui_->resolutionButton->addItem(tr("480p (640 × 480)"), QStringLiteral("480p"));
    ui_->resolutionButton->addItem(tr("720p (1280 × 720)"), QStringLiteral("720p"));
    ui_->resolutionButton->addItem(tr("1080p (1920 × 1080)"), QStringLiteral("1080p"));
    // Index 1, 720p, is the default; videoSize falls back to 640 × 480 for any other id.
    ui_->resolutionButton->setCurrentIndex(1);
    connect(ui_->button, &QPushButton::clicked, this, &ExportVideoWindow::onButtonClick);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &ExportVideoWindow::onCancel);
    connect(ui_->saveButton, &QPushButton::clicked, this, &ExportVideoWindow::onSavePanel);
    windowDidLoad();
}

ExportVideoWindow::~ExportVideoWindow() { windowWillClose(); }

void ExportVideoWindow::windowDidLoad() {
    const QMimeType mp4 = QMimeDatabase().mimeTypeForName(QStringLiteral("video/mp4"));
    QIcon icon = QIcon::fromTheme(mp4.iconName(), QIcon::fromTheme(mp4.genericIconName()));
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    ui_->iconView->setPixmap(icon.pixmap(48, 48));

    status_ = QStringLiteral("none");
    ui_->progressBar->setRange(0, 100);
    ui_->progressBar->setValue(0);
    ui_->progressLabel->setText(QStringLiteral("0%"));
    ui_->statusLabel->setText(QString());
    ui_->filenameLabel->setText(QString());
    ui_->errorLabel->hide();

    QString folder = PreferenceWindow::store()->value(kLastFolderKey).toString();
    // A stored "~/Movies" becomes the home folder plus "/Movies"; an empty value falls back to
    // Documents.
    if (folder.startsWith(QLatin1Char('~'))) folder = QDir::homePath() + folder.mid(1);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // This is only a default path: the filename label stays empty, so the first click on the main
    // button still opens the save dialog.
    videoFile_ = QDir(folder).filePath(QStringLiteral("Untitled.mp4"));
    updateSourceFileButton();
}

void ExportVideoWindow::setSourceFiles(std::vector<std::string> files) {
    sourceFiles_ = std::move(files);
    updateSourceFileButton();
}

void ExportVideoWindow::setCurrentFile(std::optional<std::string> file) {
    currentFile_ = std::move(file);
    updateSourceFileButton();
}

void ExportVideoWindow::updateSourceFileButton() {
    const size_t count = sourceFiles_.size();
    // Item 0 stands for the whole list and item 1 for the current file's name, which is empty when
    // there is none. startExporting picks between them by index.
    ui_->sourceFileButton->setItemText(
        0, count == 1 ? tr("1 image") : tr("All %1 images").arg(count));
    const QString name =
        currentFile_
            ? QFileInfo(QFile::decodeName(QByteArray::fromStdString(*currentFile_))).fileName()
            : QString();
    ui_->sourceFileButton->setItemText(1, name);
}

QSizeF ExportVideoWindow::videoSize() const {
    const QString id = ui_->resolutionButton->currentData().toString();
    if (id == QLatin1String("1080p")) return {1920, 1080};
    if (id == QLatin1String("720p")) return {1280, 720};
    return {640, 480};
}

void ExportVideoWindow::openSavePanel(std::function<void(int)> callback) {
    auto* panel = new QFileDialog(this, tr("Export as Video"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(tr("MPEG-4 video (*.mp4)"));
    panel->setDefaultSuffix(QStringLiteral("mp4"));
    const QFileInfo current(videoFile_);
    panel->setDirectory(current.absolutePath());
    panel->selectFile(current.fileName());
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The finished handler checks this QPointer, so a sheet destroyed while the dialog was open is
    // never touched.
    QPointer<ExportVideoWindow> self(this);
    connect(panel, &QFileDialog::finished, this,
            [self, panel, callback = std::move(callback)](int result) {
                if (!self) return;
                // An accepted dialog stores the chosen path and shows its name, which later lets
                // the main button start at once. It also remembers the folder for the next export.
                if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty()) {
                    self->videoFile_ = panel->selectedFiles().first();
                    self->ui_->filenameLabel->setText(QFileInfo(self->videoFile_).fileName());
                    PreferenceWindow::store()->setValue(kLastFolderKey,
                                                        QFileInfo(self->videoFile_).absolutePath());
                }
                // The callback also runs on rejection, with the result code.
                if (callback) callback(result);
            });
    panel->open();
}

void ExportVideoWindow::onSavePanel() {
    if (status_ == QLatin1String("none")) openSavePanel(nullptr);
}

void ExportVideoWindow::onButtonClick() {
    if (status_ != QLatin1String("none")) return;
    if (!ui_->filenameLabel->text().isEmpty()) {
        startExporting();
        return;
    }
    QPointer<ExportVideoWindow> self(this);
    openSavePanel([self](int) {
        if (self && !self->ui_->filenameLabel->text().isEmpty()) self->startExporting();
    });
}

void ExportVideoWindow::startExporting() {
    status_ = QStringLiteral("running");
    const QSizeF size = videoSize();
    const int width = int(size.width()), height = int(size.height());
    // Item 0 exports the whole list; any other item exports just the current file, or nothing when
    // there is none.
    std::vector<std::string> files = sourceFiles_;
    if (ui_->sourceFileButton->currentIndex() != 0)
        files = currentFile_ ? std::vector{*currentFile_} : std::vector<std::string>{};
    // Menu index 0 maps to GIF export type 1, and any other index maps to 0.
    const int gifExportType = ui_->gifDurationButton->currentIndex() == 0 ? 1 : 0;
    // The setting controls and the save button stay disabled for the run. Only cancel stays
    // active, and check turns it into Close once the export ends.
    for (QWidget* w :
         {static_cast<QWidget*>(ui_->button), static_cast<QWidget*>(ui_->sourceFileButton),
          static_cast<QWidget*>(ui_->resolutionButton),
          static_cast<QWidget*>(ui_->gifDurationButton), static_cast<QWidget*>(ui_->saveButton)})
        w->setEnabled(false);
    ui_->statusLabel->setText(files.size() == 1
                                  ? tr("Exporting 1 file\u2026")
                                  : tr("Exporting %1 files\u2026").arg(files.size()));

    // Polls every 100 ms; check only refreshes the progress until status_ leaves "running".
    checkTimer_ = new QTimer(this);
    connect(checkTimer_, &QTimer::timeout, this, &ExportVideoWindow::check);
    checkTimer_->start(100);

    // Making the exporter (its GL context) takes a moment: off the main thread.
    QPointer<ExportVideoWindow> self(this);
    // The task gets copies of everything it needs, so it never reads the window's members from
    // another thread.
    const std::string output = QFile::encodeName(videoFile_).toStdString();
    const int transition = transition_;
    const std::optional<std::string> background = backgroundFile_;
    orra::dispatchBackground(
        [self, width, height, files, gifExportType, output, transition, background] {
            std::shared_ptr<VideoExporter> exporter = VideoExporter::create(width, height);
            // report hops to the main thread: if the sheet still exists it records the outcome,
            // otherwise it cancels the exporter it was given.
            auto report = [self](std::shared_ptr<VideoExporter> e, VideoExporter::Status status,
                                 QString error) {
                QMetaObject::invokeMethod(
                    qApp,
                    [self, e, status, error] {
                        if (!self) {
                            if (e) e->cancel();
                            return;
                        }
                        self->exportEnded(status, error);
                    },
                    Qt::QueuedConnection);
            };
            // When no exporter can be made, the failure is reported with no exporter to cancel.
            if (!exporter) {
                report(nullptr, VideoExporter::Status::Failed,
                       tr("No OpenGL context for rendering the frames."));
                return;
            }
            exporter->transition(transition);
            exporter->backgroundFile(background);
            exporter->gifExportType(gifExportType);
            for (const std::string& file : files) exporter->addFile(file);
            // The exporter is handed to the sheet on the main thread, where check and onCancel
            // read exporter_. If the sheet is already gone, the exporter is cancelled instead.
            QMetaObject::invokeMethod(
                qApp,
                [self, exporter] {
                    if (self)
                        self->exporter_ = exporter;
                    else
                        exporter->cancel();
                },
                Qt::QueuedConnection);
            // The completion handler holds only a weak pointer, so it does not keep the exporter
            // alive by itself. Once the exporter is gone, nothing is reported.
            std::weak_ptr<VideoExporter> weak = exporter;
            exporter->exportToVideoFile(output, [weak, report] {
                std::shared_ptr<VideoExporter> e = weak.lock();
                if (e) report(e, e->status(), QString::fromStdString(e->error()));
            });
        });
}

void ExportVideoWindow::exportEnded(VideoExporter::Status status, const QString& error) {
    // Completed counts as done only when progress reached 1 or exporter_ was never set. Any other
    // outcome except Cancelled is failed.
    if (status == VideoExporter::Status::Completed && (!exporter_ || exporter_->progress() == 1.0))
        status_ = QStringLiteral("done");
    else if (status == VideoExporter::Status::Cancelled)
        status_ = QStringLiteral("cancelled");
    else
        status_ = QStringLiteral("failed");
    error_ = error;
    check();
}

void ExportVideoWindow::check() {
    const double progress = exporter_ ? exporter_->progress() : 0.0;
    // A progress of 0.4567 shows as a bar at 45 and the label "45.7%".
    ui_->progressBar->setValue(int(progress * 100));
    ui_->progressLabel->setText(QString::asprintf("%.1f%%", progress * 100));
    QString text;
    if (status_ == QLatin1String("cancelled")) text = tr("Cancelled");
    if (status_ == QLatin1String("done")) text = tr("Completed");
    if (status_ == QLatin1String("failed")) text = tr("Failed");
    if (text.isEmpty()) return;
    ui_->statusLabel->setText(text + QLatin1Char('.'));
    ui_->cancelButton->setText(tr("Close"));
    ui_->errorLabel->setVisible(status_ == QLatin1String("failed"));
    ui_->errorLabel->setText(error_);
}

void ExportVideoWindow::onCancel() {
    // While running, cancel only asks the exporter to stop. The sheet closes later, once the
    // button reads Close and status_ has left "running".
    if (status_ == QLatin1String("running")) {
        if (exporter_) exporter_->cancel();
        return;
    }
    close();
}

void ExportVideoWindow::reject() {
    // Escape while exporting cancels the export; the sheet stays until it has ended.
    if (status_ == QLatin1String("running")) {
        onCancel();
        return;
    }
    QDialog::reject();
}

// Closing the window mid-export is refused, as Escape is: the export is cancelled and the window
// stays.
void ExportVideoWindow::closeEvent(QCloseEvent* event) {
    if (status_ == QLatin1String("running")) {
        onCancel();
        event->ignore();
        return;
    }
    windowWillClose();
    QDialog::closeEvent(event);
}

void ExportVideoWindow::windowWillClose() {
    // A running export keeps its exporter alive until the file is finished.
    if (exporter_ && status_ == QLatin1String("running")) exporter_->cancel();
    exporter_.reset();
    // checkTimer_ is a QPointer, so it is null after the first delete, and a second call from the
    // destructor deletes nothing.
    delete checkTimer_;
}
