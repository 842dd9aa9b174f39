// The preference file as a hostile or broken system presents it: not a regular
// file, far too large, changed behind Mura's back, in a read-only folder, on a
// full disk.
#include "prefs/preference_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "prefs/preference_window.h"
#include "tests/prefs/scoped_env.h"
#include "tests/support/unprivileged.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

QByteArray readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const std::string& path, const QByteArray& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.constData(), std::streamsize(bytes.size()));
}

// The names in a folder, hidden ones included.
QStringList entries(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Opens the FIFO for writing if, after a while, something is still blocked reading
// it: a reader that would otherwise wait for ever gets its end of file, and the
// test fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo)
        : thread_([this, fifo = std::move(fifo)] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; }))
                  return;
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  fired_ = true;
                  ::close(fd);
              }
          }) {}
    ~FifoWatchdog() { stop(); }
    // True when it had to unblock a reader.
    bool stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

class PreferenceStoreTest : public ::testing::Test {
protected:
    PreferenceStoreTest()
        : config_("XDG_CONFIG_HOME", dir_ / "config"), home_("HOME", dir_ / "home") {}
    std::string conf() const { return dir_ / "config/mura/mura.conf"; }

    TempDir dir_;
    ScopedEnv config_, home_;
};

}  // namespace

// Something at the file's place that is not a regular file, or one far larger than
// settings: Mura starts at once with the defaults and says so in one line; a change
// holds for the session and never replaces what is there.
TEST_F(PreferenceStoreTest, AnythingButASmallRegularFileIsLeftAlone) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
    } rows[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"link to /dev/zero",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"20 MB file",
         [](const std::string& p) {
             QByteArray text = "[General]\ntheme=dark\n";
             while (text.size() < 20 << 20) text += "; padding padding padding padding\n";
             writeAll(p, text);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
        const std::string path = dir / "config/mura/mura.conf";
        std::filesystem::create_directories(dir / "config/mura");
        row.make(path);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const QByteArray hash =
            std::filesystem::is_regular_file(path)
                ? QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256)
                : QByteArray();

        FifoWatchdog watchdog(S_ISFIFO(before.st_mode) ? path : std::string());
        testing::internal::CaptureStderr();
        const std::string theme = PreferenceWindow::prefThemeName();
        PreferenceWindow::setPrefThemeName("light");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watchdog.stop()) << "reading the settings blocked";

        EXPECT_EQ(theme, "default");
        EXPECT_EQ(PreferenceWindow::prefThemeName(), "light") << "the change holds for the session";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("starting with the default settings"), std::string::npos) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (!hash.isEmpty()) {
            EXPECT_EQ(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256), hash);
        }
        EXPECT_EQ(entries(dir / "config/mura"), QStringList{"mura.conf"});
    }
}

// The file is read once per start: a change made behind Mura's back is not seen,
// and is replaced only by Mura's next change.
TEST_F(PreferenceStoreTest, TheFileIsReadOncePerStart) {
    writeAll(conf(), "[General]\ntheme=dark\nslideEffect=Fade\n");
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
    writeAll(conf(), "[General]\ntheme=other\nslideEffect=Other\n");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
        EXPECT_EQ(PreferenceWindow::prefSlideEffect(), "Fade");
    }
    PreferenceWindow::setPrefSlideEffect("Slide");
    EXPECT_TRUE(readAll(conf()).contains("theme=dark")) << readAll(conf()).toStdString();
}

// A change that cannot be saved (a read-only folder, a full disk) leaves the old
// file whole and no temporary file, says why in one line, and holds for the session.
TEST_F(PreferenceStoreTest, AFailedSaveLeavesTheOldFileWhole) {
    const QByteArray old = "[General]\ntheme=dark\n";
    writeAll(conf(), old);
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
    const std::string folder = dir_ / "config/mura";
    const QString longValue(4000, 'x');

    // A read-only folder, for a user whom permissions stop.
    for (const std::string& f : {dir_.path(), dir_ / "config"}) ::chmod(f.c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    testing::internal::CaptureStderr();
    bool saved = true;
    ASSERT_TRUE(testsupport::asUnprivileged([&] {
        saved = PreferenceWindow::store()->setValue("theme", "light");
    })) << "cannot drop to the user nobody";
    std::string err = testing::internal::GetCapturedStderr();
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot save the settings"), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(readAll(conf()), old);
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "light");

    // A full disk: a file-size limit stops the write part way.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved_limit{};
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit small = saved_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    saved = PreferenceWindow::store()->setValue("slideEffect", longValue);
    const std::optional<std::string> direct =
        PreferenceStore::writeFileAtomically(conf(), QByteArray(4000, 'y'));
    err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    EXPECT_FALSE(saved);
    EXPECT_NE(err.find("cannot save the settings"), std::string::npos) << err;
    ASSERT_TRUE(direct.has_value());
    EXPECT_NE(direct->find("too large"), std::string::npos) << *direct;
    EXPECT_EQ(readAll(conf()), old);
    EXPECT_EQ(entries(folder), QStringList{"mura.conf"});
    EXPECT_EQ(PreferenceWindow::prefSlideEffect(), longValue.toStdString());

    // Once writing works again, the next change saves everything held.
    EXPECT_TRUE(PreferenceWindow::store()->setValue("permissionAlertPopped", "yes"));
    const QByteArray now = readAll(conf());
    EXPECT_TRUE(now.contains("theme=light")) << now.toStdString();
    EXPECT_TRUE(now.contains("slideEffect=xxxx")) << now.toStdString();
}

// A file reached through a symbolic link is replaced where it is; the link stays.
TEST_F(PreferenceStoreTest, ALinkToTheFileStaysALink) {
    const std::string real = dir_ / "dotfiles/mura.conf";
    writeAll(real, "[General]\ntheme=dark\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_directories(dir_ / "config/mura");
    std::filesystem::create_symlink(real, conf());
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
    PreferenceWindow::setPrefThemeName("light");
    EXPECT_TRUE(std::filesystem::is_symlink(conf()));
    EXPECT_TRUE(readAll(real).contains("theme=light"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
    EXPECT_EQ(entries(dir_ / "dotfiles"), QStringList{"mura.conf"});
}
