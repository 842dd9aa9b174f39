// The HTML view loader: a whole view file, as the kit reads one from disk.
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_qt_app.h"
#include "kit/loader/iview_loader.h"
#include "kit/resource/iresource_mananger.h"
#include "kit/view/iview.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startQtApplication(argc, argv);
    // As in the viewer: nothing is fetched from the network.
    IResourceMananger::sharedMananger()->networkEnabled(false);
    IResourceMananger::sharedMananger()->enableCssCache(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QWidget host;
    host.resize(300, 200);
    std::unique_ptr<IView> root = IViewLoader::viewFromXml(xml, QStringLiteral("/nonexistent/doc"));
    if (root) {
        root->QWidget::setParent(&host);
        root->layout();
        // Queued work runs, as the application's event loop would run it.
        QApplication::processEvents();
        root.reset();
    }
    return 0;
}
