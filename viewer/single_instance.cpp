#include "viewer/single_instance.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <climits>

#include "engine/util/display_text.h"
#include "prefs/app_id.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"

namespace {

const char* const kObjectPath = "/io/github/mura_viewer/Mura";
const char* const kInterface = "io.github.mura_viewer.Mura1";

// Paths travel as "aay"; Qt knows the type but the D-Bus marshaller must be told.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<QList<QByteArray>>();
        return true;
    }();
    (void)done;
}

}  // namespace

bool SingleInstance::serve(AppDelegate* delegate, QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    registerTypes();
    delegate_ = delegate;
    // The object first, so that a request arriving the moment the name is ours finds it.
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(kMuraAppId)) {
        bus.unregisterObject(kObjectPath);
        return false;
    }
    return true;
}

bool SingleInstance::forward(const std::vector<std::string>& paths, QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMuraAppId)) return false;
    registerTypes();
    QList<QByteArray> list;
    for (const std::string& p : paths) {
        const std::string abs = absolutePath(p);
        list.push_back(QByteArray(abs.data(), static_cast<qsizetype>(abs.size())));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kMuraAppId, kObjectPath, kInterface, "OpenPaths");
    call << QVariant::fromValue(list);
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::string SingleInstance::absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

void SingleInstance::OpenPaths(const QList<QByteArray>& paths) {
    if (!delegate_) return;
    std::vector<std::string> list;
    for (const QByteArray& p : paths) {
        if (p.isEmpty() || p.contains('\0')) continue;
        std::string path(p.constData(), static_cast<size_t>(p.size()));
        if (path.front() != '/') {
            // The working folder here is not the caller's: a relative path would
            // name another file, or none.
            if (calledFromDBus())
                sendErrorReply(
                    QDBusError::InvalidArgs,
                    QStringLiteral("OpenPaths takes absolute paths only; '%1' is relative")
                        .arg(QString::fromStdString(orra::displayText(path))));
            return;
        }
        list.push_back(std::move(path));
    }
    if (list.empty()) {
        // A launch without paths: bring the newest window forward, or open one.
        if (delegate_->muraWindows().empty()) {
            delegate_->applicationDidFinishLaunching();
        } else {
            MuraWindow* w = delegate_->muraWindows().back();
            w->show();
            w->raise();
            w->activateWindow();
        }
        return;
    }
    delegate_->applicationOpenFiles(list);
}
