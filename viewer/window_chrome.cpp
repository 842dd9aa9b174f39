#include "viewer/window_chrome.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "prefs/preference_window.h"

bool WindowChrome::isDarkTheme() {
    const orra::Color c = PreferenceWindow::fontColor();
    // Relative luminance of the text colour (sRGB weights).
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b > 0.5f;
}

void WindowChrome::followTheme(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    if (!bar) return;
    if (isDarkTheme()) {
        bar->setStyleSheet(QStringLiteral(
            "QMenuBar { background: #1e1e21; color: #e8e8ea; border-bottom: 1px solid #2c2c30; }"
            "QMenuBar::item { background: transparent; padding: 4px 10px; }"
            "QMenuBar::item:selected { background: #3a3a40; border-radius: 4px; }"
            "QMenuBar::item:pressed { background: #4a4a52; border-radius: 4px; }"));
    } else {
        bar->setStyleSheet(QStringLiteral(
            "QMenuBar { background: #f4f4f5; color: #1d1d1f; border-bottom: 1px solid #dcdce0; }"
            "QMenuBar::item { background: transparent; padding: 4px 10px; }"
            "QMenuBar::item:selected { background: #e2e2e6; border-radius: 4px; }"
            "QMenuBar::item:pressed { background: #d4d4da; border-radius: 4px; }"));
    }
}

void WindowChrome::followWindowState(QMainWindow* window) {
    if (QMenuBar* bar = window->menuBar()) bar->setVisible(!window->isFullScreen());
}

void WindowChrome::keepShortcuts(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    if (!bar) return;
    // Actions of a hidden menu bar do not answer their shortcuts; actions that also
    // belong to the window itself do.
    for (QAction* menuAction : bar->actions())
        if (QMenu* menu = menuAction->menu())
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && !a->shortcut().isEmpty()) window->addAction(a);
}
