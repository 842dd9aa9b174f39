#include "viewer/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "prefs/app_id.h"
#include "tests/support/test_images.h"
#include "tests/viewer/window/window_fixture.h"

namespace {

// A second connection to the session bus stands for a second mura process.
QDBusConnection secondProcess() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-mura");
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
