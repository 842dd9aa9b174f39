#pragma once

#include <QDialog>

class QByteArray;
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/backend.h"
#include "engine/color.h"
#include "prefs/preference_store.h"

class QFrame;
class QListWidgetItem;
namespace Ui {
class PreferenceWindow;
}

// The registry of folders the user permitted Mura to read, as the Preferences window
// lists and edits it.
class FolderPermissions {
public:
    virtual ~FolderPermissions() = default;
    // Reloads the registry from the preference store (and restarts access).
    virtual void accquireAll() = 0;
    // The registered folder paths, in no particular order.
    virtual std::vector<std::string> paths() const = 0;
    virtual void addPath(const std::string& path) = 0;
    virtual void removePath(const std::string& path) = 0;
    // Several at once, in order; a registry may store them in one write.
    virtual void addPaths(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) addPath(p);
    }
    virtual void removePaths(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) removePath(p);
    }
};

// The application's preferences, usable without a window: the theme with its
// background picture and text colour, the default slide effect, the flag that
// the permission alert has been shown, hexadecimal colours, and registering
// Mura as the default viewer for image types.
//
// Preferences live in the per-user store (an INI file under $XDG_CONFIG_HOME,
// read once per start, see prefs/preference_store.h) with these keys:
//   "theme"                  a theme folder name; "default" when absent
//   "slideEffect"            "Slide", "Fade" or another effect title; "Slide"
//   "permissionAlertPopped"  "yes" or "no"; not popped when absent
//   "permission"             the folders the user granted access to
//   "defaultViewerAsked", "defaultViewerPrevious", "slideshowInterval",
//   "transparentBackground", "drawing"
//                            see the functions of the same names below
// A theme is a folder "themes/<name>" among the resources holding bg.png or
// bg.jpg (the background picture) and config.json, a JSON object whose "color"
// is the text colour as a hexadecimal string and whose "checker" is a list of
// the two colours of the checkerboard behind transparent images.
// Main thread.
//
// An instance is the Preferences window: the theme list (default first), the slide
// effect, the slideshow interval, how Mura draws (read at start only), the permitted folders with Add and Remove, and a help popover. Every change
// is stored at once and handed to the delegate, which applies it to every open viewer
// window; there is no Apply or Cancel.
class PreferenceWindow : public QDialog {
    Q_OBJECT

public:
    // Who applies the changes to the viewer windows.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void themeChanged(const std::string& name) = 0;
        virtual void slideEffectChanged(const std::string& effect) = 0;
        // The slideshow interval changed.
        virtual void viewPreferencesChanged() {}
        // What shows behind transparent images changed.
        virtual void transparentBackgroundChanged() {}
        // The order of the list (sort key, reverse, sub-folders) changed.
        virtual void listOrderChanged() {}
    };

    // The window from the window file "PreferenceWindow", filled from the store
    // (windowDidLoad). Without a folder registry the folder list is not shown.
    explicit PreferenceWindow(Delegate* delegate, FolderPermissions* permissions,
                              QWidget* parent = nullptr);
    ~PreferenceWindow() override;

    // Fills the theme list, selects the current theme and slide effect, fills the
    // permission list.
    void windowDidLoad();
    // Shows the window; when modal, returns only once it is closed.
    void showWindow();
    bool modal() const { return modal_; }
    void modal(bool m) { modal_ = m; }
    // Brings the permitted-folder list into view and gives it the focus.
    void focusPermissions();

    // (Re)builds the permission list from the registry; emits permissionsRebuilt.
    void initPermission();
    void addPermission();
    void removePermission();
    void showHelp();
    // Applies the theme of a row of the theme list (out-of-range rows do nothing).
    void themeSelected(int row);
    void slideEffectChanged(const QString& title);
    // The checkbox "Use Mura as the default image viewer": writes the user's
    // mimeapps.list, then shows what it says; a failure is reported in an alert.
    void defaultViewerToggled(bool on);

    const QStringList& themeNames() const { return themeNames_; }
    const QStringList& permissionPaths() const { return permissionPaths_; }
    QFrame* popover() const { return popover_; }
    // The folder chooser Add runs: the chosen folders, none when cancelled. The
    // default is the desktop's folder dialog.
    void folderChooser(std::function<QStringList(QWidget*)> chooser) {
        chooseFolders_ = std::move(chooser);
    }

    // File-manager order: case-insensitive, runs of digits compared by value.
    static bool naturalLess(const QString& a, const QString& b);
    // The theme names found in a themes folder: "default" first, the rest in the order
    // a file manager lists them (case-insensitive, numbers by value).
    static QStringList listThemes(const std::string& themesFolder);

