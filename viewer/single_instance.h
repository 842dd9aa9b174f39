#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <string>
#include <vector>

class AppDelegate;

// One Mura per user session. The first Mura owns the session-bus name
// kMuraAppId and serves the interface "io.github.mura_viewer.Mura1" at
// "/io/github/mura_viewer/Mura"; a later launch hands its paths to it and exits.
// Paths travel as byte arrays, so names that are not UTF-8 arrive intact. With no
// session bus every launch runs on its own. Main thread.
//
// OpenPaths takes absolute paths only (the launching side makes them absolute):
// a call with a relative one opens nothing and gets the error
// org.freedesktop.DBus.Error.InvalidArgs naming the rule. It always answers at
// once: nothing it starts waits for the user.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.mura_viewer.Mura1")

public:
    // Serves requests from later launches, which go to delegate (not owned; it must
    // outlive this object). False when the bus is unreachable or another process
    // owns the name.
    bool serve(AppDelegate* delegate, QDBusConnection bus = QDBusConnection::sessionBus());

    // Hands the paths (made absolute against the working folder) to the Mura that
    // owns the name; an empty list only brings its window forward. Waits for the
    // answer while processing events. False when no Mura answered.
    static bool forward(const std::vector<std::string>& paths,
                        QDBusConnection bus = QDBusConnection::sessionBus());

    static std::string absolutePath(const std::string& path);

public slots:
    Q_SCRIPTABLE void OpenPaths(const QList<QByteArray>& paths);

private:
    AppDelegate* delegate_ = nullptr;
};
