#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/color.h"
#include "stage/image_content.h"
#include "viewer/util/file_list.h"
#include "viewer/util/sort_order.h"

namespace mosa {
class ViewNode;
}
namespace orra {
class ImageSprite;
class Scene;
}  // namespace orra

// What one viewer window shows: the ordered list of image files, one view
// node per file, and which file is current. Expands an opened file into the
// supported images of its folder, keeps decoded images only for the current
// file and three on each side, decodes them in the background and attaches
// them on the main thread, and lays the neighbours out beside the current
// image.
//
// Stepping costs the same in a folder of any size: positions come from the
// file list's index and each step visits only the nodes that hold an image.
//
// Texture memory: images are decoded to fit the window (a large photo costs
// what the screen shows of it); the current image is decoded at full size only
// once it is shown larger than that (zoomed in, or at its actual size), and
// goes back to the fitted pixels when it stops being current. All images together stay within
// orra::TextureMemory's budget: least recently shown images are released
// first, the current one never. Decodes run current first, then next,
// previous and further neighbours; a decode whose image leaves the window is
// cancelled.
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
        // The colour in which a file that could not be opened is named in
        // its place: the theme's text colour.
        virtual orra::Color textColor() const { return orra::Color(1, 1, 1, 1); }
        // Device pixels per point: a failed file's name keeps its size in
        // points on a scaled screen.
        virtual double pixelRatio() const { return 1; }
        // The list was put in its order (see sortList()): the current file
        // stays current, its neighbours may be others now.
        virtual void listReordered() {}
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

    Window* window() const { return window_; }
    void window(Window* w) { window_ = w; }
    View* view() const { return view_; }
    void view(View* v) { view_ = v; }

    // An image by its extension: "svg", or a type the MIME database counts
    // as an image. "pdf" and "ai" are refused by the file list itself.
    static bool isSupportedFile(std::string_view path);

    // Queries. Nodes are made as files come near the current one (a folder of
    // any size costs a node for each file within reach, not for each file),
    // and then kept with their zoom and turn until clear(). The node getters
    // other than nodeOfFile() request their node: a node without an image
    // gets a placeholder and starts decoding.
    int count() const;
    int currentIndex() const;
    // Empty when there is no current file.
    const std::string& currentFile() const { return currentFile_; }
    const std::vector<std::string>& allFiles() const;
    // Empty outside 0..count-1.
    std::string fileAtIndex(int index) const;
    // The node of a listed path without loading anything; null for a path not
    // listed or not yet near the current file.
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

    // Why the listed file could not be opened, once its load has failed;
    // null while it loads, after it loaded, and for unlisted paths. A failed
    // file is not decoded again until the list is cleared: its place shows
    // its name and this reason.
    const std::string* failureOf(std::string_view path) const;
    // Whether the listed file's image came from a file that ends early: the
    // part that was there is shown, the rest is filled in. False while it loads.
    bool isPartial(std::string_view path) const;
    // What every node draws behind an image with transparent pixels: a
    // checkerboard of these colours, or (none) whatever lies behind the image.
    // Applies to the nodes there are and to those made later.
    void checker(const std::optional<mosa::CheckerColors>& colors);
    const std::optional<mosa::CheckerColors>& checker() const { return checker_; }

    // Why the last folder listed by addFile()/addDir() could not be read;
    // empty when it could.
    const std::string& folderError() const { return folderError_; }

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
    // The folder's supported images, hidden names left out, as absolute paths
    // in folder order; error (when given) tells why a folder could not be
    // listed. Any thread.
    static std::vector<std::string> listImages(std::string_view dir, std::string* error);
    // Deletes every node and empties the list.
    void clear();

    // How lists are made: their order and whether folders are listed with
    // their sub-folders. Takes effect at the next addFile()/addDir() (and
    // sortList() for the order).
    const ListOptions& listOptions() const { return listOptions_; }
    void listOptions(const ListOptions& options) { listOptions_ = options; }
    // The supported images of dir as addDir() lists them under the options:
    // the folder alone or its tree, in file-manager order. Any thread.
    static std::vector<std::string> listFolder(std::string_view dir, bool recursive,
                                               std::string* error);
    // Puts the list in the options' order. The dates and sizes it needs are
    // read on a worker; the list changes when the order is known (and the
    // window hears of it), the current file staying current. A list made by
    // addFile()/addDir()/addFiles() in another order than file-manager order
    // is sorted so once its current image has first been shown, so that the
    // sort never holds the first image back.
    void sortList();
    // Whether an order is being worked out.
    bool isSorting() const { return sortCancel_ != nullptr; }
    // As replaceFiles(), for a listing of the same folder made again: in a
    // sorted list the files still listed keep their places and new ones are
    // sorted in.
    void updateFiles(const std::vector<std::string>& files);

    // Changes to the list made on the disk (by Mura's file operations or by
    // other programs). Each keeps the current file while it is listed; when
    // the current file goes, the one after it (else the one before) becomes
    // current. A node that goes stays in the scene until its animations end,
    // so a transition away from it finishes.
    void removeFile(std::string_view path);
    // Lists path at index (clamped to the list), unless it is listed.
    void insertFile(std::string_view path, int index);
    // The list becomes files, in their order; files still listed keep their nodes.
    void replaceFiles(const std::vector<std::string>& files);
    // The file changed on disk: its node is made again and decoded anew (a
    // remembered failure is forgotten).
    void reloadFile(std::string_view path);

    // Starts decoding path: raster images on the thread pool, SVG files
    // through the SVG rasterizer on the main thread.
    void asyncLoadImageFile(std::string_view path);
    // Decodes frame 0 on the calling thread, then attaches the sprite to the
    // node of path on the main thread, provided the node still waits for it
    // (holds the placeholder of its latest request); otherwise the sprite is
    // deleted. Takes ownership of sprite.
    void onImageReady(std::string_view path, orra::ImageSprite* sprite);
    // Releases the decoded image of the node at index; size, zoom, rotation
    // and pan stay for when it is requested again.
    void freeNodeAtIndex(int index);
    // Sizes the nodes to the viewport, orders them in depth and places up to
    // five on each side of the current one.
    void updateVisibleNodes();

    // The current image's size on screen changed (a zoom): an SVG is drawn
    // again at its new size once that differs enough from what it holds; a
    // photo held fitted to the window is decoded at full size once it is
    // shown larger than the pixels it holds.
    void refreshCurrentScale();

    // Paths whose nodes hold a sprite (placeholder or image) now.
    const std::unordered_set<std::string>& loadedFiles() const { return loaded_; }
    // Whether a decode is under way for path (a first load or a change of scale).
    bool isLoading(std::string_view path) const;

