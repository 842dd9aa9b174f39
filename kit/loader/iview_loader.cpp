/*
 * Builds kit view trees from HTML text. A process-wide registry maps lower-case tags to view
 * factories. The static factories get text from a resource, a file, a string or a URL and pass it
 * to loadXml, which runs buildTree on a fresh loader and then hands that loader to the root.
 * During buildTree the parser calls didStartElement, foundCharacters and didEndElement, which
 * share parentView_, parseStack_, text_ and lastTag_. Views are created and nested as elements
 * open, text accumulates until an element boundary turns it into a label or a label's text, and
 * style sources merge into the loader's sheet.
 */
#include "kit/loader/iview_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>

#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/loader/ihtml_view_loader.h"
#include "kit/resource/iresource_mananger.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"

namespace {

QHash<QString, IViewLoader::ViewClass>& registry() {
    static QHash<QString, IViewLoader::ViewClass> r;
    return r;
}

// Set by the first initDefault, so later loaders do not register the default tags again and do not
// overwrite registrations made since.
bool g_defaultsInstalled = false;

// Files larger than this are not read as documents.
constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;

// Created on first use and never deleted.
QNetworkAccessManager* network() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return manager;
}

}  // namespace

IViewLoader::IViewLoader() : IViewLoader(QString()) {}

IViewLoader::IViewLoader(const QString& basePath)
    : styleSheet_(std::make_unique<IStyleSheet>()), basePath_(basePath) {
    initDefault();
}

IViewLoader::~IViewLoader() = default;

void IViewLoader::initDefault() {
    if (g_defaultsInstalled) return;
    g_defaultsInstalled = true;
    IStyleSheet::loadBuiltinRules();
    // a, b, label and span become labels, whose element text becomes their own text; the block
    // tags below become plain views.
    for (const char* tag : {"a", "b", "label", "span"}) registerViewClass<ILabel>(tag);
    for (const char* tag :
         {"p", "h1", "h2", "h3", "h4", "h5", "br", "hr", "ul", "ol", "li", "div", "view"})
        registerViewClass<IView>(tag);
}

// ---------------------------------------------------------------- factories

std::unique_ptr<IView> IViewLoader::namedView(const QString& name) {
    // Only the part after the last dot is lower-cased: "Home.XML" gives "Home.xml", and "home"
    // gives "home.xml".
    const int dot = name.lastIndexOf('.');
    const QString file =
        dot < 0 ? name + ".xml" : name.left(dot) + "." + name.mid(dot + 1).toLower();
    const QString path = IPlexUtil::resourcePath() + "/" + file;
    // A missing file passes an empty path, which still yields a root view built from an empty
    // document.
    return viewWithContentsOfFile(QFileInfo::exists(path) ? path : QString());
}

std::unique_ptr<IView> IViewLoader::viewFromXml(const QString& xml) {
    return viewFromXml(xml, IPlexUtil::resourcePath());
}

std::unique_ptr<IView> IViewLoader::viewFromXml(const QString& xml, const QString& basePath) {
    return loadXml(std::make_unique<IViewLoader>(basePath), xml);
}

std::unique_ptr<IView> IViewLoader::viewWithContentsOfFile(const QString& path) {
    QString text;
    QFile file(path);
    // An empty path, an oversized file or one that cannot be opened leaves text empty, which still
    // builds a root view.
    if (!path.isEmpty() && file.size() <= kMaxDocumentBytes && file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    return viewFromXml(text, IPlexUtil::getBasePath(path));
}

void IViewLoader::loadUrl(const QString& url,
                          std::function<void(std::unique_ptr<IView>)> callback) {
    if (!IResourceMananger::sharedMananger()->networkEnabled()) {
        // As a failed download: an empty document, delivered later.
        qWarning("veldt: refused a view from the network: network loading is off");
        // Queued on the application object so the callback runs from the event loop after loadUrl
        // returns, as it does on the network path.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [url, callback = std::move(callback)] {
                std::unique_ptr<IView> root = viewFromXml(QString(), IPlexUtil::getBasePath(url));
                if (callback) callback(std::move(root));
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(IResourceMananger::sharedMananger()->transferTimeoutMs());
    QNetworkReply* reply = network()->get(request);
    // Aborts a body once it grows past the limit; the reply is the connection context, so the
    // handler goes away with it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64) {
                         if (received > IResourceMananger::kMaxDownloadBytes) reply->abort();
                     });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, url, callback = std::move(callback)] {
            // deleteLater defers destruction until control returns to the event loop, so the reads
            // below stay valid.
            reply->deleteLater();
            // An oversized body gives empty text; the callback still receives a root view.
            const QByteArray body = reply->size() <= IResourceMananger::kMaxDownloadBytes
                                        ? reply->readAll()
                                        : QByteArray();
            std::unique_ptr<IView> root =
                viewFromXml(QString::fromUtf8(body), IPlexUtil::getBasePath(url));
            if (callback) callback(std::move(root));
        });
}

void IViewLoader::registerViewClass(const ViewClass& cls, const QString& tag) {
    // A later registration for the same tag replaces the earlier one.
    registry().insert(tag, cls);
}

