// Paths and file:// URLs as the viewer takes them apart, names as they are
// shown, and the kit's resolution of a view file's references.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/display_text.h"
#include "fuzz/fuzz_qt_app.h"
#include "kit/base/iplex_util.h"
#include "viewer/util/file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    File::trimpath(bytes);
    const std::string full = File::fullpath(bytes);
    // A full path is absolute, normalised and stable.
    if (!full.empty() && (full[0] != '/' || File::fullpath(full) != full)) __builtin_trap();
    File::extension(bytes);
    File::basename(bytes);
    File::dirname(bytes);

    const std::string shown = orra::displayText(bytes);
    for (unsigned char c : shown)
        if (c < 0x20 || c == 0x7f) __builtin_trap();  // no control byte survives
    if (orra::displayText(shown) != shown) __builtin_trap();

    // The first line is the base, the rest the reference.
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const qsizetype nl = text.indexOf(u'\n');
    const QString base = QStringLiteral("/doc/") + (nl < 0 ? QString() : text.left(nl));
    const QString src = nl < 0 ? text : text.mid(nl + 1);
    const QString built = IPlexUtil::buildPath(base, src);
    if (!built.isEmpty() && !IPlexUtil::isHttpUrl(built) && !src.startsWith(u'/') &&
        !IPlexUtil::isHttpUrl(src) && !IPlexUtil::isInside(built, base))
        __builtin_trap();  // a reference never leaves its document's folder
    IPlexUtil::parsePath(text);

    // Names in file-manager order: any split of the input sorts.
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size() && names.size() < 64; ++i)
        if (i == bytes.size() || bytes[i] == '\n') {
            names.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    File::sortNames(names);
    return 0;
}
