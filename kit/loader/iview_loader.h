#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "kit/view/iview_document.h"

class IView;
class IStyleSheet;
struct QMetaObject;

// Turns an HTML document into a tree of kit views. Every element whose tag is
// registered becomes a view, loose text becomes labels, the id, class, style
// and title attributes are applied, and the document's <style> blocks and
// linked stylesheets are collected into one sheet. The root view returned by
// loadXml() owns the loader, which then answers ids and gives the tree its
// document stylesheet.
//
// Nesting deeper than kMaxDepth views creates no further views: the text of
// such elements joins the enclosing view's text. This bounds the widget tree
// and every recursive walk over it (cascade, layout, painting, destruction).
// Main thread only.
class IViewLoader : public IViewDocument {
public:
    static constexpr int kMaxDepth = 128;

    // A registered view class: its meta-object (for exact class tests) and a
    // factory for new instances.
    struct ViewClass {
        const QMetaObject* meta = nullptr;
        std::function<std::unique_ptr<IView>()> create;
    };

    IViewLoader();
    explicit IViewLoader(const QString& basePath);
    ~IViewLoader() override;
    IViewLoader(const IViewLoader&) = delete;
    IViewLoader& operator=(const IViewLoader&) = delete;

    // --- Factories: each returns a new root view, never null ---

    // Loads the resource "name" (type "xml" when the name has no "."),
    // resolved against the application's resource directory; a missing
    // resource gives an empty root view.
    static std::unique_ptr<IView> namedView(const QString& name);
    // Relative references resolve against the application's resource directory.
    static std::unique_ptr<IView> viewFromXml(const QString& xml);
    static std::unique_ptr<IView> viewFromXml(const QString& xml, const QString& basePath);
    // Reads the file as UTF-8; an unreadable file gives an empty root view.
    static std::unique_ptr<IView> viewWithContentsOfFile(const QString& path);
    // GETs the URL (no cached response) and builds the view from its body on
    // the calling thread's event loop; a failed request builds from no text.
    // The callback receives the new root view.
    static void loadUrl(const QString& url, std::function<void(std::unique_ptr<IView>)> callback);

    static void registerViewClass(const ViewClass& cls, const QString& tag);
    template <typename T>
    static void registerViewClass(const QString& tag) {
        registerViewClass(ViewClass{&T::staticMetaObject,
                                    [] { return std::unique_ptr<IView>(std::make_unique<T>()); }},
                          tag);
    }
    // The class registered for the lower-case tag, or none (meta null).
    static ViewClass getViewClassForTag(const QString& tag);
    static bool isAutoCloseTag(const QString& tag);

    // Installs the built-in sheet and the default tags once per process.
    void initDefault();

    // Parses a document into a new root view, which takes the loader: it
    // answers the root's ids and styles its tree. Null text is an empty document.
    static std::unique_ptr<IView> loadXml(std::unique_ptr<IViewLoader> loader, const QString& xml);

    // The view registered under the id, or null (the root's own id is not kept).
    IView* getViewById(const QString& id) const override;
    IStyleSheet* styleSheet() const override { return styleSheet_.get(); }
    const QHash<QString, QPointer<IView>>& viewsById() const { return viewsById_; }
    // Non-empty only while a document is parsed.
    const QList<IView*>& rootViews() const { return rootViews_; }
    const QString& basePath() const override { return basePath_; }
    void basePath(const QString& p) { basePath_ = p; }
    int32_t state() const { return state_; }

    // --- Parser events ---

    // attributes: name to value; an attribute without a value maps to its name.
    void didStartElement(const QString& tag, const QHash<QString, QString>& attributes);
    void didEndElement(const QString& tag);
    void foundCharacters(const QString& chars);

private:
    // One open element inside the body: its view, or null for a placeholder.
    using StackEntry = IView*;

    // Parses a document into a tree of views and returns its root, without
    // the document's stylesheet applied yet.
    std::unique_ptr<IView> buildTree(const QString& xml);
    bool parseIfIsCSS(const QString& tag, const QHash<QString, QString>& attributes);
    std::unique_ptr<IView> buildImageWithAttributes(const QHash<QString, QString>& attributes);
    void bindAttributes(IView* view, const QHash<QString, QString>& attributes);
    void checkPlainTextNode();
    QString getAndResetText();
    int viewDepth() const;

    int32_t state_ = 0;
    IView* parentView_ = nullptr;
    std::unique_ptr<IStyleSheet> styleSheet_;
    std::vector<StackEntry> parseStack_;
    QString text_;
    QString lastTag_;
    QString optionKey_;
    QString optionSelected_;
    QHash<QString, QPointer<IView>> viewsById_;
    QList<IView*> rootViews_;
    QString basePath_;
};
