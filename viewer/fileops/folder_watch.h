#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace fileops {

// Watches the folder a window lists and the file it shows (inotify through
// QFileSystemWatcher). Bursts of changes (a copy of many files, a program
// that writes a file in steps) come out as one folderChanged once the folder
// has been quiet for a moment; fileChanged tells that the watched file was
// written in place.
class FolderWatch : public QObject {
    Q_OBJECT

public:
    explicit FolderWatch(QObject* parent = nullptr);
    // Watches folder (none for an empty string), forgetting the one before.
    void watchFolder(const QString& folder);
    // Watches file (none for an empty string), forgetting the one before.
    void watchFile(const QString& file);
    const QString& folder() const { return folder_; }

signals:
    void folderChanged();
    void fileChanged(const QString& file);

private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QString folder_;
    QString file_;
};

}  // namespace fileops
