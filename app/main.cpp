// mura: opens the images, folders or files given on the command line, or an empty
// window with the welcome view when none are given.
#include <QApplication>
#include <QFile>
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

    AppDelegate delegate;
    delegate.init();
    delegate.applicationWillFinishLaunching();

    std::vector<std::string> paths;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) paths.push_back(QFile::encodeName(args[i]).toStdString());
    if (!paths.empty()) delegate.applicationOpenFiles(paths);

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
