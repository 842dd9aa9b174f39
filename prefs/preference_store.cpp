/*
 * Reads the per-user INI preference file into an in-memory map once, through shared(), and writes
 * the whole map back on every change. load() opens the file without blocking and checks it is a
 * regular file within kMaxFileBytes. It then reads the file and hands the bytes to parseIni, which
 * lets QSettings parse a copy in a private temporary folder. Only a missing file or one parsed
 * without error sets persistent_. setValue and remove edit values_ under mutex_ and call save(),
 * which formats the map through formatIni and replaces the file with writeFileAtomically.
 */
#include "prefs/preference_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "prefs/config_home.h"

namespace {

// Empty when userConfigHome() gives nothing; load() then keeps the store non-persistent. Example:
// a config home of /home/u/.config gives /home/u/.config/mura/mura.conf.
std::string settingsPath() {
    const std::string config = userConfigHome();
    return config.empty() ? std::string() : config + "/mura/mura.conf";
}

// The line is written with one fwrite and flushed at once, so it reaches stderr even when the
// process ends soon after.
void say(const std::string& line) {
    const std::string text = "mura: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The INI text is read and written by QSettings itself, on a private copy: the
// user's file is only ever touched by the checked read and the atomic write here.
class PrivateIni {
public:
    // dir_ is declared before file_, so the temporary folder exists when file_ takes a path inside
    // it; both the folder and the copy go away with the object.
    PrivateIni() : file_(dir_.filePath(QStringLiteral("mura.conf"))) {}
    bool valid() const { return dir_.isValid(); }
    const QString& file() const { return file_; }

private:
    QTemporaryDir dir_;
    QString file_;
};

// The keys and values of INI text; none when it cannot be parsed at all.
std::optional<std::map<QString, QVariant>> parseIni(const QByteArray& bytes, bool* complete) {
    // A nullopt means the temporary folder or the copy could not be made, and *complete is then
    // left untouched. Keys of a section come back as "group/key".
    PrivateIni ini;
    if (!ini.valid()) return std::nullopt;
    {
        QFile f(ini.file());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return std::nullopt;
    }
    // QSettings is built only after the QFile scope has closed, so the copy is complete on disk
    // before it is parsed.
    QSettings settings(ini.file(), QSettings::IniFormat);
    std::map<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) values[key] = settings.value(key);
    *complete = settings.status() == QSettings::NoError;
    return values;
}

// QSettings writes the map into an empty private file, and sync() flushes it before the status
// check catches a failed write; the bytes are then read back from that file.
std::optional<QByteArray> formatIni(const std::map<QString, QVariant>& values) {
    PrivateIni ini;
    if (!ini.valid()) return std::nullopt;
    {
        QSettings settings(ini.file(), QSettings::IniFormat);
        for (const auto& [key, value] : values) settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) return std::nullopt;
    }
    QFile f(ini.file());
    // An empty map gives empty bytes without opening the file.
    if (values.empty()) return QByteArray();
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// Examples: "/a/b.conf" gives "/a", "/b.conf" gives "/", and a bare "b.conf" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/a/b.conf" gives "b.conf"; a name without a slash is returned whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Loops because write() may take fewer bytes than asked. An interrupted call is retried; any other
// error, or a write of zero bytes, ends the loop with false.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) {}

// The settings path is worked out again on every call. A new store is built and loaded only when
// there is none yet or the path differs. Example: if the config home changes from A to B between
// two calls, the second call retires the A store and returns a freshly loaded B store.
PreferenceStore* PreferenceStore::shared() {
    static std::mutex mutex;
    static std::unique_ptr<PreferenceStore> store;
    std::lock_guard lock(mutex);
    const std::string path = settingsPath();
    if (!store || store->path_ != path) {
        // A store handed out before stays valid: the process keeps every one.
        static std::vector<std::unique_ptr<PreferenceStore>> retired;
        // Retired stores are kept rather than destroyed, so no pointer returned earlier ever
        // dangles.
        if (store) retired.push_back(std::move(store));
        store.reset(new PreferenceStore(path));
        store->load();
    }
    return store.get();
}

// values_ and persistent_ are reset first, so every early return leaves an empty, non-persistent
// store unless its branch says otherwise. Only a missing file (ENOENT), which save() will create,
// and a file parsed without error make the store persistent.
void PreferenceStore::load() {
    std::lock_guard lock(mutex_);
    values_.clear();
    persistent_ = false;
    if (path_.empty()) {
        say("no home folder is known: settings are not saved");
        return;
    }
    const std::string tail = "; starting with the default settings";
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            persistent_ = true;  // made at the first change
            return;
        }
        say("cannot read " + path_ + ": " + std::strerror(errno) + tail);
        return;
    }
    // fstat on the open descriptor checks the very file that was opened, not whatever the path may
    // name a moment later.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        say(path_ + " is not a regular file" + tail + " and leaving it as it is");
        return;
    }
    if (st.st_size > kMaxFileBytes) {
        ::close(fd);
        say(path_ + " is larger than " + std::to_string(kMaxFileBytes >> 20) +
            " MiB, more than Mura's settings ever take" + tail + " and leaving it as it is");
        return;
    }
    // One read of at most the limit; a file growing meanwhile is cut there.
    QByteArray bytes(qsizetype(kMaxFileBytes) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            say("cannot read " + path_ + ": " + std::strerror(error) + tail);
            return;
        }
        // Ends at end of file or when the buffer is full; a short read just continues at offset
        // got.
        if (n == 0 || (got += n) == bytes.size()) break;
    }
    ::close(fd);
    if (got > kMaxFileBytes) {
        say(path_ + " grew past " + std::to_string(kMaxFileBytes >> 20) + " MiB while read" + tail +
            " and leaving it as it is");
        return;
    }
    bytes.truncate(got);
    bool complete = false;
    std::optional<std::map<QString, QVariant>> values = parseIni(bytes, &complete);
    if (!values) {
        say("cannot read " + path_ + ": no private temporary folder to parse it in" + tail);
        return;
    }
    // The keys that could be parsed are used even when parsing stopped early, but persistent_
    // stays false, so save() never writes over a partly understood file.
    values_ = std::move(*values);
    if (!complete) {
        // What could be read holds; the file is the user's to mend, not ours to replace.
        say(path_ +
            " is not entirely valid INI text: using what could be read, and "
            "leaving it as it is");
        return;
    }
    persistent_ = true;
}

