#include "viewer/app_delegate.h"

#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/gl/texture.h"
#include "engine/platform/image_source.h"
#include "engine/util/display_text.h"
#include "kit/resource/iresource_mananger.h"
#include "prefs/mime_apps.h"
#include "prefs/permission_manager.h"
#include "prefs/preference_store.h"
#include "prefs/preference_window.h"
#include "prefs/stored_permissions.h"
#include "viewer/about_window.h"
#include "viewer/help_window.h"
#include "viewer/list_order.h"
#include "viewer/mura_window.h"
#include "viewer/window_size.h"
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
    PreferenceStore* settings = PreferenceWindow::store();
    bool ok = false;
    const long long megabytes = settings->value("maxImageMegabytes").toLongLong(&ok);
    orra::ImageSource::maxBytes(ok && megabytes > 0 ? std::min(megabytes, 1LL << 20) << 20
                                                    : orra::ImageSource::kDefaultMaxBytes);
    // The GL memory all images together may hold, in MiB ("textureBudgetMegabytes",
    // 512 unless set; at least 64).
    const long long budget = settings->value("textureBudgetMegabytes").toLongLong(&ok);
    orra::TextureMemory::budget(ok && budget > 0 ? std::clamp(budget, 64LL, 1LL << 20) << 20
                                                 : orra::TextureMemory::kDefaultBudget);
    // A granted folder that could not be stored is reported in an alert.
    MuraPermissionManager::setErrorHandler([](const std::string& message) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                      QString::fromStdString(message));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->show();
    });
}

void AppDelegate::askDefaultViewerOnce() {
    if (PreferenceWindow::defaultViewerAsked()) return;
    PreferenceWindow::setDefaultViewerAsked(true);
    if (PreferenceWindow::isDefaultViewer()) return;
    QWidget* parent = currentController();
    if (!parent && !muraWindows_.empty()) parent = muraWindows_.front();
    auto* box = new QMessageBox(QMessageBox::Question, tr("Default Image Viewer"),
                                tr("Use Mura as the default image viewer?"),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setInformativeText(
        tr("Images opened from the file manager will then open in Mura. Edit \u25b8 "
           "Preferences changes this at any time; unticking it there gives the images back "
           "to the applications that opened them before."));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [](int result) {
        if (result != QMessageBox::Yes || PreferenceWindow::setDefaultViewer(true)) return;
        std::fprintf(stderr, "mura: cannot make Mura the default image viewer in %s\n",
                     MimeApps::userFile().c_str());
    });
    box->open();
}

void AppDelegate::applicationWillFinishLaunching() {
    // The granted folders are listed again before any file opens.
    MuraPermissionManager::accquireAll();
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

void AppDelegate::fitToScreen(MuraWindow* window, QSize image) {
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int chrome = window->menuBar() ? window->menuBar()->sizeHint().height() : 0;
    const QSize size = WindowSize::initial(area.size(), image, screen->devicePixelRatio(), chrome,
                                           static_cast<int>(MuraWindow::kImageMargin));
    window->resize(size);
    // Centred in the area, so that all of it is on screen.
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

QString AppDelegate::permissionWarningText(const std::string& dir) {
    return QObject::tr(
               "You have to add directory '%1' to Permissions list in Preferences window!\n\n"
               "Or Mura will not be able to scan image files in the same directory.")
        .arg(QString::fromStdString(orra::displayText(dir)));
}

namespace {

std::string& sandboxMarkerPath() {
    static std::string path = "/.flatpak-info";
    return path;
}

}  // namespace

void AppDelegate::sandboxMarker(std::string path) { sandboxMarkerPath() = std::move(path); }

bool AppDelegate::folderGrantsHelp() {
    // Flatpak puts this file at the root of every sandbox it starts.
    return ::access(sandboxMarkerPath().c_str(), F_OK) == 0;
}

void AppDelegate::offerFolderGrant(const std::string& path) {
    // On a plain desktop Unix permissions decide and no grant changes them: the
    // image's failure picture and its line on stderr name the reason instead.
    if (!folderGrantsHelp()) return;
    // Only a folder refused for want of permission: a grant does not make a missing
    // folder appear.
    const std::string dir = File::isdir(path) ? path : File::dirname(path);
    if (DIR* listing = ::opendir(dir.c_str())) {
        ::closedir(listing);
        return;
    }
    if ((errno != EACCES && errno != EPERM) || PreferenceWindow::permissionAlertPopped()) return;
    PreferenceWindow::setPermissionAlertPopped(true);
    // Never modal: this runs inside start-up and inside requests from the session
    // bus, which must return at once.
    auto* alert = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                  tr("Permission denied!"), QMessageBox::Ok);
    alert->setInformativeText(permissionWarningText(dir));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    alert->setObjectName(QStringLiteral("folderGrantAlert"));
    QPointer<AppDelegate> self(this);
    connect(alert, &QMessageBox::finished, this, [self] {
        if (self) self->showPreferences(true);
    });
    alert->show();
}

MuraWindow* AppDelegate::openWindowWithFile(const std::string& path, bool autoAddSiblings) {
    if (!path.empty()) offerFolderGrant(path);
    if (MuraWindow* shown = findWindowWithCurrentFile(path)) {
        shown->show();
        shown->raise();
        shown->activateWindow();
        return shown;
    }
    MuraWindow* window = findWindowWithCurrentFile(std::string());
    if (!window) {
        window = newWindow();
        fitToScreen(window, WindowSize::imageSize(path));
    }
    window->openFile(path, autoAddSiblings);
    window->show();
    window->raise();
    return window;
}

MuraWindow* AppDelegate::openWindowWithFiles(const std::vector<std::string>& paths) {
    MuraWindow* window = newWindow();
    fitToScreen(window, paths.empty() ? QSize() : WindowSize::imageSize(paths.front()));
    window->show();
    window->openFiles(paths);
    return window;
}

namespace {

QString imageNameFilter() {
    QStringList patterns;
    for (const char* ext : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "ico", "tif", "tiff", "webp",
                            "tga", "icns", "wbmp", "mng", "svg", "pbm", "pgm", "ppm"})
        patterns << QStringLiteral("*.%1").arg(ext) << QStringLiteral("*.%1").arg(ext).toUpper();
    return QObject::tr("Images (%1)").arg(patterns.join(' '));
}

}  // namespace

