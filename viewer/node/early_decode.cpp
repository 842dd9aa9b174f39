#include "viewer/node/early_decode.h"

#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/impl/image_sprite.h"
#include "engine/platform/image_source.h"
#include "engine/util/startup_trace.h"
#include "viewer/util/file.h"

namespace {

struct Entry {
    bool finished = false;
    bool taken = false;
    QSize box;
    std::unique_ptr<orra::ImageSprite> sprite;
};

struct Early {
    std::mutex mutex;
    std::condition_variable done;
    std::map<std::string, Entry, std::less<>> entries;
};

// Never freed: the decoding threads are detached and may finish as the process ends.
Early& early() {
    static Early* const e = new Early();
    return *e;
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
    if (!sprite->hasBitmapAtFrame(0)) return nullptr;
    return sprite.release();
}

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
    Early& e = early();
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.entries.try_emplace(full).second) return;
        e.entries[full].box = box;
    }
    std::thread([full, box] {
        orra::ImageSprite* sprite = decode(full, box);
        Early& e = early();
        std::lock_guard<std::mutex> lock(e.mutex);
        Entry& entry = e.entries[full];
        entry.sprite.reset(sprite);
        entry.finished = true;
        e.done.notify_all();
    }).detach();
}

orra::ImageSprite* EarlyDecode::take(std::string_view path, QSize box, bool wait) {
    const std::string full = File::fullpath(path);
    Early& e = early();
    std::unique_lock<std::mutex> lock(e.mutex);
    auto it = e.entries.find(full);
    if (it == e.entries.end() || it->second.taken || !covers(it->second.box, box)) return nullptr;
    Entry& entry = it->second;
    if (!entry.finished) {
        if (!wait) return nullptr;
        e.done.wait(lock, [&entry] { return entry.finished; });
    }
    entry.taken = true;
    orra::startup_trace::mark("early_decode_taken");
    return entry.sprite.release();
}

bool EarlyDecode::pending(std::string_view path) {
    Early& e = early();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.entries.empty()) return false;
    auto it = e.entries.find(File::fullpath(path));
    return it != e.entries.end() && !it->second.taken;
}

bool EarlyDecode::ready(std::string_view path) {
    const std::string full = File::fullpath(path);
    Early& e = early();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto it = e.entries.find(full);
    return it != e.entries.end() && !it->second.taken && it->second.finished;
}