signals:
    void permissionsRebuilt();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // The rows for the order of the list (sort key, reverse, sub-folders).
    void setupListOrder();
    void fillListOrder();
    void listOrderChanged();
    class QComboBox* sortSelect_ = nullptr;
    class QCheckBox* reverseCheck_ = nullptr;
    class QCheckBox* subfoldersCheck_ = nullptr;

    std::unique_ptr<Ui::PreferenceWindow> ui_;
    Delegate* delegate_;
    FolderPermissions* permissions_;
    QStringList themeNames_;
    QStringList permissionPaths_;
    QFrame* popover_ = nullptr;
    bool modal_ = false;
    bool filling_ = false;  // selection changes while filling are not the user's
    std::function<QStringList(QWidget*)> chooseFolders_;

public:
    // The per-user store holding every preference key; its file is
    // $XDG_CONFIG_HOME/mura/mura.conf (~/.config when XDG_CONFIG_HOME is unset
    // or relative), read once (see PreferenceStore). Never null.
    static PreferenceStore* store();

    static std::string prefThemeName();
    static void setPrefThemeName(std::string_view name);
    static std::string prefSlideEffect();
    static void setPrefSlideEffect(std::string_view effect);

    // The current theme's bg.png, else bg.jpg; none when it has neither or its
    // name is not a plain folder name.
    static std::optional<std::string> backgroundFile();
    // The current theme's text colour; black when its config.json is missing,
    // not a JSON object, larger than 64 KiB or has no valid "color".
    static orra::Color fontColor();
    // The text colour a theme's config.json text gives; black when it is not a
    // JSON object with a valid "color". Any thread.
    static orra::Color fontColorFromConfig(const QByteArray& json);
    // The current theme's two checkerboard colours; a light grey pair when
    // its config.json has no valid "checker" list of two colours.
    static std::pair<orra::Color, orra::Color> checkerColors();
    static std::pair<orra::Color, orra::Color> checkerColorsFromConfig(const QByteArray& json);
    // See prefs/hex_color.h.
    static std::optional<orra::Color> colorFromHex(std::string_view text);

    // True only when the stored value is the string "yes".
    static bool permissionAlertPopped();
    static void setPermissionAlertPopped(bool popped);

    // The image types Mura offers to open by default.
    static const std::vector<std::string>& defaultViewerTypes();
    // Whether the user's mimeapps.list names Mura's desktop entry (kMuraDesktopFile)
    // first for every one of those types.
    static bool isDefaultViewer();
    // Only on the user's request: on, makes Mura the first default application of
    // every type in the user's mimeapps.list and keeps what the entries were before
    // (key "defaultViewerPrevious"); off, gives every type that still opens with
    // Mura its earlier entry back. Writes only when something changes; false when
    // the list could not be read or written (it is then left as it was).
    static bool setDefaultViewer(bool on);
    // Whether the one-time question about becoming the default viewer was asked
    // ("defaultViewerAsked" is "yes").
    static bool defaultViewerAsked();
    static void setDefaultViewerAsked(bool asked);

    // Seconds between the images of a slideshow ("slideshowInterval", 1 to 3600; 2
    // when absent or out of range).
    static int prefSlideshowInterval();
    static void setPrefSlideshowInterval(int seconds);

    // Whether transparent images are shown over a checkerboard ("checkerboard",
    // the default) rather than over the theme's background ("theme"), the
    // value of "transparentBackground".
    static bool prefCheckerboard();
    static void setPrefCheckerboard(bool on);
    // How Mura draws from its next start ("drawing": "gl" for the graphics card,
    // "raster" for software; none, Automatic, when absent, "auto" or unknown).
    static std::optional<orra::Backend> prefDrawing();
    static void setPrefDrawing(std::optional<orra::Backend> backend);
    // The order of the lists of new windows: "sortOrder" ("name", "taken",
    // "modified", "size" or "type"; "name" when unset or anything else),
    // "sortReverse" and "includeSubfolders" ("yes" or "no"; "no" unless "yes").
    static std::string prefSortOrder();
    static bool prefSortReverse();
    static bool prefIncludeSubfolders();
    // Stores all three.
    static void setPrefListOrder(std::string_view sortOrder, bool reverse, bool includeSubfolders);

    // The folder holding the theme folders ("" when there are no resources).
    static std::string themesFolder();
};
