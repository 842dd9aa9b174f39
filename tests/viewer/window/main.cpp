// Window tests run in a real X server (Xvfb) with one QApplication for all of them.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/host/orra_view.h"

int main(int argc, char** argv) {
    // The share context loads the GL driver with the application: only for GL.
    if (orra::preferredBackend() == orra::Backend::Gl) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        orra::OrraView::installDefaultFormat();
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
