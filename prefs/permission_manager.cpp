#include "prefs/permission_manager.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <QByteArray>
#include <QVariantList>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/log.h"
#include "prefs/preference_store.h"
#include "prefs/preference_window.h"

namespace {

constexpr const char* kPermission = "permission";

std::unique_ptr<std::map<std::string, std::string>>& registry() {
    static std::unique_ptr<std::map<std::string, std::string>> r;
    return r;
}

std::function<void(const std::string&)>& errorHandler() {
    static std::function<void(const std::string&)> h;
    return h;
}

// One line to the system log and one to Mura's own log.
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* fmt, ...) {
    char line[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    ::syslog(LOG_USER | LOG_NOTICE, "%s", line);
    orra::log_write(orra::LogInfo, "%s", line);
}

// The absolute, lexically normal form of a folder path, without a trailing slash.
std::string normalised(std::string_view path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolving a stored token: the folder it names, when it still is one.
std::optional<std::string> resolve(const QByteArray& token) {
    std::string path = token.toStdString();
    if (path.empty() || path.find('\0') != std::string::npos || path.front() != '/' ||
        !isFolder(path))
        return std::nullopt;
    return path;
}

// Starting access holds nothing on Linux; it tells whether the folder can be read.
bool startAccess(const std::string& token) { return ::access(token.c_str(), R_OK | X_OK) == 0; }
// Nothing was held, so stopping releases nothing; kept so the start/stop pairs read as on
// other platforms.
void stopAccess(const std::string&) {}

}  // namespace

const std::map<std::string, std::string>* MuraPermissionManager::urls() { return registry().get(); }

void MuraPermissionManager::setErrorHandler(std::function<void(const std::string&)> handler) {
    errorHandler() = std::move(handler);
}

void MuraPermissionManager::accquireAll() {
    if (registry()) releaseAll();  // access is never started twice on one folder
    loadUrls();
    for (const auto& [path, token] : *registry())
        if (!startAccess(token)) logLine("Accessed: %d %s", 0, path.c_str());
}

void MuraPermissionManager::releaseAll() {
    if (!registry()) return;
    for (const auto& [path, token] : *registry()) stopAccess(token);
    registry().reset();
}

void MuraPermissionManager::loadUrls() {
    registry() = std::make_unique<std::map<std::string, std::string>>();
    const QVariant stored = PreferenceWindow::store()->value(kPermission);
    if (!stored.isValid()) return;
    for (const QVariant& item : stored.toList()) {
        if (std::optional<std::string> path = resolve(item.toByteArray()))
            registry()->emplace(*path, *path);
    }
}

void MuraPermissionManager::saveUrls() {
    QVariantList tokens;
    if (registry()) {
        for (const auto& [path, token] : *registry()) {
            if (!isFolder(token)) {
                const int err = errno;
                logLine("Error creating bookmark for URL (file://%s): %s", path.c_str(),
                        std::strerror(err));
                if (errorHandler())
                    errorHandler()("Error creating bookmark for URL (file://" + path +
                                   "): " + std::strerror(err));
                continue;
            }
            tokens.push_back(QByteArray::fromStdString(token));
        }
    }
    PreferenceWindow::store()->setValue(kPermission, tokens);
}

void MuraPermissionManager::addPath(std::string_view path) {
    if (!registry()) accquireAll();
    // One entry per folder, however its path is written ("/a/b/", "/a/./b").
    const std::string folder = normalised(path);
    if (registry()->count(folder)) return;
    logLine("add permission for path: %s", folder.c_str());
    startAccess(folder);
    registry()->emplace(folder, folder);
    saveUrls();
}

void MuraPermissionManager::removePath(std::string_view path) {
    if (!registry()) accquireAll();
    auto it = registry()->find(normalised(path));
    if (it == registry()->end()) return;
    stopAccess(it->second);
    logLine("stopAccess: %s", it->first.c_str());
    registry()->erase(it);
    saveUrls();
}
