#include "viewer/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "prefs/app_id.h"
#include "prefs/preference_store.h"
#include "tests/support/test_images.h"
#include "tests/support/unprivileged.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

// A second connection to the session bus stands for a second mura process.
QDBusConnection secondProcess() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-mura");
}

// OpenPaths as another process calls it; the reply once it came (within 10 s).
QDBusMessage openPaths(const QList<QByteArray>& paths) {
    QDBusMessage call = QDBusMessage::createMethodCall(kMuraAppId, "/io/github/mura_viewer/Mura",
                                                       "io.github.mura_viewer.Mura1", "OpenPaths");
    call << QVariant::fromValue(paths);
    return secondProcess().call(call, QDBus::BlockWithGui, 10000);
}

// Notes and closes any modal dialog that shows while it lives, so a test that
// meets one fails instead of waiting for a user who never comes.
class ModalWatch {
public:
    ModalWatch() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen_ = modal->metaObject()->className();
                modal->close();
            }
        });
        timer_.start();
    }
    // The class of the last modal dialog seen; "" when none showed.
    const std::string& seen() const { return seen_; }

private:
    QTimer timer_;
    std::string seen_;
};

// The visible message boxes.
int visibleAlerts() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
    return n;
}

}  // namespace

TEST_F(WindowTest, LaterLaunchesHandTheirPathsToTheFirstMura) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(testimages::writeSolid(dir.path() + "/" + name, 8, 8, QColor(255, 0, 0)));
    MuraWindow* first = open(path("a.png"));

    SingleInstance instance;
    ASSERT_TRUE(instance.serve(delegate.get()));
    // The name is taken now: a second process cannot serve, it forwards.
    SingleInstance other;
    EXPECT_FALSE(other.serve(delegate.get(), secondProcess()));

    // The file already shown comes forward in its window; nothing new opens.
    ASSERT_TRUE(SingleInstance::forward({path("a.png")}, secondProcess()));
    EXPECT_EQ(delegate->muraWindows().size(), 1u);
    EXPECT_EQ(delegate->muraWindows().front(), first);

    // Another file opens as a launch from the file manager would: in a window of its own.
    ASSERT_TRUE(SingleInstance::forward({path("b.png")}, secondProcess()));
    ASSERT_EQ(delegate->muraWindows().size(), 2u);
    EXPECT_EQ(delegate->muraWindows().back()->currentFile(), path("b.png"));

    // A relative path is made absolute by the launching process.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(SingleInstance::absolutePath("b.png"), path("b.png"));
    QDir::setCurrent(cwd);

    QDBusConnection::sessionBus().unregisterService(kMuraAppId);
    EXPECT_FALSE(SingleInstance::forward({path("a.png")}, secondProcess()))
        << "no Mura owns the name";
}

TEST_F(WindowTest, ALaunchIsNotHandedOverWhenTheOwnerOfTheNameAnswersWithAnError) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/a.png", 8, 8, QColor(255, 0, 0)));
    // A process that owns the name but serves no Mura object there: the bus
    // delivers the call and the peer answers it with an error.
    QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "peer");
    ASSERT_TRUE(peer.isConnected());
    ASSERT_TRUE(peer.registerService(kMuraAppId));
    EXPECT_FALSE(SingleInstance::forward({path("a.png")}, secondProcess()))
        << "an error reply is no hand-over: this launch must open the file itself";
    EXPECT_TRUE(delegate->muraWindows().empty());
    peer.unregisterService(kMuraAppId);
    QDBusConnection::disconnectFromBus("peer");
}

// The bus takes absolute paths only: a relative one opens nothing and the caller
// gets an error naming the rule, at once.
TEST_F(WindowTest, TheBusRefusesRelativePaths) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    SingleInstance instance;
    ASSERT_TRUE(instance.serve(delegate.get()));
    ModalWatch watch;
    for (const QByteArray& relative :
         {QByteArray("b.png"), QByteArray("./pics"), QByteArray("../x.jpg")}) {
        SCOPED_TRACE(relative.toStdString());
        const QDBusMessage reply = openPaths({relative});
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        EXPECT_TRUE(reply.errorMessage().contains("absolute paths only"))
            << reply.errorMessage().toStdString();
    }
    EXPECT_TRUE(delegate->muraWindows().empty());
    EXPECT_EQ(watch.seen(), "");
    QDBusConnection::sessionBus().unregisterService(kMuraAppId);
}

