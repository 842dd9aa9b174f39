/*
 * Tests for IViewLoader. Each test loads markup, either from a string or from a temporary file,
 * into a view tree and checks that tree. Small helpers flatten the tree into a shape string,
 * measure its first-child depth or gather its label text. Loads from strings use "/base" as the
 * base path, so relative sources come out prefixed with it. Tests that lay a tree out first give
 * its root to a host QWidget. Tests that switch shared state, such as network loading, set it
 * back, while the tag registry test only adds an entry.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/resource/iresource_mananger.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"
#include "tests/support/patience.h"

namespace {

// "tag[text]" for a label, "tag(children...)" otherwise: a compact picture of the tree.
QString shape(IView* v) {
    // Starting from the tag name means the root of an empty document reads "view". A label adds
    // its text in brackets, so a div holding "Hello" yields "div(label[Hello])".
    QString s = v->style()->tagName();
    if (auto* l = qobject_cast<ILabel*>(v)) s += "[" + l->text() + "]";
    // A view with no children gets no parentheses, so an empty div prints as a plain "div".
    if (!v->subs().isEmpty()) {
        QStringList kids;
        for (IView* c : v->subs()) kids << shape(c);
        s += "(" + kids.join(" ") + ")";
    }
    return s;
}

// Counts the views on the chain from v down through each first child, v included; a null v gives
// 0.
int depth(IView* v) {
    int d = 0;
    // Iterative walk down the first child: the deep documents are chains.
    while (v) {
        ++d;
        v = v->subs().isEmpty() ? nullptr : v->subs().front();
    }
    return d;
}

// Appends each label's text and a "|" in depth-first order, so a single label "deep" gives
// "deep|".
void collectText(IView* v, QString& out) {
    if (auto* l = qobject_cast<ILabel*>(v)) out += l->text() + "|";
    for (IView* c : v->subs()) collectText(c, out);
}

// Wraps the raw pointer from viewFromXml so the test owns the root and it is deleted at scope end.
std::unique_ptr<IView> load(const QString& html, const QString& base = "/base") {
    return std::unique_ptr<IView>(IViewLoader::viewFromXml(html, base));
}

}  // namespace

// The cases fix the expected rules. A body with a single child yields that child as the root,
// while several children sit under a "view" root. Loose text becomes label views beside the
// element siblings. An unknown tag such as blink, and an a wrapping a b, show only as labelled
// text. Head content and script bodies add nothing, and empty input gives a bare "view".
TEST(ViewLoader, DocumentsGiveTheirTrees) {
    struct Case {
        const char* html;
        const char* tree;
    } cases[] = {
        {"<body><div></div><div></div></body>", "view(div div)"},
        {"<body><div>Hello</div></body>", "div(label[Hello])"},
        {"<body><div>Hello<b>world</b>!</div></body>", "div(label[Hello] b[world] label[!])"},
        {"<body><a><b>x</b></a></body>", "a[x]"},
        {"<body><div><blink>x</blink></div></body>", "div(label[x])"},
        {"<html><head><title>Title</title><meta "
         "charset=\"utf-8\"></head><body><div>x</div></body></html>",
         "div(label[x])"},
        {"<body><div><p><span>a</span></p><hr><br></div></body>", "div(p(span[a]) hr br)"},
        {"<body><div>a<script>var x = '<div>';</script>b</div></body>", "div(label[b])"},
        {"", "view"},
        // Elements that make no view inside the body leave the tree in place.
        {"<body><div><link rel=\"stylesheet\" href=\"none.css\"><option "
         "value=\"1\">o</option><span>a</span></div>"
         "<div>b</div></body>",
         "view(div(label[o] span[a]) div(label[b]))"},
    };
    for (const auto& c : cases) {
        auto root = load(c.html);
        // Streams the markup into the failure message so a failing case can be told apart.
        EXPECT_EQ(shape(root.get()).toStdString(), c.tree) << c.html;
    }
}

TEST(ViewLoader, IdsClassesAndTitles) {
    auto root = load(
        R"(<body><div id="top"><div class="Big Red" id="main" title="tip"></div></div></body>)");
    IView* main = root->getViewById("main");
    ASSERT_NE(main, nullptr);
    // Class names are expected in lower case, so "Big Red" must be found as "big" and "red".
    EXPECT_TRUE(main->style()->hasClass("big"));
    EXPECT_TRUE(main->style()->classes().contains("red"));
    EXPECT_EQ(main->vid(), "main");
    EXPECT_EQ(main->toolTip(), "tip");
    // Only the root answers, and never with itself.
    EXPECT_EQ(root->getViewById("top"), nullptr);
    EXPECT_EQ(main->getViewById("main"), nullptr);
}

TEST(ViewLoader, ImageSourceAndSizeAttributes) {
    auto root = load(
        R"(<body><div><img src="icons/p.png" width="18" height="18" style="height: 20"></div></body>)");
    // The div is the body's only child and so becomes the root; the img is its single sub.
    ASSERT_EQ(root->subs().size(), 1);
    auto* img = qobject_cast<IImage*>(root->subs().front());
    ASSERT_NE(img, nullptr);
    // The relative src is joined to the "/base" base path that load passes.
    EXPECT_EQ(img->src(), "/base/icons/p.png");
    EXPECT_EQ(img->style()->tagName(), "img");
    EXPECT_EQ(img->style()->w(), 18);
    EXPECT_EQ(img->style()->h(), 20);  // the style attribute comes last
    // An image with explicit size attributes must report resizeNone.
    EXPECT_TRUE(img->style()->resizeNone());
}

// The style block holds two rules, ".on" and the child selector "div > .on", and both must reach
// the inner div.
TEST(ViewLoader, StyleBlocksJoinTheDocumentSheetAndStyleTheTree) {
    auto root = load(R"(<html><head><style>.on{width: 33} div > .on {height: 7}</style></head>
                        <body><div><div class="on"></div></div></body></html>)");
    IStyleSheet* sheet = root->viewLoader()->styleSheet();
    ASSERT_EQ(sheet->rules().size(), 2u);
    EXPECT_EQ(sheet->rules()[0]->selectors(), QStringList{".on"});
    // Rules parsed from an inline style block take the document's base path as their base URL.
    EXPECT_EQ(sheet->rules()[0]->declBlock().baseUrl(), "/base");
    // The outer div is the root, as the body's only child, so its first sub is the inner div with
    // class "on".
    IView* on = root->subs().front();
    EXPECT_EQ(on->style()->w(), 33);
    EXPECT_EQ(on->style()->h(), 7);
    // The view must point at the very sheet object the loader returns.
    EXPECT_EQ(on->inheritedStyleSheet(), sheet);
}

// Writes s.css into a temporary folder and loads each document with that folder as its base, so
// href "s.css" resolves to the file.
TEST(ViewLoader, LinkedSheetsLoadOnlyWhenMarkedAsCss) {
    QTemporaryDir dir;
    QFile css(dir.filePath("s.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write(".x{width: 5}");
    css.close();
    const QString base = dir.path();
    auto plain =
        load(R"(<head><link href="s.css"></head><body><div class="x"></div></body>)", base);
    // A link with neither rel="stylesheet" nor type="text/css" must not pull in the sheet.
    EXPECT_TRUE(plain->viewLoader()->styleSheet()->rules().empty());
    for (const char* link :
         {R"(<link rel="stylesheet" href="s.css">)", R"(<link type="text/css" href="s.css">)",
          R"(<style src="s.css"></style>)"}) {
        auto root =
            load(QString("<head>%1</head><body><div class=\"x\"></div></body>").arg(link), base);
        EXPECT_EQ(root->viewLoader()->styleSheet()->rules().size(), 1u) << link;
        // The div with class "x" is the root here, as the body's only child, so its width shows
        // whether the linked rule applied.
        EXPECT_EQ(root->style()->w(), 5) << link;
    }
}

// The three paths are a file that does not exist, an empty path and a folder. Each must still
// yield a non-null "view" root with a loader attached.
TEST(ViewLoader, MissingOrUnreadableFileGivesAnEmptyRoot) {
    for (const QString& path :
         {QString("/nonexistent/dir/doc.html"), QString(), QDir::tempPath()}) {
        std::unique_ptr<IView> root(IViewLoader::viewWithContentsOfFile(path));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(shape(root.get()), "view") << path.toStdString();
        EXPECT_NE(root->viewLoader(), nullptr);
    }
    // A named view that cannot be found falls back to an empty root in the same way.
    std::unique_ptr<IView> named(IViewLoader::namedView("NoSuchViewFile"));
    EXPECT_EQ(shape(named.get()), "view");
}

// The image src must be resolved against the folder holding the loaded file.
TEST(ViewLoader, ReadsFilesRelativeToTheirFolder) {
    QTemporaryDir dir;
    QFile doc(dir.filePath("bar.xml"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write(R"(<body><div id="d"><img id="i" src="icons/a.png"></div></body>)");
    doc.close();
    std::unique_ptr<IView> root(IViewLoader::viewWithContentsOfFile(doc.fileName()));
    auto* img = qobject_cast<IImage*>(root->getViewById("i"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->src(), dir.path() + "/icons/a.png");
}

TEST(ViewLoader, ReferencesNeverLeaveTheViewFilesFolder) {
    // secret.png and secret.css lie beside the view file's folder; a view
    // file may not reach them, however it names them.
    QTemporaryDir dir;
    // The same 6 by 6 image is written both outside and inside doc/. A null image therefore shows
    // that a path was refused, not that the file was unreadable.
    QImage red(6, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("secret.png")));
    ASSERT_TRUE(QDir(dir.path()).mkpath("doc/icons"));
    ASSERT_TRUE(red.save(dir.filePath("doc/icons/ok.png")));
    QFile css(dir.filePath("secret.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("#escaped { width: 77 }");
    css.close();
    const QString secret = dir.filePath("secret.png");
    QFile doc(dir.filePath("doc/bar.xml"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    // The document tries several ways out: a linked sheet, a parent reference, a detour through
    // icons, an absolute path with extra parent steps, and a url() in an inline style. One legal
    // reference is included for contrast.
    doc.write(QString(R"doc(<body><link rel="stylesheet" href="../secret.css">
        <img id="up" src="../secret.png"><img id="deep" src="icons/../../secret.png">
        <img id="abs" src="/../../../..%1"><img id="ok" src="icons/ok.png">
        <div id="escaped" style="background: url(../secret.png)"></div></body>)doc")
                  .arg(secret)
                  .toUtf8());
    doc.close();

    std::unique_ptr<IView> root(IViewLoader::viewWithContentsOfFile(doc.fileName()));
    ASSERT_NE(root, nullptr);
    for (const char* id : {"up", "deep", "abs"}) {
        auto* img = qobject_cast<IImage*>(root->getViewById(id));
        ASSERT_NE(img, nullptr) << id;
        EXPECT_TRUE(img->image().isNull()) << id << " read " << img->src().toStdString();
    }
    auto* ok = qobject_cast<IImage*>(root->getViewById("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->image().size(), QSize(6, 6)) << "a reference inside the folder still loads";
    IView* escaped = root->getViewById("escaped");
    ASSERT_NE(escaped, nullptr);
    QWidget host;  // takes the tree over
    host.resize(300, 200);
    root->QWidget::setParent(&host);
    // Releasing the unique_ptr leaves deletion to host, which now parents the root. The escaped
    // pointer stays usable because that view lives inside the tree.
    IView* tree = root.release();
    // Style values are read only after a layout pass, so a width of 77 would show here if
    // secret.css had been read.
    tree->layout();
    EXPECT_NE(escaped->style()->w(), 77) << "the stylesheet outside the folder was not read";
    EXPECT_TRUE(escaped->style()->backgroundImage().isNull());

    // Handed a path that climbs out directly, the resource manager refuses it too.
    EXPECT_TRUE(IResourceMananger::sharedMananger()
                    ->loadImageSrc(dir.filePath("doc/../secret.png"), nullptr)
                    .isNull());
    EXPECT_EQ(IResourceMananger::sharedMananger()->loadCss(dir.filePath("doc/../secret.css")),
              nullptr);
}

// Switches network loading off on the shared manager and turns it back on at the end, so later
// tests find it enabled.
TEST(ViewLoader, WithNetworkLoadingOffNothingIsFetched) {
    IResourceMananger* manager = IResourceMananger::sharedMananger();
    manager->networkEnabled(false);
    int calls = 0;
    // A port nothing listens on: were a connection tried, it would fail later, not now.
    EXPECT_TRUE(manager->loadImageSrc("http://127.0.0.1:9/x.png", [&](const QImage&) { ++calls; })
                    .isNull());
    EXPECT_EQ(manager->loadCss("http://127.0.0.1:9/x.css"), nullptr);
    std::unique_ptr<IView> delivered;
    bool called = false;
    // loadUrl must still call back with the network off. The loop below pumps events until that
    // happens or kPatienceMs runs out.
    IViewLoader::loadUrl("http://127.0.0.1:9/view.html", [&](std::unique_ptr<IView> v) {
        called = true;
        delivered = std::move(v);
    });
    QDeadlineTimer deadline(testsupport::kPatienceMs);
    while (!called && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(called);
    delivered.reset();
    // The image callback must never fire, not even with a null image.
    EXPECT_EQ(calls, 0);
    manager->networkEnabled(true);
}

// Ten thousand nested divs must end up at most kMaxDepth + 1 views deep along the first-child
// chain. The innermost text "deep" must still survive as the only label.
TEST(ViewLoader, DeepNestingIsBoundedAndKeepsTheText) {
    const int n = 10000;
    QString html = "<body>";
    for (int i = 0; i < n; ++i) html += "<div>";
    html += "deep";
    for (int i = 0; i < n; ++i) html += "</div>";
    html += "</body>";
    auto root = load(html);
    ASSERT_NE(root, nullptr);
    const int d = depth(root.get());
    // At least ten levels must remain, so the tree is cut short rather than flattened.
    EXPECT_GE(d, 10);
    EXPECT_LE(d, IViewLoader::kMaxDepth + 1);
    QString text;
    collectText(root.get(), text);
    EXPECT_EQ(text, "deep|");
    // The bounded tree lays out and is destroyed without exhausting the stack.
    QWidget host;
    host.resize(200, 100);
    root->QWidget::setParent(&host);
    root->layout();
    // After layout, the root takes the host's width of 200.
    EXPECT_EQ(root->style()->w(), 200);
    // Resetting deletes the root while host is still alive. A deleted QWidget leaves its parent,
    // so host will not delete it a second time.
    root.reset();
}

// Every broken document must still load to a root without a parent. One of them is then checked to
// confirm that both of its text runs survive.
TEST(ViewLoader, MalformedMarkupIsRepaired) {
    const char* docs[] = {
        "<div><span>a<div>b</span></p></div>",
        "</div></div><div>x",
        "<body><div <div>>y</div>",
        "<div><img src=\"\"><img><br><br/></div>",
        "<div style=\"width: 50%; height:\" class=\"\">\xff\xfe\x00z</div>",
        "<style>.a{</style><div class=a>t</div>",
    };
    for (const char* d : docs) {
        auto root = load(QString::fromUtf8(d));
        ASSERT_NE(root, nullptr) << d;
        EXPECT_EQ(root->parent(), nullptr);
    }
    auto root = load("<div><span>a<div>b</span></p></div>");
    QString text;
    collectText(root.get(), text);
    EXPECT_TRUE(text.contains("a") && text.contains("b")) << text.toStdString();
}

TEST(ViewLoader, RegistryChangesApplyToLaterLoads) {
    // The built-in img tag auto-closes yet has no entry in the class registry, as its null meta
    // shows. An empty tag name is not auto-closing.
    EXPECT_TRUE(IViewLoader::isAutoCloseTag("img"));
    EXPECT_FALSE(IViewLoader::isAutoCloseTag(QString()));
    EXPECT_EQ(IViewLoader::getViewClassForTag("img").meta, nullptr);
    // Registering ILabel for em makes later loads turn <em>hi</em> into a label whose tag name is
    // em, giving "em[hi]". The registration stays in place after this test.
    IViewLoader::registerViewClass<ILabel>("em");
    auto root = load("<body><div><em>hi</em></div></body>");
    EXPECT_EQ(shape(root.get()), "div(em[hi])");
}
