#include "viewer/app_delegate.h"

#include <syslog.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/image_source.h"
#include "engine/util/display_text.h"
#include "kit/resource/iresource_mananger.h"
#include "prefs/preference_window.h"
#include "viewer/help_window.h"
#include "viewer/mura_window.h"
#include "viewer/util/file.h"

namespace {

// The product home page; a setting so that packagers can point it elsewhere.
const char* const kHomePageKey = "homePage";
const char* const kHomePageDefault = "https://github.com/mura-viewer/mura";

}  // namespace

AppDelegate::AppDelegate() {
    // The viewer shows only its own view files: the kit fetches nothing from
    // the network on its behalf.
    IResourceMananger::sharedMananger()->networkEnabled(false);
}

AppDelegate::~AppDelegate() { applicationWillTerminate(); }

void AppDelegate::init() {
    // The largest decoded image, in MiB ("maxImageMegabytes", 256 unless set).
    const std::unique_ptr<QSettings> settings = PreferenceWindow::store();
    bool ok = false;
    const long long megabytes = settings->value("maxImageMegabytes").toLongLong(&ok);
    orra::ImageSource::maxBytes(ok && megabytes > 0 ? std::min(megabytes, 1LL << 20) << 20 : orra::ImageSource::kDefaultMaxBytes);
    PreferenceWindow::associateFileTypes();
}

void AppDelegate::applicationWillFinishLaunching() {
    // Folder access needs no restoring on Linux: there is no sandbox to grant it.
}

void AppDelegate::applicationDidFinishLaunching() {
    if (muraWindows_.empty()) openWindowWithFile(std::string(), false);
}

bool AppDelegate::applicationOpenFile(const std::string& path) {
    openWindowWithFile(path, true);
    return true;
}

void AppDelegate::applicationOpenFiles(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        applicationOpenFile(paths.front());
    else
        openWindowWithFiles(paths);
}

void AppDelegate::applicationWillTerminate() {
    std::vector<MuraWindow*> windows;
    windows.swap(muraWindows_);
    for (MuraWindow* w : windows) delete w;
}

void AppDelegate::windowWillClose(MuraWindow* window) {
    auto it = std::find(muraWindows_.begin(), muraWindows_.end(), window);
    if (it == muraWindows_.end()) return;
    muraWindows_.erase(it);
    // The window is still inside its own close handler: free it afterwards.
    window->deleteLater();
}

MuraWindow* AppDelegate::findWindowWithCurrentFile(const std::string& path) const {
    for (MuraWindow* w : muraWindows_)
        if (w->isCurrentFile(path)) return w;
    return nullptr;
}

MuraWindow* AppDelegate::currentController() const {
    for (MuraWindow* w : muraWindows_)
        if (w->isActiveWindow()) return w;
    return nullptr;
}

MuraWindow* AppDelegate::newWindow() {
    auto* window = new MuraWindow;
    window->appDelegate(this);
    muraWindows_.push_back(window);
    return window;
}

QString AppDelegate::permissionWarningText(const std::string& dir) {
    return QObject::tr(
               "You have to add directory '%1' to Permissions list in Preferences window!\n\n"
               "Or Mura will not be able to scan image files in the same directory.")
        .arg(QString::fromStdString(orra::displayText(dir)));
}

void AppDelegate::warnIfUnreadable(const std::string& path) {
    const std::string dir = File::dirname(path);
    if (access(dir.c_str(), R_OK) == 0) return;
    const int reason = errno;
    // Said every time, also once the alert has been seen: one line on standard
    // error and in the system log.
    const std::string line = "Permission denied: cannot list the folder " + orra::displayText(dir) + ": " +
                             std::strerror(reason);
    std::fprintf(stderr, "mura: %s\n", line.c_str());
    std::fflush(stderr);
    syslog(LOG_WARNING, "%s", line.c_str());
    if (PreferenceWindow::permissionAlertPopped()) return;
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(tr("Permission denied!"));
    alert.setInformativeText(permissionWarningText(dir));
    alert.exec();
    PreferenceWindow::setPermissionAlertPopped(true);
}

MuraWindow* AppDelegate::openWindowWithFile(const std::string& path, bool autoAddSiblings) {
    if (!path.empty()) warnIfUnreadable(path);
    if (MuraWindow* shown = findWindowWithCurrentFile(path)) {
        shown->show();
        shown->raise();
        shown->activateWindow();
        return shown;
    }
    MuraWindow* window = findWindowWithCurrentFile(std::string());
    if (!window) window = newWindow();
    window->openFile(path, autoAddSiblings);
    window->show();
    window->raise();
    return window;
}

MuraWindow* AppDelegate::openWindowWithFiles(const std::vector<std::string>& paths) {
    MuraWindow* window = newWindow();
    window->show();
    window->openFiles(paths);
    return window;
}

namespace {

QString imageNameFilter() {
    QStringList patterns;
    for (const char* ext : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "ico", "tif", "tiff",
                            "webp", "tga", "icns", "wbmp", "mng", "svg", "pbm", "pgm", "ppm"})
        patterns << QStringLiteral("*.%1").arg(ext) << QStringLiteral("*.%1").arg(ext).toUpper();
    return QObject::tr("Images (%1)").arg(patterns.join(' '));
}

}  // namespace

void AppDelegate::onOpenFile() {
    const QStringList files = QFileDialog::getOpenFileNames(
        nullptr, tr("Select Files and/or Directories."), QString(), imageNameFilter());
    if (files.size() == 1) {
        openWindowWithFile(files.front().toStdString(), true);
    } else if (files.size() > 1) {
        std::vector<std::string> paths;
        for (const QString& f : files) paths.push_back(f.toStdString());
        openWindowWithFiles(paths);
    }
}

void AppDelegate::onOpenFolder() {
    const QString dir = QFileDialog::getExistingDirectory(nullptr, tr("Select a Directory."));
    if (!dir.isEmpty()) openWindowWithFile(dir.toStdString(), true);
}

void AppDelegate::onNewWindow() { openWindowWithFile(std::string(), false); }

void AppDelegate::onOpenDownloads() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) openWindowWithFile(downloads.toStdString(), false);
}

void AppDelegate::onHelpMuraHelp() {
    if (!helpWindow_) {
        helpWindow_ = new HelpWindow;
        helpWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void AppDelegate::onHelpHomePage() {
    const QString url = PreferenceWindow::store()->value(kHomePageKey, kHomePageDefault).toString();
    QDesktopServices::openUrl(QUrl(url));
}
