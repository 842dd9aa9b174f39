/*
 * Each absolute path gets one detached thread that decodes frame 0 of its image, fitted to a box,
 * into a process-wide EarlyResults table keyed by that path. take hands the sprite over only when
 * the box it was started with covers the one asked for. begin must run first, or take, pending and
 * ready find nothing.
 */
#include "viewer/node/early_decode.h"

#include <cctype>
#include <memory>
#include <thread>

#include "engine/impl/image_sprite.h"
#include "engine/platform/image_source.h"
#include "engine/util/startup_trace.h"
#include "viewer/node/early_results.h"
#include "viewer/util/file.h"

namespace {

using Decodes = EarlyResults<std::unique_ptr<orra::ImageSprite>, QSize>;

// Never freed: the decoding threads are detached and may finish as the process ends.
Decodes& decodes() {
    static Decodes* const d = new Decodes();
    return *d;
}

// Opens and decodes frame 0 as the node manager's workers do; null on any failure.
orra::ImageSprite* decode(const std::string& path, QSize box) {
    orra::ImageSource* source = orra::ImageSource::createWithFile(path.c_str());
    if (!source) return nullptr;
    if (source->count() == 0) {
        delete source;
        return nullptr;
    }
    if (box.isValid()) source->decodeToFit(box.width(), box.height());
    std::unique_ptr<orra::ImageSprite> sprite(orra::ImageSprite::createWithCGImageSource(source));
    if (!sprite) return nullptr;
    sprite->loadImageAtFrame(0);
    // The unique_ptr frees a sprite with no bitmap for frame 0, so only a usable sprite or null is
    // stored.
    if (!sprite->hasBitmapAtFrame(0)) return nullptr;
    return sprite.release();
}

// An invalid decoded box means full size, which covers any ask. Otherwise both sides must reach
// the asked ones: 1920x1080 covers 1280x720 but not 2560x1440, and a full-size ask is covered only
// by a full-size decode.
bool covers(QSize decoded, QSize asked) {
    if (!decoded.isValid()) return true;  // full size
    return asked.isValid() && decoded.width() >= asked.width() &&
           decoded.height() >= asked.height();
}

}  // namespace

void EarlyDecode::begin(std::string_view path, QSize box) {
    std::string full = File::fullpath(path);
    if (full.empty() || File::isdir(full)) return;
    std::string ext = File::extension(full);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "svg") return;  // rasterized by the SVG view on the main thread
    // A path begun already starts no second thread, even with a different box.
    if (!decodes().start(full, box)) return;
    std::thread([full, box] {
        decodes().finish(full, std::unique_ptr<orra::ImageSprite>(decode(full, box)));
    }).detach();
}

orra::ImageSprite* EarlyDecode::take(std::string_view path, QSize box, bool wait) {
    std::optional<std::unique_ptr<orra::ImageSprite>> sprite = decodes().take(
        File::fullpath(path), wait, [&box](QSize decoded) { return covers(decoded, box); });
    // Nothing when the path was never started, was taken already, doesn't cover box, or is still
    // running without wait; a failed decode yields a null sprite.
    if (!sprite) return nullptr;
    orra::startup_trace::mark("early_decode_taken");
    return sprite->release();
}

bool EarlyDecode::pending(std::string_view path) { return decodes().pending(File::fullpath(path)); }

bool EarlyDecode::ready(std::string_view path) { return decodes().ready(File::fullpath(path)); }