private:
    // Drops everything held for path but its list entry; its node retires.
    void forget(const std::string& path);
    // Deletes the retired nodes whose animations have ended.
    void pruneRetired();
    // Nodes of files no longer listed, kept while they animate.
    std::vector<mosa::ViewNode*> retired_;
    // The path's node, made hidden and added to the scene if it has none.
    mosa::ViewNode* ensureNode(const std::string& path);
    using Token = std::weak_ptr<NodeManager*>;
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    // One decode asked for a node.
    struct Request {
        std::uint64_t ticket = 0;
        CancelFlag cancelled;
        bool replaces = false;  // the node keeps showing its image until the result comes
        bool full = false;      // at full size rather than fitted to the window
        QSize drawSize;         // an SVG's pixel size; empty: fitted to the window
    };
    // Everything the manager knows of one listed file. Made when the file first
    // comes near the current one (or is first asked for) and kept until clear().
    struct Record {
        mosa::ViewNode* node = nullptr;      // owned; hangs in the view's scene
        std::optional<Request> pending;      // the decode the node waits for
        std::optional<std::string> failure;  // why the file could not be opened
        bool partial = false;                // the image came from a file cut short
        // The image could not be decoded larger than the reduced copy shown (a
        // RAW file whose sensor data is damaged or too large): not asked again.
        bool noLarger = false;
        std::uint64_t shownAt = 0;           // when last shown (attached or made current)
    };
    // The record of path, or null.
    Record* recordOf(const std::string& path);
    const Record* recordOf(const std::string& path) const;
    // The pending request of path, made (empty) if there is none.
    Request& pendingOf(const std::string& path);
    void makeContextCurrent();
    // Sets the placeholder of a request and returns the request's ticket.
    std::uint64_t beginRequest(const std::string& path);
    // Asks for the image of a node that shows one already at another scale.
    void requestReplacement(const std::string& path, bool full);
    // Cancels a pending decode of path, if any.
    void cancelRequest(const std::string& path);
    // Brings a loaded node to the scale it should have: the current image at
    // full size, neighbours fitted to the window.
    void refreshScale(const std::string& path);
    // Whether node shows sprite larger than the pixels it holds.
    static bool showsMoreThanHeld(const mosa::ViewNode* node, const orra::ImageSprite* sprite);
    // Releases the image of path (no GL work when it holds none).
    void release(const std::string& path);
    // Releases least recently shown images (never the current one nor keep)
    // until bytes more would fit in the budget. True when they fit.
    bool makeRoom(long long bytes, const std::string& keep);
    // The box neighbours are decoded to fit, in device pixels; empty when the
    // window has no size yet.
    QSize displayBox() const;
    class DecodeQueue;
    // Gives count pool tasks to the decode queue.
    void dispatchDecodes(size_t count);
    // The current image is on screen (or failed) for the first time since
    // the list was made: the neighbours' decodes may start.
    void firstShown();
    // The pool side of a raster load; never touches the manager itself.
    static void decodeInBackground(Token token, std::string path, std::uint64_t ticket, QSize box,
                                   CancelFlag cancelled);
    // Decodes frame 0 here and posts the attach step for the given request.
    static void deliverImage(Token token, std::string path, std::uint64_t ticket,
                             orra::ImageSprite* sprite, CancelFlag cancelled = nullptr);
    // Rasterizes an SVG file (on the SVG drawing threads) and delivers it as a
    // sprite of its natural size holding size pixels; an empty size draws it
    // at its natural size fitted to the window.
    void loadSvg(const std::string& path, std::uint64_t ticket, QSize size);
    // Draws an SVG again when its size on screen differs enough from the
    // pixels it holds.
    void refreshSvgScale(const std::string& path);
    // The pixel size an SVG shown at shown (device pixels) is drawn at: that
    // size within the SVG caps, the texture size limit and a quarter of the
    // texture budget. Needs the GL context current.
    static QSize svgDrawSize(QSizeF shown);
    // Main thread: attaches sprite when its request is still the node's.
    void attachImage(const std::string& path, std::uint64_t ticket, orra::ImageSprite* sprite);
    // Posts the failure of a request to the main thread (any thread).
    static void deliverFailure(Token token, std::string path, std::uint64_t ticket,
                               std::string reason);
    // Main thread: remembers the failure and shows it in the node's place
    // when the request is still the node's.
    void attachFailure(const std::string& path, std::uint64_t ticket, const std::string& reason);
    // Puts the picture of a remembered failure in the node's content.
    void showFailure(mosa::ViewNode* node, const std::string& path, const std::string& reason);
    // Writes the one-line load error, with the file's name and the reason made
    // safe to show, to standard error.
    static void logLoadError(const char* sourceFile, int line, std::string_view path,
                             std::string_view reason);

    // One record per file that has come near the current one, by path.
    std::unordered_map<std::string, Record> records_;
    Window* window_ = nullptr;
    View* view_ = nullptr;
    std::string currentFile_;
    FileList files_;
    // Tickets of requests: a result that arrives after its node was released
    // (or cleared and re-listed) no longer matches its record's request and is
    // dropped.
    std::uint64_t nextTicket_ = 1;
    std::string folderError_;
    // The paths whose nodes hold a sprite, an index into records_: a step
    // visits these, not every record.
    std::unordered_set<std::string> loaded_;
    // Counts up at every showing, for Record::shownAt.
    std::uint64_t showClock_ = 0;
    // Work scheduled by this manager holds a weak reference to this token.
    std::shared_ptr<NodeManager*> alive_;
    // Decodes waiting for a worker, taken most urgent first when a worker is free.
    std::shared_ptr<DecodeQueue> queue_;
    // Whether the current image has been shown since the list was made.
    bool firstShown_ = false;
    std::optional<mosa::CheckerColors> checker_;

    // Whether the list waits for sortList() until its first image is shown.
    bool sortWanted() const;
    // Main thread: the order worked out by the sort of the given generation.
    void applyOrder(std::uint64_t generation, const std::vector<std::string>& sorted);
    // Stops a sort under way; its result is dropped.
    void cancelSort();
    ListOptions listOptions_;
    bool orderPending_ = false;
    std::uint64_t sortGeneration_ = 0;
    CancelFlag sortCancel_;
};
