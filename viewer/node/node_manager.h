#pragma once

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/util/file_list.h"

namespace mosa {
class ViewNode;
}
namespace orra {
class ImageSprite;
class Scene;
}

// What one viewer window shows: the ordered list of image files, one view
// node per file, and which file is current. Expands an opened file into the
// supported images of its folder, keeps decoded images only for the current
// file and three on each side, decodes them in the background and attaches
// them on the main thread, and lays the neighbours out beside the current
// image.
//
// Paths are byte strings as File and FileList hold them; an empty path names
// no file. Main thread only. The manager owns its nodes; they hang in the view's scene
// from creation until clear(). Decoding runs on QThreadPool::globalInstance();
// results return through the main event loop and are dropped when the manager
// (or the node's request) is gone by then.
class NodeManager {
public:
    // The window that shows the nodes. Not owned; outlives the manager.
    class Window {
    public:
        virtual ~Window() = default;
        // The view's size in points.
        virtual QSizeF viewportSize() const = 0;
        // Gap between neighbouring images, in points.
        virtual float padding() const = 0;
        virtual void updateTitle() = 0;
    };
    // The GL view whose scene holds the nodes. Not owned; outlives the manager.
    class View {
    public:
        virtual ~View() = default;
        // Makes the view's GL context current on the calling (main) thread, as
        // the engine's current context: needed to create or delete textures.
        virtual void makeContextCurrent() = 0;
        virtual orra::Scene* scene() = 0;
    };

    NodeManager();
    NodeManager(Window* window, View* view);
    // Deletes the nodes (as clear()); pending decodes are dropped.
    ~NodeManager();
    NodeManager(const NodeManager&) = delete;
    NodeManager& operator=(const NodeManager&) = delete;

    Window* window() const { return _window; }
    void window(Window* w) { _window = w; }
    View* view() const { return _view; }
    void view(View* v) { _view = v; }

    // An image by its extension: "svg", or a type the MIME database counts
    // as an image. "pdf" and "ai" are refused by the file list itself.
    static bool isSupportedFile(std::string_view path);

    // Queries. The node getters other than nodeOfFile() request their node:
    // a node without an image gets a placeholder and starts decoding.
    int count() const;
    int currentIndex() const;
    // Empty when there is no current file.
    const std::string& currentFile() const { return _currentFile; }
    const std::vector<std::string>& allFiles() const;
    // Empty outside 0..count-1.
    std::string fileAtIndex(int index) const;
    // The node of a listed path without loading anything; null otherwise.
    mosa::ViewNode* nodeOfFile(std::string_view path) const;
    mosa::ViewNode* getNode(std::string_view path);
    mosa::ViewNode* nodeAtIndex(int index);
    // Seeks to the first file when there is no current file.
    mosa::ViewNode* current();
    mosa::ViewNode* prev();
    mosa::ViewNode* next();
    mosa::ViewNode* first();
    mosa::ViewNode* last();
    bool isFirst() const;
    bool isLast() const;

    // Navigation. Keeps decoded images for the current file +-3 and releases
    // all others. Stepping past either end leaves no current file.
    void seekToIndex(int index);
    void seekToFile(std::string_view path);
    void seekToFirst();
    void seekToLast();
    void seekToPrev();
    void seekToNext();

    // An opened file lists the supported images of its folder (in folder
    // order) and becomes current; a folder lists its images; an unsupported
    // file is listed alone. Call after clear().
    void addFile(std::string_view path);
    // The paths as given: no type test, no folder expansion.
    void addFiles(const std::vector<std::string>& paths);
    // Appends the folder's supported images; creates no nodes.
    void addDir(std::string_view dir);
    // One hidden node per listed file, added to the scene.
    void createNodes();
    // Deletes every node and empties the list.
    void clear();

    // Starts decoding path: raster images on the thread pool, SVG files
    // through the SVG rasterizer on the main thread.
    void asyncLoadImageFile(std::string_view path);
    // Decodes frame 0 on the calling thread, then attaches the sprite to the
    // node of path on the main thread, provided the node still waits for it
    // (holds the placeholder of its latest request); otherwise the sprite is
    // deleted. Takes ownership of sprite.
    void onImageReady(std::string_view path, orra::ImageSprite* sprite);
    // An in-memory image as a sprite of the image's size; null on failure.
    // The caller owns the result. Any thread.
    static orra::ImageSprite* NSImageToSprite(const QImage& image);
    // Releases the decoded image of the node at index; size, zoom, rotation
    // and pan stay for when it is requested again.
    void freeNodeAtIndex(int index);
    // Sizes the nodes to the viewport, orders them in depth and places up to
    // five on each side of the current one.
    void updateVisibleNodes();

private:
    using Token = std::weak_ptr<NodeManager*>;
    void makeContextCurrent();
    // Sets the placeholder of a request and returns the request's ticket.
    std::uint64_t beginRequest(const std::string& path);
    // The pool side of a raster load; never touches the manager itself.
    static void decodeInBackground(Token token, std::string path, std::uint64_t ticket);
    // Decodes frame 0 here and posts the attach step for the given request.
    static void deliverImage(Token token, std::string path, std::uint64_t ticket,
                             orra::ImageSprite* sprite);
    // Rasterizes an SVG file on the main thread and delivers it as a sprite.
    void loadSvg(const std::string& path, std::uint64_t ticket);
    // Main thread: attaches sprite when its request is still the node's.
    void attachImage(const std::string& path, std::uint64_t ticket, orra::ImageSprite* sprite);

    std::map<std::string, mosa::ViewNode*> _nodes;
    Window* _window = nullptr;
    View* _view = nullptr;
    std::string _currentFile;
    FileList _files;
    // Which request a node's placeholder belongs to, so a result that arrives
    // after its node was released (or cleared and re-listed) is dropped.
    std::map<std::string, std::uint64_t> _pending;
    std::uint64_t _nextTicket = 1;
    // Work scheduled by this manager holds a weak reference to this token.
    std::shared_ptr<NodeManager*> _alive;
};
