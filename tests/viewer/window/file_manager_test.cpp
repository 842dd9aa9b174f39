// Show in File Manager on a private session bus: the file manager's ShowItems call, and
// the folder opened instead when no file manager answers.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>

#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

const char* const kService = "org.freedesktop.FileManager1";
const char* const kPath = "/org/freedesktop/FileManager1";

// Stands for the desktop's file manager, on a connection of its own.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> calls;
    bool answers = true;
public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) {
        calls.push_back(uris);
        if (!answers) setDelayedReply(true);  // and never replies
    }
};

// Receives the URLs the application asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST_F(WindowTest, ShowInFileManagerAsksTheFileManagerAndFallsBackToTheFolder) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    // A name that must be escaped in a URI.
    const QString name = "b c#%.png";
    ASSERT_TRUE(testimages::writeSolid(dir.path() + "/" + name, 8, 8, QColor(255, 0, 0)));
    MuraWindow* w = open(path(name));
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "handle");
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(kPath, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kService));
    auto asking = [&] { return !w->findChildren<QDBusPendingCallWatcher*>().isEmpty(); };

    // A file manager that answers shows the file; nothing else opens.
    w->onShowInFinder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.calls.isEmpty() && !asking(); },
                                testsupport::kPatienceMs));
    ASSERT_EQ(manager.calls.size(), 1);
    ASSERT_EQ(manager.calls[0].size(), 1);
    EXPECT_EQ(manager.calls[0][0].toStdString(), "file://" + path("b%20c%23%25.png"));
    EXPECT_TRUE(desktop.urls.isEmpty());

    // One that never answers does not hold the window up: the call returns at once
    // and the folder opens when the call times out.
    manager.answers = false;
    manager.calls.clear();
    w->onShowInFinder();
    EXPECT_TRUE(desktop.urls.isEmpty()) << "did not wait for the answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.urls.isEmpty(); }, testsupport::kPatienceMs));
    EXPECT_EQ(manager.calls.size(), 1);
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

    // Without a file manager on the bus the folder opens.
    ASSERT_TRUE(bus.unregisterService(kService));
    desktop.urls.clear();
    w->onShowInFinder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.urls.isEmpty(); }, testsupport::kPatienceMs));
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

    QDesktopServices::unsetUrlHandler("file");
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus("file-manager");
}

#include "file_manager_test.moc"
