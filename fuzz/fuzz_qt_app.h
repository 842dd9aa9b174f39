#pragma once
// The Qt application object the kit's fuzzers need (fonts, widgets), created
// once before the first input on Qt's offscreen platform.
#include <QApplication>
#include <cstdlib>

namespace fuzz {

// Warnings about refused or malformed input are the expected outcome of
// most inputs; printing them would only slow the fuzzer down.
inline void silenceQtMessages() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

inline void startQtApplication(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Style sheets and views refer to no files of the user's.
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    silenceQtMessages();
}

}  // namespace fuzz
