#include "viewer/node/node_manager.h"

#include <QFile>

#include <algorithm>
#include <utility>

#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/log.h"
#include "engine/platform/dispatch.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"
#include "engine/scene.h"
#include "engine/util/display_text.h"
#include "svg/svgview.h"
#include "viewer/node/load_failure.h"
#include "viewer/node/view_node.h"
#include "viewer/util/file.h"

namespace {

// Decoded images are kept for the current file and this many on each side.
constexpr int kDecodeReach = 3;
// Neighbours laid out on each side of the current image.
constexpr int kLayoutReach = 5;

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isSvgPath(std::string_view path) { return lowercase(File::extension(path)) == "svg"; }

// A sprite travelling from a worker to the main thread: deleted with the
// message when the message is dropped unrun (the application is shutting
// down), handed over when it runs.
using SpriteParcel = std::shared_ptr<std::unique_ptr<orra::ImageSprite>>;

}  // namespace

NodeManager::NodeManager() : _alive(std::make_shared<NodeManager*>(this)) {}

NodeManager::NodeManager(Window* window, View* view) : NodeManager() {
    _window = window;
    _view = view;
}

NodeManager::~NodeManager() {
    _alive.reset();
    if (!_nodes.empty()) clear();
}

bool NodeManager::isSupportedFile(std::string_view path) {
    if (isSvgPath(path)) return true;
    return File::isImage(path);
}

// --- Queries ---------------------------------------------------------------

int NodeManager::count() const { return _files.count(); }

int NodeManager::currentIndex() const { return _files.indexOf(_currentFile); }

const std::vector<std::string>& NodeManager::allFiles() const { return _files.all(); }

std::string NodeManager::fileAtIndex(int index) const {
    if (index < 0) return {};
    return _files.get(static_cast<unsigned>(index)).value_or(std::string());
}

mosa::ViewNode* NodeManager::nodeOfFile(std::string_view path) const {
    int index = _files.indexOf(path);
    if (index < 0) return nullptr;
    auto it = _nodes.find(_files.all()[static_cast<size_t>(index)]);
    return it == _nodes.end() ? nullptr : it->second;
}

const std::string* NodeManager::failureOf(std::string_view path) const {
    int index = _files.indexOf(path);
    if (index < 0) return nullptr;
    auto it = _failures.find(_files.all()[static_cast<size_t>(index)]);
    return it == _failures.end() ? nullptr : &it->second;
}

mosa::ViewNode* NodeManager::getNode(std::string_view path) {
    makeContextCurrent();
    int index = _files.indexOf(path);
    if (index < 0) return nullptr;
    const std::string& key = _files.all()[static_cast<size_t>(index)];
    auto it = _nodes.find(key);
    if (it == _nodes.end()) return nullptr;
    mosa::ViewNode* node = it->second;
    orra::SpriteNode* content = node->content();
    if (content->sprite()) return node;

    if (content->width() == 0) {
        // First request: the frame takes the viewport's size.
        QSizeF viewport = _window ? _window->viewportSize() : QSizeF();
        node->size(static_cast<float>(viewport.width()), static_cast<float>(viewport.height()), 0);
        content->isFrameLossless(false);
        if (key != _currentFile) content->stop();
    }
    if (auto failed = _failures.find(key); failed != _failures.end()) {
        // Known to fail: shown as such again, not decoded again.
        showFailure(node, key, failed->second);
        return node;
    }
    beginRequest(key);
    asyncLoadImageFile(key);
    return node;
}

mosa::ViewNode* NodeManager::nodeAtIndex(int index) {
    if (index < 0 || index >= count()) return nullptr;
    return getNode(fileAtIndex(index));
}

mosa::ViewNode* NodeManager::current() {
    if (_currentFile.empty()) seekToFirst();
    if (_currentFile.empty()) return nullptr;
    return getNode(_currentFile);
}

mosa::ViewNode* NodeManager::prev() {
    int k = currentIndex();
    if (k <= 0) return nullptr;
    return getNode(fileAtIndex(k - 1));
}

mosa::ViewNode* NodeManager::next() {
    int k = currentIndex();
    if (k == -1 || k >= count() - 1) return nullptr;
    return getNode(fileAtIndex(k + 1));
}

mosa::ViewNode* NodeManager::first() { return nodeAtIndex(0); }
mosa::ViewNode* NodeManager::last() { return nodeAtIndex(count() - 1); }

bool NodeManager::isFirst() const { return currentIndex() == 0; }
bool NodeManager::isLast() const { return count() == currentIndex() + 1; }