FileOrFolderDialog::FileOrFolderDialog(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
    : QFileDialog(parent, caption, dir, filter) {
    // Qt's own dialog: the desktop's dialogs pick either files or folders, not both.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setLabelText(QFileDialog::Accept, tr("Open"));
    // Details, with room for the names: the name column takes what the others leave.
    setViewMode(QFileDialog::Detail);
    resize(860, 540);
    if (auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

void FileOrFolderDialog::accept() {
    // A selected folder is taken as it is instead of being entered.
    const QStringList files = selectedFiles();
    bool folder = false, missing = files.isEmpty();
    for (const QString& f : files) {
        const QFileInfo info(f);
        folder |= info.isDir();
        missing |= !info.exists();
    }
    if (folder && !missing)
        QDialog::accept();
    else
        QFileDialog::accept();
}

void AppDelegate::onOpenFile() {
    // Attached to the window in front and starting in its image's folder.
    MuraWindow* owner = currentController();
    QString start;
    if (owner && !owner->currentFile().empty())
        start = QFile::decodeName(QByteArray::fromStdString(File::dirname(owner->currentFile())));
    FileOrFolderDialog dialog(owner, tr("Open Images or Folders"), start, imageNameFilter());
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (files.size() == 1) {
        openWindowWithFile(QFile::encodeName(files.front()).toStdString(), true);
    } else if (files.size() > 1) {
        // Several items: exactly those files, and the images of the folders among them.
        QList<QUrl> urls;
        for (const QString& f : files) urls.push_back(QUrl::fromLocalFile(f));
        const std::vector<std::string> paths = MuraView::droppedPaths(urls);
        if (!paths.empty()) openWindowWithFiles(paths);
    }
}

void AppDelegate::onOpenFolder() {
    // Attached to the window in front and starting in its image's folder.
    MuraWindow* owner = currentController();
    QString start;
    if (owner && !owner->currentFile().empty())
        start = QFile::decodeName(QByteArray::fromStdString(File::dirname(owner->currentFile())));
    const QString dir = QFileDialog::getExistingDirectory(owner, tr("Open Folder"), start);
    if (!dir.isEmpty()) openWindowWithFile(QFile::encodeName(dir).toStdString(), true);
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

void AppDelegate::onAbout() {
    if (!aboutWindow_) aboutWindow_ = std::make_unique<AboutWindow>();
    aboutWindow_->showWindow();
}

void AppDelegate::onHelpHomePage() {
    const QString url = PreferenceWindow::store()->value(kHomePageKey, kHomePageDefault).toString();
    QDesktopServices::openUrl(QUrl(url));
}

void AppDelegate::onPreferences() { showPreferences(false); }

void AppDelegate::showPreferences(bool folders) {
    if (!permissions_) permissions_ = std::make_unique<StoredFolderPermissions>();
    if (!preferenceWindow_)
        preferenceWindow_ = std::make_unique<PreferenceWindow>(this, permissions_.get());
    // Never modal: it may follow a request from the session bus.
    preferenceWindow_->modal(false);
    if (folders) preferenceWindow_->focusPermissions();
    preferenceWindow_->showWindow();
}

void AppDelegate::themeChanged(const std::string& /*name*/) {
    // The windows read the stored theme, which the Preferences window has just written.
    for (MuraWindow* w : muraWindows_) w->changeTheme();
}

void AppDelegate::viewPreferencesChanged() {
    // A running slideshow takes the new interval at once.
    for (MuraWindow* w : muraWindows_) w->slideshowChanged();
}

void AppDelegate::transparentBackgroundChanged() {
    for (MuraWindow* w : muraWindows_) w->changeTransparentBackground();
}

void AppDelegate::listOrderChanged() {
    ListOrder::useStored();
    for (MuraWindow* w : muraWindows_) w->applyListOptions(ListOrder::current());
}

void AppDelegate::slideEffectChanged(const std::string& effect) {
    for (MuraWindow* w : muraWindows_) w->changeSlideEffect(effect);
}
