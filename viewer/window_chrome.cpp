#include "viewer/window_chrome.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QToolTip>

#include "prefs/preference_window.h"

bool WindowChrome::isDarkTheme() {
    const orra::Color c = PreferenceWindow::fontColor();
    // Relative luminance of the text colour (sRGB weights).
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b > 0.5f;
}

QPalette WindowChrome::palette(bool dark) {
    struct Colours {
        const char *window, *base, *alternate, *text, *button, *disabled, *highlight, *link;
    };
    // The dark set matches the dark menu bar, the light set the light one.
    static constexpr Colours kDark = {"#1e1e21", "#26262a", "#2c2c30", "#e8e8ea",
                                      "#2f2f34", "#7c7c84", "#3d6cc4", "#8ab4f8"};
    static constexpr Colours kLight = {"#f4f4f5", "#ffffff", "#f0f0f2", "#1d1d1f",
                                       "#e8e8eb", "#8e8e93", "#2f6fd6", "#1a5fc8"};
    const Colours& c = dark ? kDark : kLight;
    QPalette p;
    const QColor window(c.window), base(c.base), text(c.text), button(c.button);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(c.alternate));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, dark ? QColor("#ffffff") : QColor("#000000"));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(c.disabled));
    p.setColor(QPalette::Highlight, QColor(c.highlight));
    p.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    p.setColor(QPalette::Link, QColor(c.link));
    p.setColor(QPalette::LinkVisited, QColor(c.link));
    // Shades the styles draw bevels and frames with.
    p.setColor(QPalette::Light, button.lighter(dark ? 140 : 110));
    p.setColor(QPalette::Midlight, button.lighter(dark ? 120 : 105));
    p.setColor(QPalette::Mid, button.darker(dark ? 120 : 115));
    p.setColor(QPalette::Dark, button.darker(dark ? 160 : 135));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(c.disabled));
    return p;
}

void WindowChrome::applyPalette() {
    const QPalette p = palette(isDarkTheme());
    QToolTip::setPalette(p);
    if (QApplication::palette() == p) return;
    QApplication::setPalette(p);
    // Qt hands a new application palette on to existing widgets only once its event
    // loop runs; windows made before that (the first one) and hidden dialogs are told
    // here, so every one of them takes the new colours now.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

void WindowChrome::followTheme(QMainWindow* window) {
    applyPalette();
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
