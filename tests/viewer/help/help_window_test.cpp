// Help names the drawing backend in use and why it was chosen.
#include "viewer/help_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>

#include "engine/probe/renderer_choice.h"

namespace {

TEST(HelpWindow, NamesTheDrawingBackendAndWhy) {
    // Before any choice was made (a test, a tool), the backend alone.
    EXPECT_EQ(HelpWindow::drawingText(), "Drawing: OpenGL");

    struct Case {
        orra::BackendChoice choice;
        const char* line;
    };
    const Case cases[] = {
        {{orra::Backend::Raster, orra::ChoiceReason::NoHardware, ""},
         "Drawing: software (automatic: no graphics card found)"},
        {{orra::Backend::Gl, orra::ChoiceReason::Environment, ""},
         "Drawing: OpenGL (set by MURA_RENDERER)"},
        {{orra::Backend::Raster, orra::ChoiceReason::Preference, ""},
         "Drawing: software (set in Preferences)"},
    };
    for (const Case& c : cases) {
        orra::applyChoice(c.choice);
        EXPECT_EQ(HelpWindow::drawingText(), c.line);
        const QString page = HelpWindow::helpHtml();
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.line))) << c.line;
        // The window shows the page as it is when it opens.
        HelpWindow window;
        auto* text = window.findChild<QTextBrowser*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().contains(QString::fromUtf8(c.line))) << c.line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