// A file that cannot be opened because of its folder, handed over the bus: the call
// returns at once, no dialog shows, and the failure picture and one line on stderr
// give the reason of the call that failed, whichever it is.
TEST_F(WindowTest, FolderErrorsOverTheBusNameTheirReasonWithoutADialog) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/plain.png", 8, 8, QColor(255, 0, 0)));
    QDir(dir.path()).mkpath("locked");
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/locked/a.png", 8, 8, QColor(255, 0, 0)));
    ::chmod(path("locked").c_str(), 0);
    SingleInstance instance;
    ASSERT_TRUE(instance.serve(delegate.get()));
    struct Row {
        std::string file;
        const char* reason;
    } rows[] = {
        {path("missing/a.png"), "No such file or directory"},
        {path("plain.png/a.png"), "Not a directory"},
        {path("locked/a.png"), "Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // The window is made first, as the test's own user; the request fills it.
        delegate->onNewWindow();
        spin(20);
        ModalWatch watch;
        QDBusMessage reply;
        testing::internal::CaptureStderr();
        const bool dropped = testsupport::asUnprivileged([&] {
            reply = openPaths({QByteArray::fromStdString(row.file)});
            finishDecodes();
        });
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(dropped) << "cannot drop to the user nobody";
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(watch.seen(), "");
        EXPECT_EQ(visibleAlerts(), 0);
        MuraWindow* w = delegate->findWindowWithCurrentFile(row.file);
        ASSERT_NE(w, nullptr);
        const std::string* failure = w->nodes()->failureOf(row.file);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(*failure, row.reason);
        // One line names the file with its reason; no line blames permissions wrongly.
        const std::string line = "failed to load " + row.file + ": " + row.reason + "\n";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        if (std::string(row.reason) != "Permission denied") {
            EXPECT_EQ(err.find("Permission denied"), std::string::npos) << err;
        }
        w->close();
        spin(20);
    }
    ::chmod(path("locked").c_str(), 0755);
    QDBusConnection::sessionBus().unregisterService(kMuraAppId);
}

// The alert offering to grant a folder shows only where a grant can help (inside a
// sandbox, marked by its file), once, and never blocks; elsewhere nothing shows.
TEST_F(WindowTest, TheFolderGrantAlertShowsOnlyInASandbox) {
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QDir(dir.path()).mkpath("locked");
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/locked/a.png", 8, 8, QColor(255, 0, 0)));
    ::chmod(path("locked").c_str(), 0);
    const std::string marker = path("flatpak-info");
    {
        QFile file(QString::fromStdString(marker));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Row {
        std::string marker;
        int alerts;
    } rows[] = {{path("no-such-marker"), 0}, {marker, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.marker);
        AppDelegate::sandboxMarker(row.marker);
        PreferenceStore::shared()->setValue("permissionAlertPopped", "no");
        delegate->onNewWindow();
        spin(20);
        ModalWatch watch;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(testsupport::asUnprivileged([&] {
            delegate->openWindowWithFile(path("locked/a.png"), true);
            finishDecodes();
        })) << "cannot drop to the user nobody";
        testing::internal::GetCapturedStderr();
        spin(50);
        EXPECT_EQ(watch.seen(), "");
        EXPECT_EQ(visibleAlerts(), row.alerts);
        EXPECT_EQ(PreferenceWindow::permissionAlertPopped(), row.alerts > 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) w->close();
        for (MuraWindow* w : std::vector<MuraWindow*>(delegate->muraWindows())) w->close();
        spin(20);
    }
    AppDelegate::sandboxMarker("/.flatpak-info");
    ::chmod(path("locked").c_str(), 0755);
}
