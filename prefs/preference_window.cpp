/*
 * Holds the application's typed preference accessors over PreferenceStore and the Preferences
 * dialog that edits them. Each getter reads a text or number key and falls back to a default on a
 * missing or mistyped value; each setter writes through the store, which saves at once. Theme
 * colours come from the theme folder's config.json, read through readSmallFile and parsed as JSON.
 * The dialog fills its controls in windowDidLoad with filling_ set, so their change signals do not
 * write back. It forwards user changes to the store and the delegate, and rebuilds the permission
 * list from FolderPermissions after every add or remove.
 */
#include "prefs/preference_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <vector>

#include "prefs/app_id.h"
#include "prefs/config_home.h"
#include "prefs/hex_color.h"
#include "prefs/mime_apps.h"
#include "prefs/preference_store.h"
#include "prefs/resources.h"
#include "ui_PreferenceWindow.h"

namespace {

constexpr const char* kTheme = "theme";
constexpr const char* kSlideEffect = "slideEffect";
constexpr const char* kPermissionAlertPopped = "permissionAlertPopped";
constexpr const char* kDefaultViewerAsked = "defaultViewerAsked";
constexpr const char* kDefaultViewerPrevious = "defaultViewerPrevious";
constexpr const char* kSlideshowInterval = "slideshowInterval";
constexpr const char* kTransparentBackground = "transparentBackground";
constexpr const char* kDrawing = "drawing";
// A theme's config.json holds one colour; a larger file is not one.
constexpr off_t kMaxConfigSize = 64 * 1024;

// The size is passed explicitly because a string_view need not end in a NUL.
QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Only a value held as a QString counts: a missing key or a value of any other type gives
// fallback.
std::string stringValue(const char* key, const char* fallback) {
    QVariant v = PreferenceWindow::store()->value(QLatin1String(key));
    if (!v.isValid() || v.typeId() != QMetaType::QString) return fallback;
    return v.toString().toStdString();
}

// A theme name is one folder name: never a path that leaves the themes folder.
bool isPlainName(const std::string& name) {
    // An embedded NUL is refused as well, since it would cut the path short once it reaches C file
    // calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads a small regular file; none for anything else (a FIFO would block, a
// device or a huge file would not end).
std::optional<QByteArray> readSmallFile(const std::string& path, off_t limit) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and type and size are checked on the
    // descriptor. One read must return exactly st_size bytes, or nothing is returned. Example:
    // with a limit of 65536, a 70000-byte file gives none.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<QByteArray> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        QByteArray data(static_cast<qsizetype>(st.st_size), '\0');
        ssize_t n = ::read(fd, data.data(), static_cast<size_t>(data.size()));
        if (n == st.st_size) result = data;
    }
    ::close(fd);
    return result;
}

// Whether a "a.desktop;b.desktop;" list starts with id.
bool namesFirst(const std::string& list, const std::string& id) {
    // Leading blanks are skipped and trailing blanks trimmed from the first entry. Example: "
    // a.desktop ;b.desktop;" gives "a.desktop", which matches id "a.desktop". An empty or
    // all-blank list gives false.
    const size_t start = list.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const size_t end = list.find(';', start);
    std::string first = list.substr(start, end == std::string::npos ? end : end - start);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.pop_back();
    return first == id;
}

}  // namespace

PreferenceStore* PreferenceWindow::store() { return PreferenceStore::shared(); }

std::string PreferenceWindow::prefThemeName() { return stringValue(kTheme, "default"); }

void PreferenceWindow::setPrefThemeName(std::string_view name) {
    store()->setValue(QLatin1String(kTheme), toQString(name));
}

std::string PreferenceWindow::prefSlideEffect() { return stringValue(kSlideEffect, "Slide"); }

void PreferenceWindow::setPrefSlideEffect(std::string_view effect) {
    store()->setValue(QLatin1String(kSlideEffect), toQString(effect));
}

// A PNG is preferred over a JPEG. A theme name that is not a plain folder name gives none, so a
// stored value never leads outside the themes folder.
std::optional<std::string> PreferenceWindow::backgroundFile() {
    std::string theme = prefThemeName();
    if (!isPlainName(theme)) return std::nullopt;
    std::string name = "themes/" + theme + "/bg";
    if (auto png = Resources::path(name, "png")) return png;
    return Resources::path(name, "jpg");
}

