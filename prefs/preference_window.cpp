#include "prefs/preference_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>

#include "prefs/config_home.h"
#include "prefs/hex_color.h"
#include "prefs/mime_apps.h"
#include "prefs/app_id.h"
#include "prefs/resources.h"

namespace {

constexpr const char* kTheme = "theme";
constexpr const char* kSlideEffect = "slideEffect";
constexpr const char* kPermissionAlertPopped = "permissionAlertPopped";
// A theme's config.json holds one colour; a larger file is not one.
constexpr off_t kMaxConfigSize = 64 * 1024;

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string stringValue(const char* key, const char* fallback) {
    QVariant v = PreferenceWindow::store()->value(QLatin1String(key));
    if (!v.isValid() || v.typeId() != QMetaType::QString) return fallback;
    return v.toString().toStdString();
}

// A theme name is one folder name: never a path that leaves the themes folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads a small regular file; none for anything else (a FIFO would block, a
// device or a huge file would not end).
std::optional<QByteArray> readSmallFile(const std::string& path, off_t limit) {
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

}  // namespace

std::unique_ptr<QSettings> PreferenceWindow::store() {
    std::string config = userConfigHome();
    if (config.empty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("mura"),
                                           QStringLiteral("mura"));
    return std::make_unique<QSettings>(QString::fromStdString(config + "/mura/mura.conf"), QSettings::IniFormat);
}

std::string PreferenceWindow::prefThemeName() {
    return stringValue(kTheme, "default");
}

void PreferenceWindow::setPrefThemeName(std::string_view name) {
    store()->setValue(QLatin1String(kTheme), toQString(name));
}

std::string PreferenceWindow::prefSlideEffect() {
    return stringValue(kSlideEffect, "Slide");
}

void PreferenceWindow::setPrefSlideEffect(std::string_view effect) {
    store()->setValue(QLatin1String(kSlideEffect), toQString(effect));
}

std::optional<std::string> PreferenceWindow::backgroundFile() {
    std::string theme = prefThemeName();
    if (!isPlainName(theme)) return std::nullopt;
    std::string name = "themes/" + theme + "/bg";
    if (auto png = Resources::path(name, "png")) return png;
    return Resources::path(name, "jpg");
}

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

orra::Color PreferenceWindow::fontColorFromConfig(const QByteArray& json) {
    const orra::Color black(0, 0, 0, 1);
    QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return black;
    QJsonValue color = doc.object().value(QLatin1String("color"));
    if (!color.isString()) return black;
    return colorFromHex(color.toString().toStdString()).value_or(black);
}

std::optional<orra::Color> PreferenceWindow::colorFromHex(std::string_view text) {
    return ::colorFromHex(text);
}

bool PreferenceWindow::permissionAlertPopped() {
    return stringValue(kPermissionAlertPopped, "") == "yes";
}

void PreferenceWindow::setPermissionAlertPopped(bool popped) {
    store()->setValue(QLatin1String(kPermissionAlertPopped), QLatin1String(popped ? "yes" : "no"));
}

bool PreferenceWindow::associateFileTypes() {
    // JPEG 2000 is left out: no reader for it is installed with Qt 6, and being the
    // default for files Mura cannot open would only hide the application that can.
    static const std::vector<std::string> types = {
        "image/jpeg", "image/png",     "image/gif",  "image/tiff", "image/vnd.microsoft.icon",
        "image/bmp",  "image/svg+xml", "image/x-tga",
        "image/heic", "image/heif",    "image/avif", "image/jxl",
    };
    return MimeApps::setDefault(MimeApps::userFile(), types, kMuraDesktopFile);
}

std::string PreferenceWindow::themesFolder() {
    std::string root = Resources::root();
    return root.empty() ? std::string() : root + "/themes";
}
