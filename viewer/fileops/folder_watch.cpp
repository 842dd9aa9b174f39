#include "viewer/fileops/folder_watch.h"

namespace fileops {

FolderWatch::FolderWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(150);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // A file written by replacing it is a new inode: watch the new one.
        if (!file_.isEmpty() && !watcher_.files().contains(file_)) watcher_.addPath(file_);
        emit folderChanged();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& f) {
        if (f != file_) return;
        // Gone or replaced: the folder's change reports it.
        if (!watcher_.files().contains(f)) {
            settle_.start();
            return;
        }
        emit fileChanged(f);
    });
}

void FolderWatch::watchFolder(const QString& folder) {
    if (folder == folder_) return;
    if (!folder_.isEmpty()) watcher_.removePath(folder_);
    folder_ = folder;
    if (!folder_.isEmpty()) watcher_.addPath(folder_);
}

void FolderWatch::watchFile(const QString& file) {
    if (file == file_) return;
    if (!file_.isEmpty()) watcher_.removePath(file_);
    file_ = file;
    if (!file_.isEmpty()) watcher_.addPath(file_);
}

}  // namespace fileops
