#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "prefs/preference_window.h"

class AboutWindow;
class HelpWindow;
class MuraWindow;

// The Open dialog: picks image files, folders, or both at once.
class FileOrFolderDialog : public QFileDialog {
public:
    FileOrFolderDialog(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter);
    // Takes selected folders as they are instead of entering them.
    void accept() override;
};

// The application's delegate: prepares the process at start, owns the open viewer
// windows and routes every request to open files to a suitable window. Inside a
// sandbox with a file portal (Flatpak) it offers once, in an alert that never
// blocks, to grant access to an image's folder that cannot be read. Main thread
// only.
class AppDelegate : public QObject, public PreferenceWindow::Delegate {
    Q_OBJECT

public:
    AppDelegate();
    ~AppDelegate() override;

    // Start-up, in this order: init, applicationWillFinishLaunching, the files given
    // on the command line (applicationOpenFile / applicationOpenFiles), then
    // applicationDidFinishLaunching.
    void init();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationOpenFile(const std::string& path);
    void applicationOpenFiles(const std::vector<std::string>& paths);
    void applicationWillTerminate();
    // Asks once ever (never again after an answer) whether Mura should become the
    // default image viewer, unless it is already. Only for a start from the desktop
    // entry: never from the command line or a test.
    void askDefaultViewerOnce();

    // Called by a viewer window as it closes.
    void windowWillClose(MuraWindow* window);

    // The first window showing the path; for an empty path, a window showing nothing.
    MuraWindow* findWindowWithCurrentFile(const std::string& path) const;
    MuraWindow* currentController() const;
    MuraWindow* openWindowWithFile(const std::string& path, bool autoAddSiblings);
    MuraWindow* openWindowWithFiles(const std::vector<std::string>& paths);

    // Menu actions.
    void onOpenFile();
    void onOpenFolder();
    void onNewWindow();
    void onOpenDownloads();
    void onHelpMuraHelp();
    void onHelpHomePage();
    // Shows the About window, created on first use.
    void onAbout();
    AboutWindow* aboutWindow() const { return aboutWindow_.get(); }
    // Shows the Preferences window (created on first use), never modally; with
    // folders, with its folder list in front, as the permission alert promises.
    void onPreferences();
    void showPreferences(bool folders);
    PreferenceWindow* preferenceWindow() const { return preferenceWindow_.get(); }

    // PreferenceWindow::Delegate: applied to every open viewer window.
    void themeChanged(const std::string& name) override;
    void slideEffectChanged(const std::string& effect) override;
    void viewPreferencesChanged() override;
    void transparentBackgroundChanged() override;
    // Every window takes the order chosen in Preferences.
    void listOrderChanged() override;

    const std::vector<MuraWindow*>& muraWindows() const { return muraWindows_; }

    // The message the permission warning shows for a folder.
    static QString permissionWarningText(const std::string& dir);
    // Whether granting a folder in Preferences can make it readable: only inside a
    // Flatpak sandbox (its marker file exists). Elsewhere Unix permissions decide.
    static bool folderGrantsHelp();
    // The file whose presence marks the sandbox ("/.flatpak-info"); for tests.
    static void sandboxMarker(std::string path);

private:
    MuraWindow* newWindow();
    // The alert offering a folder grant, when one could help (see folderGrantsHelp).
    void offerFolderGrant(const std::string& path);
    // Sizes a new window to the image (pixel size, invalid for none) within the
    // screen's available area, and centres it there.
    static void fitToScreen(MuraWindow* window, QSize image);

    std::unique_ptr<AboutWindow> aboutWindow_;
    std::vector<MuraWindow*> muraWindows_;  // owned; in order of creation
    QPointer<HelpWindow> helpWindow_;       // deletes itself when closed
    std::unique_ptr<FolderPermissions> permissions_;
    std::unique_ptr<PreferenceWindow> preferenceWindow_;
};