// Every step that fails (bad name, no config.json, unreadable or oversized file) falls back to
// opaque black.
orra::Color PreferenceWindow::fontColor() {
    const orra::Color black(0, 0, 0, 1);
    std::string theme = prefThemeName();
    if (!isPlainName(theme)) return black;
    std::optional<std::string> config = Resources::path("themes/" + theme + "/config.json", "");
    if (!config) return black;
    std::optional<QByteArray> data = readSmallFile(*config, kMaxConfigSize);
    if (!data) return black;
    return fontColorFromConfig(*data);
}

// Each missing step passes empty bytes, which checkerColorsFromConfig turns into its grey
// fallback.
std::pair<orra::Color, orra::Color> PreferenceWindow::checkerColors() {
    const std::string theme = prefThemeName();
    std::optional<std::string> config =
        isPlainName(theme) ? Resources::path("themes/" + theme + "/config.json", "")
                           : std::nullopt;
    std::optional<QByteArray> data =
        config ? readSmallFile(*config, kMaxConfigSize) : std::nullopt;
    return checkerColorsFromConfig(data ? *data : QByteArray());
}

std::pair<orra::Color, orra::Color> PreferenceWindow::checkerColorsFromConfig(
    const QByteArray& json) {
    // "checker" must be an array of exactly two entries, both parsing as hex colours; anything
    // else gives light and mid grey (0.8 and 0.6). Example: {"checker": ["#fff"]} has one entry,
    // so the fallback is returned.
    const std::pair<orra::Color, orra::Color> fallback{orra::Color(0.8f, 0.8f, 0.8f, 1),
                                                       orra::Color(0.6f, 0.6f, 0.6f, 1)};
    const QJsonValue pair = QJsonDocument::fromJson(json).object().value(QLatin1String("checker"));
    if (!pair.isArray() || pair.toArray().size() != 2) return fallback;
    std::optional<orra::Color> first = colorFromHex(pair.toArray()[0].toString().toStdString());
    std::optional<orra::Color> second = colorFromHex(pair.toArray()[1].toString().toStdString());
    if (!first || !second) return fallback;
    return {*first, *second};
}

// A document that is not an object, a missing or non-string "color", or a string that does not
// parse all give black.
orra::Color PreferenceWindow::fontColorFromConfig(const QByteArray& json) {
    const orra::Color black(0, 0, 0, 1);
    QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return black;
    QJsonValue color = doc.object().value(QLatin1String("color"));
    if (!color.isString()) return black;
    return colorFromHex(color.toString().toStdString()).value_or(black);
}

// The :: prefix makes the call reach the namespace-level colorFromHex rather than this member.
std::optional<orra::Color> PreferenceWindow::colorFromHex(std::string_view text) {
    return ::colorFromHex(text);
}

// Stored as the text "yes" or "no"; anything but "yes", a missing key included, reads as false.
bool PreferenceWindow::permissionAlertPopped() {
    return stringValue(kPermissionAlertPopped, "") == "yes";
}

void PreferenceWindow::setPermissionAlertPopped(bool popped) {
    store()->setValue(QLatin1String(kPermissionAlertPopped), QLatin1String(popped ? "yes" : "no"));
}

// Built once on first call; every caller shares the same list.
const std::vector<std::string>& PreferenceWindow::defaultViewerTypes() {
    // JPEG 2000 is left out: no reader for it is installed with Qt 6, and being the
    // default for files Mura cannot open would only hide the application that can.
    static const std::vector<std::string> types = {
        "image/jpeg", "image/png",     "image/gif",   "image/tiff", "image/vnd.microsoft.icon",
        "image/bmp",  "image/svg+xml", "image/x-tga", "image/heic", "image/heif",
        "image/avif", "image/jxl",
    };
    return types;
}

// False when the user's mimeapps file cannot be read; otherwise MimeApps::isDefault decides over
// the whole type list.
bool PreferenceWindow::isDefaultViewer() {
    std::string text;
    return MimeApps::read(MimeApps::userFile(), text) &&
           MimeApps::isDefault(text, defaultViewerTypes(), kMuraDesktopFile);
}