// --- Navigation ------------------------------------------------------------

void NodeManager::seekToIndex(int index) {
    _currentFile = fileAtIndex(index);
    mosa::ViewNode* node = current();
    if (node && node->autoplay()) node->content()->play();

    int k = currentIndex(), n = count();
    if (k < 0) return;
    int lo = k > kDecodeReach ? k - kDecodeReach : 0;
    int hi = k + kDecodeReach < n ? k + kDecodeReach : n - 1;
    for (int i = lo; i <= hi; ++i) nodeAtIndex(i);
    // Everything else gives its image back, so memory stays bounded however
    // large the folder is.
    for (int i = 0; i < lo; ++i) freeNodeAtIndex(i);
    for (int i = hi + 1; i < n; ++i) freeNodeAtIndex(i);
}

void NodeManager::seekToFile(std::string_view path) {
    int index = _files.indexOf(path);
    if (index >= 0) seekToIndex(index);
}

void NodeManager::seekToFirst() {
    if (count() > 0)
        seekToIndex(0);
    else
        _currentFile.clear();
}

void NodeManager::seekToLast() {
    if (count() > 0)
        seekToIndex(count() - 1);
    else
        _currentFile.clear();
}

void NodeManager::seekToPrev() {
    if (isFirst())
        _currentFile.clear();
    else
        seekToIndex(currentIndex() - 1);
}

void NodeManager::seekToNext() {
    if (isLast())
        _currentFile.clear();
    else
        seekToIndex(currentIndex() + 1);
}

// --- Building the list -----------------------------------------------------

void NodeManager::addFile(std::string_view path) {
    std::string p = File::fullpath(path);
    if (p.empty()) return;
    if (File::isdir(p)) {
        addDir(p);
    } else if (isSupportedFile(p)) {
        addDir(File::dirname(p));
        // The folder listing skips hidden names and may be unreadable; the
        // file the user opened is shown all the same.
        if (!_files.contains(p)) _files.add(p);
    } else {
        _files.add(p);
    }
    createNodes();
    seekToFile(p);
}

void NodeManager::addFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) _files.add(File::fullpath(path));
    createNodes();
}

void NodeManager::addDir(std::string_view dir) {
    std::vector<std::string> files = File::listFiles(dir, &_folderError);
    if (!_folderError.empty())
        logLoadError(__FILE__, __LINE__, File::trimpath(dir), "cannot list the folder: " + _folderError);
    for (const std::string& path : files) {
        if (File::basename(path).starts_with('.')) continue;
        if (isSupportedFile(path)) _files.add(File::fullpath(path));
    }
}

void NodeManager::createNodes() {
    if (count() < 1) return;
    orra::Scene* scene = _view ? _view->scene() : nullptr;
    for (const std::string& path : _files.all()) {
        if (_nodes.count(path)) continue;
        auto* node = new mosa::ViewNode();
        node->hide();
        _nodes.emplace(path, node);
        if (scene) scene->addNode(node);
    }
}

void NodeManager::clear() {
    makeContextCurrent();
    for (auto& [path, node] : _nodes) {
        node->removeFromParent();
        delete node;
    }
    _nodes.clear();
    _pending.clear();
    _failures.clear();
    _folderError.clear();
    _files.clear();
    _currentFile.clear();
}

// --- Loading ---------------------------------------------------------------

std::uint64_t NodeManager::beginRequest(const std::string& path) {
    mosa::ViewNode* node = _nodes.at(path);
    orra::SpriteNode* content = node->content();
    // The placeholder would reset the content's size; a node reloaded after a
    // release keeps its image size, and with it its zoom.
    orra::Vector3 size = content->size();
    content->sprite(new orra::Sprite());
    content->size(size);
    std::uint64_t ticket = _nextTicket++;
    _pending[path] = ticket;
    return ticket;
}

void NodeManager::asyncLoadImageFile(std::string_view path) {
    int index = _files.indexOf(path);
    if (index < 0) return;
    std::string key = _files.all()[static_cast<size_t>(index)];
    auto pending = _pending.find(key);
    std::uint64_t ticket = pending != _pending.end() ? pending->second : (_pending[key] = _nextTicket++);
    Token token = _alive;

    if (isSvgPath(key)) {
        loadSvg(key, ticket);
        return;
    }
    orra::dispatchBackground([token, key, ticket] { decodeInBackground(token, key, ticket); });
}