IViewLoader::ViewClass IViewLoader::getViewClassForTag(const QString& tag) {
    // An unregistered tag gives a default ViewClass with a null meta and an empty create.
    return registry().value(tag);
}

bool IViewLoader::isAutoCloseTag(const QString& tag) {
    static const QSet<QString> tags{"br", "hr", "img", "meta", "link"};
    return !tag.isNull() && tags.contains(tag);
}

// ---------------------------------------------------------------- loading

std::unique_ptr<IView> IViewLoader::loadXml(std::unique_ptr<IViewLoader> loader,
                                            const QString& xml) {
    std::unique_ptr<IView> root = loader->buildTree(xml);
    // The loader moves into the root only after parsing, since buildTree runs on it; from then on
    // the root keeps it alive for id lookups and for the stylesheet.
    root->viewLoader(std::move(loader));
    // Styles resolve only once the whole tree and the document's sheet are complete.
    root->style()->renderAllCss();
    return root;
}

std::unique_ptr<IView> IViewLoader::buildTree(const QString& xml) {
    // All parse state is reset, including a fresh stylesheet, so one loader can build another
    // document without carrying over views, ids or rules.
    state_ = 0;
    parentView_ = nullptr;
    styleSheet_ = std::make_unique<IStyleSheet>();
    rootViews_.clear();
    parseStack_.clear();
    viewsById_.clear();
    text_.clear();
    lastTag_.clear();

    // A null string becomes an empty one. The parse runs synchronously and re-enters this object
    // through the event methods.
    IHtmlViewLoader::parseXml(xml.isNull() ? QString("") : xml, this);

    // The document's top-level views belong to rootViews_ until they join the root.
    std::unique_ptr<IView> result;
    // Exactly one top-level view becomes the root itself; zero or several are wrapped in a new
    // plain view, so the result is never null.
    if (rootViews_.size() == 1) {
        result.reset(rootViews_.front());
    } else {
        result = std::make_unique<IView>();
        for (IView* v : rootViews_) result->addSubview(v);
    }
    // The root's own id is dropped, so getViewById never returns the root.
    if (!result->vid().isEmpty()) viewsById_.remove(result->vid());

    parseStack_.clear();
    rootViews_.clear();
    parentView_ = nullptr;
    text_.clear();
    return result;
}

IView* IViewLoader::getViewById(const QString& id) const { return viewsById_.value(id); }

// Counts views from the current parent up to the top of its kit tree: 0 before any view opens, 1
// inside a top-level view.
int IViewLoader::viewDepth() const {
    int depth = 0;
    for (IView* v = parentView_; v; v = v->parent()) ++depth;
    return depth;
}

void IViewLoader::didStartElement(const QString& name, const QHash<QString, QString>& attributes) {
    const QString tag = name.toLower();
    // An auto-close tag still pending when the next element starts is ended here first, so its
    // stack entry does not swallow the new element. didEndElement clears lastTag_, so a tag whose
    // end already arrived is not closed twice.
    if (!lastTag_.isNull() && isAutoCloseTag(lastTag_)) didEndElement(lastTag_);
    lastTag_ = tag;

    // Script pushes nothing; its end event discards the collected text instead of popping.
    if (tag == "script") return;
    // A "link" or "option" inside the body ends with an ordinary end event,
    // which pops one entry: give it a placeholder to pop, or it would close
    // the enclosing view early and misplace everything after it.
    const bool balance = state_ != 0 && (tag == "link" || tag == "option");
    // Style and link are consumed here whether or not they name a sheet. Inside the body only link
    // needs a placeholder, because style's end event returns before touching the stack.
    if (parseIfIsCSS(tag, attributes)) {
        if (balance) parseStack_.push_back(nullptr);
        return;
    }
    if (tag == "option") {
        optionKey_ = attributes.value("value", "");
        optionSelected_ = attributes.value("selected");
        if (balance) parseStack_.push_back(nullptr);
        return;
    }
    // Before the body (state 0), only body, view or div begin the tree. Body itself makes no view,
    // so its child elements become top-level views.
    if (state_ == 0) {
        if (tag == "body") {
            state_ = 4;
            return;
        }
        if (tag != "view" && tag != "div") return;
        state_ = 4;
    }

    std::unique_ptr<IView> created;
    const ViewClass cls = getViewClassForTag(tag);
    // At depth 128 or more no view is made. The placeholder below keeps the stack balanced, and
    // the text stays in text_ for the enclosing view.
    if (viewDepth() >= kMaxDepth) {
        // Too deep: no view, the element's text joins the enclosing one.
    } else if (tag == "img") {
        created = buildImageWithAttributes(attributes);
    } else if (cls.meta == &ILabel::staticMetaObject && parentView_ &&
               parentView_->metaObject() == &ILabel::staticMetaObject) {
        // Inline markup inside a label stays part of the label's text.
    } else if (cls.create) {
        created = cls.create();
    }
    // Each element started in the body pushes one entry, a view or null, to match the single pop
    // its end event makes.
    if (!created) {
        parseStack_.push_back(nullptr);
        return;
    }
    // From here the view belongs to the tree: to its kit parent, or to
    // rootViews_ once its element ends without one.
    IView* view = created.release();

    view->style()->tagName(tag);
    // Text gathered before this element becomes a label in the enclosing view now, ahead of the
    // new view, which keeps document order.
    checkPlainTextNode();
    bindAttributes(view, attributes);
    // A view without a parent is owned by nobody yet; it joins rootViews_ when its element ends.
    if (parentView_) parentView_->addSubview(view);
    parentView_ = view;
    parseStack_.push_back(view);
    const QString id = attributes.value("id");
    if (!id.isEmpty()) {
        view->vid(id);
        // A duplicate id replaces the earlier entry, so a lookup returns the last view with that
        // id.
        viewsById_.insert(id, view);
    }
    if (attributes.contains("title")) view->setToolTip(attributes.value("title"));
}

