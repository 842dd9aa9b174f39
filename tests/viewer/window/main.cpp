// Window tests run in a real X server (Xvfb) with one QApplication for all of them.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/host/orra_view.h"

int main(int argc, char** argv) {
    // As the application does: the GL views make the share context when their
    // first GL surface starts.
    if (orra::preferredBackend() == orra::Backend::Gl) orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
