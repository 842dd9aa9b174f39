// Window tests run in a real X server (Xvfb) with one QApplication for all of them.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/host/orra_view.h"
#include "engine/log.h"

int main(int argc, char** argv) {
    // As in the application, standard output is kept for what a script asks for:
    // the engine's warnings and errors go to standard error.
    orra::log_open("stderr", orra::LogWarn, true, 0);
    // Mesa notes on standard error each shader it cannot cache in a test's
    // temporary cache folder; tests that read standard error see only Mura.
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // As the application does: the GL views make the share context when their
    // first GL surface starts.
    if (orra::preferredBackend() == orra::Backend::Gl) orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