void IViewLoader::didEndElement(const QString& name) {
    lastTag_ = QString();
    const QString tag = name.toLower();
    // Style text parses against the document's base path and is then cleared, so it never becomes
    // a label.
    if (tag == "style") {
        styleSheet_->parseCss(text_, basePath_);
        text_.clear();
        return;
    }
    // Script text and any text outside the body are discarded.
    if (tag == "script" || state_ == 0) {
        text_.clear();
        return;
    }
    // An end event with nothing open still flushes pending text as a top-level label.
    if (parseStack_.empty()) {
        checkPlainTextNode();
        return;
    }
    IView* view = parseStack_.back();
    parseStack_.pop_back();
    // A placeholder pops with no other effect, and its text keeps accumulating for the enclosing
    // view.
    if (!view) return;
    // A label takes the trimmed pending text as its own; any other view gets it as a trailing
    // child label.
    if (view->metaObject() == &ILabel::staticMetaObject)
        static_cast<ILabel*>(view)->setText(getAndResetText());
    else
        checkPlainTextNode();
    // A view that closes with no parent is top-level and is kept in rootViews_ for buildTree.
    parentView_ = view->parent();
    if (!parentView_) rootViews_.append(view);
}

void IViewLoader::foundCharacters(const QString& chars) { text_ += chars; }

// Returns true for every style or link element, even a link that names no stylesheet, so the
// caller always consumes them. For style, src wins over href.
bool IViewLoader::parseIfIsCSS(const QString& tag, const QHash<QString, QString>& attributes) {
    QString ref;
    if (tag == "style") {
        ref = attributes.contains("src") ? attributes.value("src") : attributes.value("href");
    } else if (tag == "link") {
        if (attributes.value("type") == "text/css" || attributes.value("rel") == "stylesheet")
            ref = attributes.value("href");
    } else {
        return false;
    }
    if (!ref.isEmpty()) {
        // An empty built path is skipped, as is a sheet the manager fails to load.
        const QString path = IPlexUtil::buildPath(basePath_, ref);
        if (!path.isEmpty())
            if (auto sheet = IResourceMananger::sharedMananger()->loadCss(path))
                styleSheet_->mergeWithStyleSheet(*sheet);
    }
    return true;
}

std::unique_ptr<IView> IViewLoader::buildImageWithAttributes(
    const QHash<QString, QString>& attributes) {
    auto image = std::make_unique<IImage>();
    const QString src = attributes.value("src");
    // Data URIs pass through whole; other sources resolve against the document's base path.
    if (!src.isEmpty())
        image->setSrc(IPlexUtil::isDataURI(src) ? src : IPlexUtil::buildPath(basePath_, src));
    // width and height attributes become style declarations, so width="40" sets "width: 40".
    if (attributes.contains("width"))
        image->style()->set(QString("width: %1").arg(attributes.value("width")));
    if (attributes.contains("height"))
        image->style()->set(QString("height: %1").arg(attributes.value("height")));
    return image;
}

void IViewLoader::bindAttributes(IView* view, const QHash<QString, QString>& attributes) {
    IStyle* style = view->style();
    // The block is copied, given the base path so url() references resolve against the document,
    // and stored back before the inline style applies.
    ICssBlock block = style->cssBlock();
    block.baseUrl(basePath_);
    style->cssBlock(block);
    if (attributes.contains("style")) style->set(attributes.value("style"));
    if (attributes.contains("class"))
        for (const QString& c : IPlexUtil::split(attributes.value("class"))) style->addClass(c);
}

// Turns pending text into a label under the current parent, or into a top-level label; text that
// trims to empty makes nothing.
void IViewLoader::checkPlainTextNode() {
    if (text_.isEmpty()) return;
    const QString text = getAndResetText();
    if (text.isEmpty()) return;
    std::unique_ptr<ILabel> label = ILabel::labelWithText(text);
    if (parentView_)
        parentView_->addSubview(label.release());
    else
        rootViews_.append(label.release());
}

QString IViewLoader::getAndResetText() {
    // Returns an empty, non-null string when nothing is pending; otherwise text_ is reset to a
    // null string.
    if (text_.isEmpty()) return QString("");
    const QString t = IPlexUtil::trim(text_);
    text_ = QString();
    return t;
}
