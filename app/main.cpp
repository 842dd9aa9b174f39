// mura: opens the images, folders or files given on the command line, or an empty
// window with the welcome view when none are given.
#include <QApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QThreadPool>
#include <string>
#include <vector>

#include "engine/host/orra_view.h"
#include "viewer/app_delegate.h"

int main(int argc, char** argv) {
    // One process-wide share context, so textures made for one window draw in all.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("mura");
    QApplication::setOrganizationName("mura");
    QApplication::setApplicationVersion(MURA_VERSION);
    QApplication::setQuitOnLastWindowClosed(true);

    // Loading Qt's image plugins and the MIME database takes a while on first use; do it
    // on the pool while the window and its GL surface are being created.
    QThreadPool::globalInstance()->start([] {
        QImageReader::supportedImageFormats();
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.jpg"), QMimeDatabase::MatchExtension);
    });
    AppDelegate delegate;
    delegate.init();
    delegate.applicationWillFinishLaunching();

    // QApplication has taken its own options out of argv; the rest are paths, kept as
    // the bytes the file system uses (they need not be UTF-8).
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (!paths.empty()) delegate.applicationOpenFiles(paths);

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