// A missing or malformed stored value parses to an empty object, so saved then starts empty.
bool PreferenceWindow::setDefaultViewer(bool on) {
    PreferenceStore* settings = store();
    // The entries before Mura, as a JSON object {type: value}; "" for no entry.
    QJsonObject saved =
        QJsonDocument::fromJson(settings->value(QLatin1String(kDefaultViewerPrevious))
                                    .toString()
                                    .toUtf8())
            .object();
    const std::string id = kMuraDesktopFile;
    // On enabling, setDefault reports each type's entry from before the change. These are merged
    // into saved, and a type already recorded is overwritten by the newer entry.
    if (on) {
        std::map<std::string, std::string> previous;
        if (!MimeApps::setDefault(MimeApps::userFile(), defaultViewerTypes(), id, &previous))
            return false;
        // An entry that already named Mura first is not what was there before Mura.
        for (const auto& [type, value] : previous) {
            const QString key = QString::fromStdString(type);
            // Example: if image/png held "a.desktop;" before, saved gains {"image/png":
            // "a.desktop;"}. An entry that already named Mura first is skipped, so disabling later
            // never restores Mura itself.
            if (!namesFirst(value, id)) saved.insert(key, QString::fromStdString(value));
        }
        settings->setValue(QLatin1String(kDefaultViewerPrevious),
                           QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
        return true;
    }
    // On disabling, only string members of saved are passed on. The record is removed only after
    // restoreDefault succeeded, so a failed attempt can be retried with the same entries.
    std::map<std::string, std::string> previous;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        if (it.value().isString())
            previous[it.key().toStdString()] = it.value().toString().toStdString();
    if (!MimeApps::restoreDefault(MimeApps::userFile(), defaultViewerTypes(), id, previous))
        return false;
    settings->remove(QLatin1String(kDefaultViewerPrevious));
    return true;
}

bool PreferenceWindow::defaultViewerAsked() {
    return stringValue(kDefaultViewerAsked, "") == "yes";
}

void PreferenceWindow::setDefaultViewerAsked(bool asked) {
    store()->setValue(QLatin1String(kDefaultViewerAsked), QLatin1String(asked ? "yes" : "no"));
}

// Accepts 1 to 3600 seconds; a missing, non-numeric or out-of-range value gives 2. Example: a
// stored 0 reads as 2.
int PreferenceWindow::prefSlideshowInterval() {
    bool ok = false;
    const int seconds = store()->value(QLatin1String(kSlideshowInterval)).toInt(&ok);
    return ok && seconds >= 1 && seconds <= 3600 ? seconds : 2;
}

void PreferenceWindow::setPrefSlideshowInterval(int seconds) {
    // Clamped to the same range the getter accepts: 5000 is stored as 3600, and 0 as 1.
    store()->setValue(QLatin1String(kSlideshowInterval), std::clamp(seconds, 1, 3600));
}

bool PreferenceWindow::prefCheckerboard() {
    // Only the exact text "theme" turns the checkerboard off; any other value keeps it on.
    return stringValue(kTransparentBackground, "checkerboard") != "theme";
}

void PreferenceWindow::setPrefCheckerboard(bool on) {
    store()->setValue(QLatin1String(kTransparentBackground),
                      QLatin1String(on ? "checkerboard" : "theme"));
}

// "gl" and "raster" pick a backend; anything else, "auto" included, gives nullopt, which stands
// for automatic.
std::optional<orra::Backend> PreferenceWindow::prefDrawing() {
    const std::string value = stringValue(kDrawing, "auto");
    if (value == "gl") return orra::Backend::Gl;
    if (value == "raster") return orra::Backend::Raster;
    return std::nullopt;
}

void PreferenceWindow::setPrefDrawing(std::optional<orra::Backend> backend) {
    const char* value = !backend ? "auto" : *backend == orra::Backend::Gl ? "gl" : "raster";
    store()->setValue(QLatin1String(kDrawing), QString::fromLatin1(value));
}

// Empty when Resources::root() is empty; listThemes then offers only "default".
std::string PreferenceWindow::themesFolder() {
    std::string root = Resources::root();
    return root.empty() ? std::string() : root + "/themes";
}

// --- the Preferences window ----------------------------------------------------------

PreferenceWindow::PreferenceWindow(Delegate* delegate, FolderPermissions* permissions,
                                   QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::PreferenceWindow),
      delegate_(delegate),
      permissions_(permissions) {
    ui_->setupUi(this);
    setWindowTitle(tr("Preferences"));
    // Without FolderPermissions the group is hidden, and addPermission and removePermission return
    // at once.
    ui_->permissionsGroup->setVisible(permissions_ != nullptr);

    // filling_ keeps selections made while windowDidLoad fills the list from saving the theme or
    // notifying the delegate.
    connect(ui_->themesView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_) themeSelected(row);
    });
    // Clicking the selected row again applies it again.
    connect(ui_->themesView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!filling_) themeSelected(ui_->themesView->row(item));
    });
    connect(ui_->slideEffectSelect, &QComboBox::textActivated, this,
            &PreferenceWindow::slideEffectChanged);
    connect(ui_->slideshowIntervalSelect, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (filling_) return;
        setPrefSlideshowInterval(seconds);
        if (delegate_) delegate_->viewPreferencesChanged();
    });
    // index is -1 when the combo box has no current item. Row 0 is the checkerboard and row 1 the
    // theme, matching windowDidLoad.
    connect(ui_->transparentBackgroundSelect, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                if (filling_ || index < 0) return;
                setPrefCheckerboard(index == 0);
                if (delegate_) delegate_->transparentBackgroundChanged();
            });
    // The rows of the Drawing list: Automatic, Graphics card, Software.
    connect(ui_->drawingSelect, &QComboBox::activated, this, [](int row) {
        if (row == 0) setPrefDrawing(std::nullopt);
        if (row == 1) setPrefDrawing(orra::Backend::Gl);
        if (row == 2) setPrefDrawing(orra::Backend::Raster);
    });
    setupListOrder();
    connect(ui_->defaultViewerCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) defaultViewerToggled(on);
    });
    connect(ui_->addButton, &QPushButton::clicked, this, &PreferenceWindow::addPermission);
    connect(ui_->removeButton, &QPushButton::clicked, this, &PreferenceWindow::removePermission);
    connect(ui_->helpButton, &QToolButton::clicked, this, &PreferenceWindow::showHelp);
    auto* remove = new QShortcut(QKeySequence::Delete, ui_->permissionsView);
    // WidgetShortcut makes Delete act only while the permission list has focus, so pressing it
    // elsewhere removes nothing.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &PreferenceWindow::removePermission);

    auto* hint =
        new QLabel(tr("It is recommended that you add HOME directory to the permission list."));
    hint->setWordWrap(true);
    hint->setEnabled(false);  // drawn as a quiet caption
    ui_->permissionsLayout->insertWidget(1, hint);

    // As a Qt::Popup the frame closes when the user clicks outside it; closeEvent also hides it
    // with the window.
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover_);
    auto* help = new QLabel(
        tr("Mura lists the other images of a folder when you open one of its images.\n"
           "Folders listed here are opened for reading every time Mura starts.\n"
           "On Linux every folder your user account may read is readable anyway;\n"
           "the list keeps the folders you granted, so that they travel with your settings."));
    help->setWordWrap(true);
    help->setMinimumWidth(320);
    layout->addWidget(help);

    // Opens a folder-only dialog at the home folder and returns the chosen folders, or an empty
    // list when cancelled; addPermission calls it.
    chooseFolders_ = [](QWidget* parent) {
        QFileDialog dialog(parent, tr("Add permission"));
        dialog.setLabelText(QFileDialog::Accept, tr("Add"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setDirectory(QDir::homePath());
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    // Runs after every connection exists. filling_ is set while the controls are filled, so none
    // of the handlers fire into the store.
    windowDidLoad();
}

PreferenceWindow::~PreferenceWindow() = default;

// Digit runs compare by number, other characters case-folded. Example: "img2" sorts before
// "img10", because after any leading zeros the run "2" is shorter than "10". "B" sorts after "a",
// since they compare as "b" and "a".
bool PreferenceWindow::naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Compare the digit runs by value: skip leading zeros, then the longer run
            // is larger, then the first differing digit decides.
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0') ++si;
            while (sj < b.size() && b[sj] == u'0') ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Both runs have already lost their leading zeros, so "007" and "7" compare as equal
            // here and comparison moves on.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // When one name ran out first, the one with fewer characters left sorts first. Example: "a1"
    // before "a1b".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Example: "a007" and "a7" tie above and fall back to plain comparison, where '0' < '7' puts
    // "a007" first.
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

// Folder names are sorted naturally. "default" always comes first, exactly once, even when it is
// not a folder or the themes path is empty.
QStringList PreferenceWindow::listThemes(const std::string& themesFolder) {
    QStringList names;
    if (!themesFolder.empty()) {
        QDir dir(QString::fromStdString(themesFolder));
        names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(names.begin(), names.end(), naturalLess);
    }
    names.removeAll(QStringLiteral("default"));
    names.prepend(QStringLiteral("default"));
    return names;
}

// filling_ spans every control update, so their change signals neither save nor notify.
void PreferenceWindow::windowDidLoad() {
    filling_ = true;
    themeNames_ = listThemes(themesFolder());
    ui_->themesView->clear();
    ui_->themesView->addItems(themeNames_);
    const int current = themeNames_.indexOf(QString::fromStdString(prefThemeName()));
    ui_->themesView->setCurrentRow(current);
    // A stored theme not in the list gives row -1, and clearing the selection leaves no theme
    // marked.
    if (current < 0) ui_->themesView->clearSelection();
    ui_->slideEffectSelect->setCurrentIndex(
        ui_->slideEffectSelect->findText(QString::fromStdString(prefSlideEffect())));
    ui_->slideshowIntervalSelect->setValue(prefSlideshowInterval());
    ui_->transparentBackgroundSelect->setCurrentIndex(prefCheckerboard() ? 0 : 1);
    const std::optional<orra::Backend> drawing = prefDrawing();
    ui_->drawingSelect->setCurrentIndex(!drawing ? 0 : *drawing == orra::Backend::Gl ? 1 : 2);
    fillListOrder();
    ui_->defaultViewerCheck->setChecked(isDefaultViewer());
    filling_ = false;
    initPermission();
}

void PreferenceWindow::showWindow() {
    // Every control is refreshed from the stored values first. modal_ then chooses between a
    // blocking exec() and a plain show brought to the front.
    windowDidLoad();
    if (modal_) {
        exec();
        return;
    }
    show();
    raise();
    activateWindow();
}

void PreferenceWindow::focusPermissions() {
    if (!permissions_) return;
    ui_->permissionsView->setFocus(Qt::OtherFocusReason);
}

void PreferenceWindow::closeEvent(QCloseEvent* e) {
    popover_->hide();
    QDialog::closeEvent(e);
}

// The bounds check covers the -1 that currentRowChanged sends when the list is cleared or emptied.
void PreferenceWindow::themeSelected(int row) {
    if (row < 0 || row >= themeNames_.size()) return;
    const std::string name = themeNames_[row].toStdString();
    setPrefThemeName(name);
    if (delegate_) delegate_->themeChanged(name);
}

void PreferenceWindow::slideEffectChanged(const QString& title) {
    // An empty title is ignored, so no empty effect is ever stored.
    if (title.isEmpty()) return;
    const std::string effect = title.toStdString();
    setPrefSlideEffect(effect);
    if (delegate_) delegate_->slideEffectChanged(effect);
}

void PreferenceWindow::defaultViewerToggled(bool on) {
    const bool ok = setDefaultViewer(on);
    filling_ = true;
    // The checkbox is reset to the state read back from the mimeapps file, with filling_ set so
    // that setChecked does not call this method again.
    ui_->defaultViewerCheck->setChecked(isDefaultViewer());
    filling_ = false;
    if (ok) return;
    // The alert is window-modal, deleted on close and shown without blocking, so the handler
    // returns at once.
    auto* alert = new QMessageBox(
        QMessageBox::Warning, tr("Preferences"),
        tr("The default image viewer could not be changed: %1 could not be read or written.")
            .arg(QString::fromStdString(MimeApps::userFile())),
        QMessageBox::Ok, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->show();
}

void PreferenceWindow::initPermission() {
    // accquireAll() reloads the registry from the stored list on every rebuild. The paths are then
    // sorted naturally; without FolderPermissions the list ends up empty.
    permissionPaths_.clear();
    if (permissions_) {
        permissions_->accquireAll();
        for (const std::string& p : permissions_->paths())
            permissionPaths_ << QString::fromStdString(p);
    }
    std::sort(permissionPaths_.begin(), permissionPaths_.end(), naturalLess);
    QListWidget* list = ui_->permissionsView;
    // Updates are paused while the list is cleared and refilled, so it is redrawn once rather than
    // per item.
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(permissionPaths_);
    list->setUpdatesEnabled(true);
    emit permissionsRebuilt();
}

void PreferenceWindow::addPermission() {
    if (!permissions_) return;
    // The dialog may return several folders; all are added in one call, and the list is rebuilt
    // even when the user cancelled.
    const QStringList chosen = chooseFolders_ ? chooseFolders_(this) : QStringList();
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    if (!paths.empty()) permissions_->addPaths(paths);
    initPermission();
}

void PreferenceWindow::removePermission() {
    if (!permissions_) return;
    std::vector<int> rows;
    // Rows map to paths through permissionPaths_, which matches the list because initPermission
    // filled the widget from that same sorted list. Rows out of range are skipped.
    for (const QModelIndex& index : ui_->permissionsView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> paths;
    for (int row : rows)
        if (row >= 0 && row < permissionPaths_.size())
            paths.push_back(permissionPaths_[row].toStdString());
    if (!paths.empty()) permissions_->removePaths(paths);
    initPermission();
}

void PreferenceWindow::showHelp() {
    QWidget* button = ui_->helpButton;
    // adjustSize() runs first so the width used to place the popover is current.
    popover_->adjustSize();
    // Below the button, its right edge on the button's.
    QPoint at = button->mapToGlobal(QPoint(button->width(), button->height() + 4));
    at.rx() -= popover_->width();
    popover_->move(at);
    popover_->show();
}
