#pragma once
// One QApplication for a whole test program: kit views are widgets, fonts and
// network replies need the GUI application and its event loop.

#include <gtest/gtest.h>

#include <QApplication>

namespace kittest {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kit_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};

}  // namespace kittest