void NodeManager::loadSvg(const std::string& path, std::uint64_t ticket) {
    // The rasterizer works on the main thread. The view deletes itself once its
    // one job has reported, whether or not the manager is still there.
    auto* svg = new SVGView();
    Token token = _alive;
    svg->loadSVGFile(QFile::decodeName(QByteArray::fromStdString(path)),
                     [svg, token, path, ticket](const SVGViewLoadResult&) {
                         QImage image = svg->snapshot();
                         svg->close();
                         svg->deleteLater();
                         if (token.expired()) return;
                         // A file that failed to render leaves an empty snapshot.
                         orra::ImageSprite* sprite = image.isNull() ? nullptr : NSImageToSprite(image);
                         if (!sprite) {
                             const std::string reason = "not a valid SVG image";
                             logLoadError(__FILE__, __LINE__, path, reason);
                             deliverFailure(token, path, ticket, reason);
                             return;
                         }
                         deliverImage(token, path, ticket, sprite);
                     });
}

void NodeManager::decodeInBackground(Token token, std::string path, std::uint64_t ticket) {
    std::string reason;
    orra::ImageSource* source = orra::ImageSource::createWithFile(path.c_str(), &reason);
    // A file the decoder opens but finds no image in is as much a failure as
    // one it cannot open: there is nothing to show.
    if (source && source->count() == 0) reason = "the file holds no image";
    orra::ImageSprite* sprite =
        source && source->count() > 0 ? orra::ImageSprite::createWithCGImageSource(source) : nullptr;
    if (!sprite) {
        if (source && source->count() > 0) reason = "out of memory";
        else delete source;
        logLoadError(__FILE__, __LINE__, path, reason);
        deliverFailure(std::move(token), std::move(path), ticket, std::move(reason));
        return;
    }
    deliverImage(std::move(token), std::move(path), ticket, sprite);
}

void NodeManager::onImageReady(std::string_view path, orra::ImageSprite* sprite) {
    std::string key(path);
    auto pending = _pending.find(key);
    std::uint64_t ticket = pending != _pending.end() ? pending->second : 0;
    deliverImage(_alive, std::move(key), ticket, sprite);
}

void NodeManager::deliverImage(Token token, std::string path, std::uint64_t ticket,
                               orra::ImageSprite* sprite) {
    // The first frame is decoded here, off the main thread; only the texture
    // upload is left for the first draw.
    sprite->loadImageAtFrame(0);
    if (!sprite->hasBitmapAtFrame(0) && !sprite->hasTextureAtFrame(0) && sprite->frames() > 0) {
        // The header read but the pixels did not: the file fails here, once,
        // instead of being decoded again at every frame the node is drawn.
        std::string reason = sprite->source() && !sprite->source()->error().empty()
                                 ? sprite->source()->error()
                                 : std::string("damaged image data");
        delete sprite;
        logLoadError(__FILE__, __LINE__, path, reason);
        deliverFailure(std::move(token), std::move(path), ticket, std::move(reason));
        return;
    }
    SpriteParcel parcel = std::make_shared<std::unique_ptr<orra::ImageSprite>>(sprite);
    orra::dispatchMain([token = std::move(token), path = std::move(path), ticket, parcel] {
        std::shared_ptr<NodeManager*> alive = token.lock();
        if (!alive) return;
        (*alive)->attachImage(path, ticket, parcel->release());
    });
}

void NodeManager::attachImage(const std::string& path, std::uint64_t ticket, orra::ImageSprite* sprite) {
    std::unique_ptr<orra::ImageSprite> owned(sprite);
    auto pending = _pending.find(path);
    mosa::ViewNode* node = nodeOfFile(path);
    // A node released (or cleared) since the request does not take the late
    // image: it would sit outside the decoded range for good.
    makeContextCurrent();
    if (!node || pending == _pending.end() || pending->second != ticket) return;
    _pending.erase(pending);

    orra::SpriteNode* content = node->content();
    float w = content->width();
    content->sprite(owned.release());
    // First display: fitted, never enlarged.
    if (w == 0) node->setContentToBestSize();
    if (_window) _window->updateTitle();
}

void NodeManager::deliverFailure(Token token, std::string path, std::uint64_t ticket, std::string reason) {
    orra::dispatchMain([token = std::move(token), path = std::move(path), ticket, reason = std::move(reason)] {
        std::shared_ptr<NodeManager*> alive = token.lock();
        if (!alive) return;
        (*alive)->attachFailure(path, ticket, reason);
    });
}

