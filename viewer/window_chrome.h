#pragma once

class QMainWindow;
class QPalette;

// The frame around the image follows the theme: a theme with light text on a dark
// picture gets a dark menu bar, one with dark text a light menu bar, so no light bar
// sits over a dark canvas. In full screen the menu bar is hidden; its shortcuts keep
// working. Main thread.
class WindowChrome {
public:
    WindowChrome() = delete;
    // Whether the current theme is dark (its text colour is light).
    static bool isDarkTheme();
    // Colours the window's menu bar for the current theme, and every popup, dialog
    // and tooltip of the application (see applyPalette).
    static void followTheme(QMainWindow* window);
    // The application's palette for a dark or a light theme: menus, dialogs and
    // tooltips in the colours of the menu bar.
    static QPalette palette(bool dark);
    // Gives the application (and its tooltips) the palette of the current theme.
    static void applyPalette();
    // Shows the menu bar, or hides it while the window is full screen.
    static void followWindowState(QMainWindow* window);
    // Makes every menu action's shortcut work while the menu bar is hidden.
    static void keepShortcuts(QMainWindow* window);
};
