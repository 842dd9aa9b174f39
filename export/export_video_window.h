#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/video_exporter.h"

namespace Ui {
class ExportVideoWindow;
}
class QFileDialog;
class QTimer;

// The export sheet of a viewer window: the user picks all images or the current
// one, the resolution, how animated GIFs are timed and the output file, starts the
// export, watches its progress and cancels or closes. Window-modal on its viewer
// window. The export runs on the exporter's own thread; the sheet polls its
// progress every 0.1 s. Main thread only.
class ExportVideoWindow : public QDialog {
    Q_OBJECT

public:
    explicit ExportVideoWindow(QWidget* parent = nullptr);
    ~ExportVideoWindow() override;

    // Set by the viewer window before the sheet is shown.
    void setSourceFiles(std::vector<std::string> files);
    void setCurrentFile(std::optional<std::string> file);
    void setBackgroundFile(std::optional<std::string> file) { backgroundFile_ = std::move(file); }
    // 0 none, 1 slide, 2 fade.
    void setTransition(int transition) { transition_ = transition; }

    // "none", "running", "done", "cancelled" or "failed".
    const QString& status() const { return status_; }
    const QString& videoFile() const { return videoFile_; }
    void setVideoFile(const QString& path) { videoFile_ = path; }
    // The frame size of the selected resolution.
    QSizeF videoSize() const;
    const std::shared_ptr<VideoExporter>& exporter() const { return exporter_; }
    Ui::ExportVideoWindow* ui() const { return ui_.get(); }

    void updateSourceFileButton();
    // Opens the save dialog as a sheet on this window; calls back with its result
    // (QDialog::Accepted or Rejected) once it closes.
    void openSavePanel(std::function<void(int)> callback);
    void startExporting();
    // Shows the progress and, once the export has ended, its outcome.
    void check();

public slots:
    void onSavePanel();
    void onButtonClick();
    void onCancel();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void windowDidLoad();
    void windowWillClose();
    void exportEnded(VideoExporter::Status status, const QString& error);

    std::unique_ptr<Ui::ExportVideoWindow> ui_;
    std::vector<std::string> sourceFiles_;
    std::optional<std::string> currentFile_;
    std::optional<std::string> backgroundFile_;
    int transition_ = 1;
    QString status_ = QStringLiteral("none");
    QString error_;
    QString videoFile_;
    std::shared_ptr<VideoExporter> exporter_;
    QPointer<QTimer> checkTimer_;
};
