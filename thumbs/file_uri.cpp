/*
 * Builds the file URI of a local path, with GLib's escaping, and the MD5 hex text that thumbnail
 * cache files are named by.
 */
#include "thumbs/file_uri.h"

#include <glib.h>

#include <QByteArray>
#include <QCryptographicHash>

namespace thumbs {

std::string fileUri(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out(uri);
    g_free(uri);
    return out;
}

std::string md5Hex(const std::string& text) {
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                 QCryptographicHash::Md5);
    // toHex gives lower-case digits, 32 of them for the 16-byte MD5 digest.
    return digest.toHex().toStdString();
}

}  // namespace thumbs