void NodeManager::attachFailure(const std::string& path, std::uint64_t ticket, const std::string& reason) {
    auto pending = _pending.find(path);
    mosa::ViewNode* node = nodeOfFile(path);
    if (!node || pending == _pending.end() || pending->second != ticket) return;
    _pending.erase(pending);
    _failures[path] = reason;
    makeContextCurrent();
    showFailure(node, path, reason);
    if (_window) _window->updateTitle();
}

void NodeManager::showFailure(mosa::ViewNode* node, const std::string& path, const std::string& reason) {
    const orra::Color color = _window ? _window->textColor() : orra::Color(1, 1, 1, 1);
    orra::ImageSprite* sprite = NSImageToSprite(load_failure::image(path, reason, color));
    if (!sprite) return;
    orra::SpriteNode* content = node->content();
    content->sprite(sprite);
    // The size of the picture, not of the image that never came, and at 100 %.
    content->size(sprite->size());
    node->setContentToBestSize();
}

orra::ImageSprite* NodeManager::NSImageToSprite(const QImage& image) {
    std::unique_ptr<orra::Image> platformImage(orra::Image::createWithQImage(image));
    if (!platformImage) return nullptr;
    orra::ImageSource* source = orra::ImageSource::createWithImage(platformImage.get());
    if (!source) return nullptr;
    orra::ImageSprite* sprite = orra::ImageSprite::createWithCGImageSource(source);
    if (!sprite) return nullptr;
    // The size in points, which differs from the pixel size on a scaled image.
    QSizeF points = image.deviceIndependentSize();
    sprite->width(static_cast<float>(points.width()));
    sprite->height(static_cast<float>(points.height()));
    return sprite;
}

void NodeManager::freeNodeAtIndex(int index) {
    makeContextCurrent();
    std::string path = fileAtIndex(index);
    mosa::ViewNode* node = nodeOfFile(path);
    if (!node) return;
    _pending.erase(path);
    orra::SpriteNode* content = node->content();
    if (content->sprite()) content->sprite(nullptr);
}

// --- Layout ----------------------------------------------------------------

void NodeManager::updateVisibleNodes() {
    mosa::ViewNode* cur = current();
    if (!cur) return;
    QSizeF viewport = _window ? _window->viewportSize() : QSizeF();
    float w = static_cast<float>(viewport.width()), h = static_cast<float>(viewport.height());
    float padding = _window ? _window->padding() : 0;
    int k = currentIndex(), n = count();
    int lo = std::max(k - kLayoutReach, 0);
    int hi = k + kLayoutReach < n ? k + kLayoutReach : n - 1;

    cur->z(0);
    cur->resize(w, h);
    cur->show();
    for (int i = lo; i <= hi; ++i) {
        if (i == k) continue;
        mosa::ViewNode* node = nodeOfFile(fileAtIndex(i));
        if (!node) continue;
        // Earlier files lie deeper, so a neighbour sliding in passes behind
        // the one it replaces consistently.
        node->z(static_cast<float>(k + kLayoutReach - i) * 0.1f);
        node->resize(w, h);
        node->content()->pause();
    }

    float edge = cur->xLeft();
    for (int i = k - 1; i >= lo; --i) {
        mosa::ViewNode* node = nodeOfFile(fileAtIndex(i));
        if (!node) continue;
        node->x(0);
        node->x(edge - padding - node->xRight());
        edge = node->xLeft();
        if (node->xRight() <= -w * 0.5f) node->hide();
    }
    edge = cur->xRight();
    for (int i = k + 1; i <= hi; ++i) {
        mosa::ViewNode* node = nodeOfFile(fileAtIndex(i));
        if (!node) continue;
        node->x(0);
        node->x(edge + padding - node->xLeft());
        edge = node->xRight();
        if (node->xLeft() >= w * 0.5f) node->hide();
    }
}

// --- Helpers ---------------------------------------------------------------

void NodeManager::makeContextCurrent() {
    if (_view) _view->makeContextCurrent();
}

void NodeManager::logLoadError(const char* sourceFile, int line, std::string_view path, std::string_view reason) {
    std::string_view file(sourceFile);
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    QByteArray time = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz").toUtf8();
    std::string text = time.toStdString() + " [ERROR] " + std::string(file) + "(" + std::to_string(line) +
                       "): failed to load " + orra::displayText(path);
    if (!reason.empty()) text += ": " + orra::displayText(reason);
    text += "\n";
    // One write per line, so lines from several workers never interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
