#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The per-user preference file ($XDG_CONFIG_HOME/mura/mura.conf, INI as QSettings
// writes it), read once and held in memory.
//
// The file is read only when it is a regular file of at most kMaxFileBytes: it
// is opened without blocking and checked on the open descriptor before a byte is
// read, so a FIFO, a device or a huge file never stalls the start. Otherwise the
// defaults hold, one line on stderr says why, and the store never writes over
// that file: changes then last until Mura quits.
//
// Every change writes the whole file again: into a new file beside it, flushed to
// disk, then renamed over it. A full disk, a read-only folder or any other failure
// leaves the old file whole; the change still holds in memory, and one line on
// stderr says why it was not saved. A symbolic link to the file stays a link: the
// file it leads to is replaced.
//
// Any thread; calls are serialised.
class PreferenceStore {
public:
    // Larger than any preferences Mura writes by far: a file above it is not Mura's.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // The store of the current configuration folder, loaded at its first use.
    // It is loaded again only when the folder's path changes (as between tests).
    // Never null; owned by the process.
    static PreferenceStore* shared();

    // The stored value of a key ("group/key" for a key in a section); fallback
    // when there is none.
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    bool contains(const QString& key) const;
    // Sets the value and saves the file. False when it could not be saved (the
    // value holds until Mura quits all the same).
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    // The file's path; "" when no home folder is known.
    const std::string& path() const { return path_; }
    // Whether changes are saved to the file: false when it was not read.
    bool persistent() const;

    // Writes `bytes` as the file at `path`: a new file in the same folder (the
    // folder made when missing), flushed, given the old file's permissions (0600
    // for a new one) and renamed over the old one. Refuses to replace anything
    // but a regular file. The reason when it failed; the old file is then as it
    // was and no temporary file is left. Any thread.
    static std::optional<std::string> writeFileAtomically(const std::string& path,
                                                          const QByteArray& bytes);

private:
    explicit PreferenceStore(std::string path);
    void load();
    bool save();

    mutable std::mutex mutex_;
    std::string path_;
    std::map<QString, QVariant> values_;
    bool persistent_ = false;
};