QVariant PreferenceStore::value(const QString& key, const QVariant& fallback) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

bool PreferenceStore::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) > 0;
}

// The value is stored before save(), so it holds in memory even when saving fails. save() runs
// under the same lock, so other calls never see the map and the file out of step mid-write.
bool PreferenceStore::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    return save();
}

bool PreferenceStore::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is not there changes nothing and reports success without writing.
    if (values_.erase(key) == 0) return true;
    return save();
}

bool PreferenceStore::persistent() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

// The caller must hold mutex_. A non-persistent store returns false without a message, because
// load() already logged why the file was not read.
bool PreferenceStore::save() {
    if (!persistent_) return false;
    std::optional<QByteArray> bytes = formatIni(values_);
    std::optional<std::string> error = bytes ? writeFileAtomically(path_, *bytes)
                                             : std::optional<std::string>(
                                                   "cannot write the settings' text in a private "
                                                   "temporary folder (a full disk?)");
    if (!error) return true;
    say("cannot save the settings to " + path_ + ": " + *error +
        "; the change holds until Mura quits");
    return false;
}

std::optional<std::string> PreferenceStore::writeFileAtomically(const std::string& path,
                                                                const QByteArray& bytes) {
    std::string target = path;
    struct stat st {};
    // lstat looks at a link itself. realpath resolves the whole chain of links, and the resolved
    // target is then checked again.
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // The link stays; the file it leads to is replaced.
        char resolved[PATH_MAX];
        if (!::realpath(target.c_str(), resolved))
            return "cannot follow the link " + target + ": " + std::strerror(errno);
        target = resolved;
        exists = ::lstat(target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) return target + " is not a regular file";
    const std::string folder = folderOf(target);
    if (!QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(folder))))
        return "cannot make the folder " + folder;

    // The temporary file is hidden and sits beside the target, so rename() stays within one
    // filesystem and replaces the file in one step. Example: "/c/mura/mura.conf" gives
    // "/c/mura/.mura.conf.XXXXXX", and mkstemp replaces the X's with a unique suffix.
    std::string pattern = folder + "/." + baseName(target) + ".XXXXXX";
    // mkstemp edits the template in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::string(std::strerror(errno));
    // Closes and unlinks the temporary file, so a failed write leaves none behind. errno is passed
    // in as the argument before these calls can change it.
    auto failed = [&](int error) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(name.data());
        return std::string(std::strerror(error));
    };
    if (!writeAll(fd, bytes.constData(), size_t(bytes.size()))) return failed(errno);
    // Keeps the old file's permission bits, setuid, setgid and sticky included (07777). A new file
    // gets 0600, readable by the owner only.
    if (::fchmod(fd, exists ? (st.st_mode & 07777) : 0600) != 0) return failed(errno);
    // The data is flushed to disk before the rename, so the file that replaces the old one is
    // never an empty or partial one.
    if (::fsync(fd) != 0) return failed(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.data());
        return std::string(std::strerror(error));
    }
    if (::rename(name.data(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.data());
        return std::string(std::strerror(error));
    }
    return std::nullopt;
}
