// Bounded random-input test for the view loader: fixed seed and iteration
// count. Random tag soup (nesting, stray and missing end tags, attributes with
// random declarations, raw bytes) must load, lay out and be destroyed, giving
// a consistent tree every time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <memory>
#include <random>

#include "kit/loader/iview_loader.h"
#include "kit/style/istyle.h"
#include "kit/view/iview.h"

namespace {

// The tags mix ordinary elements with html, body, style, script and link, plus an unknown x-foo.
const char* kTags[] = {"div",  "span",   "b",    "a",     "img",   "p",     "br",
                       "hr",   "li",     "ul",   "label", "view",  "style", "script",
                       "link", "option", "body", "html",  "x-foo", "h1"};
// The declarations include out-of-range and malformed values: negative widths, huge numbers, a
// zero-by-zero aspect ratio and a float keyword of center.
const char* kDecls[] = {"width: 50%",         "height: auto",
                        "width: 0",           "float: right",
                        "float: center",      "clear: both",
                        "valign: middle",     "valign: bottom",
                        "display: none",      "margin: 3 -9",
                        "padding: 1e30",      "border: 2 dashed #f00",
                        "aspect-ratio: 0/0",  "aspect-ratio: 3",
                        "font-size: 300%",    "background: url(data:image/png;base64,AAAA)",
                        "width: -40",         "height: 1e9",
                        "text-align: center", "left: 5"};

QString randomDocument(std::mt19937& rng) {
    // Draws by modulo; n must be positive.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    QString doc;
    // Each document has from 1 to 80 pieces.
    const int pieces = 1 + pick(80);
    for (int i = 0; i < pieces; ++i) {
        // Cases 0 and 1 both open a tag, so about a third of the pieces are opening tags; 5 falls
        // through to raw bytes.
        switch (pick(6)) {
            case 0:
            case 1: {
                doc += QString("<") + kTags[pick(std::size(kTags))];
                if (pick(2)) {
                    doc += " style=\"";
                    // The loop runs pick(4) + 1 times, so each style attribute gets 1 to 4
                    // declarations.
                    for (int d = pick(4); d >= 0; --d)
                        doc += QString(kDecls[pick(std::size(kDecls))]) + ";";
                    doc += "\"";
                }
                if (pick(3) == 0) doc += QString(" class=\"c%1 C%2\"").arg(pick(3)).arg(pick(3));
                if (pick(3) == 0) doc += QString(" id=\"i%1\"").arg(pick(4));
                if (pick(4) == 0)
                    doc += " src=\"data:,x\" width=10 href=\"missing.css\" rel=stylesheet";
                // About one tag in eight is left without its closing ">".
                doc += pick(8) ? ">" : "";
                break;
            }
            case 2:
                doc += QString("</") + kTags[pick(std::size(kTags))] + ">";
                break;
            case 3:
                doc += QString("text %1 ").arg(pick(1000));
                break;
            case 4:
                // A style sheet fragment appears as bare text and ends in an unmatched "{".
                doc += ".c0:hover{width: 7} #i1 > .C1{float:right} {";
                break;
            default: {
                QByteArray junk;
                // fromLatin1 maps each of the 256 byte values to a character, so any byte can
                // reach the loader.
                for (int n = pick(12); n >= 0; --n) junk += char(rng() & 0xff);
                doc += QString::fromLatin1(junk);
            }
        }
    }
    return doc;
}

// Checks kit links and frames over the whole tree; returns its depth.
int check(IView* v, int depth) {
    // Only NaN positions are rejected. Every sub must have v both as its kit parent and as its
    // widget parent.
    int deepest = depth;
    const QRectF r = v->style()->rect();
    EXPECT_FALSE(std::isnan(r.x()) || std::isnan(r.y()));
    for (IView* c : v->subs()) {
        EXPECT_EQ(c->parent(), v);
        EXPECT_EQ(c->parentWidget(), v);
        deepest = std::max(deepest, check(c, depth + 1));
    }
    return deepest;
}

}  // namespace

TEST(ViewLoaderFuzz, RandomDocumentsLoadIntoConsistentTrees) {
    std::mt19937 rng(20261215);
    for (int i = 0; i < 400; ++i) {
        const QString doc = randomDocument(rng);
        QWidget host;
        host.resize(200, 100);
        IView* root = IViewLoader::viewFromXml(doc, "/base").release();  // the host owns it
        ASSERT_NE(root, nullptr) << i;
        // Setting only the widget parent leaves the kit parent empty, which the next expectations
        // rely on.
        root->QWidget::setParent(&host);
        root->layout();
        QApplication::processEvents();
        EXPECT_EQ(root->parent(), nullptr);
        // check counts the root as depth 1, hence the bound of kMaxDepth + 1.
        EXPECT_LE(check(root, 1), IViewLoader::kMaxDepth + 1) << doc.toStdString();
        // The root takes the full size of its host.
        EXPECT_EQ(root->style()->size(), QSizeF(200, 100));
    }
}

TEST(ViewLoaderFuzz, DeepAndWideDocumentsStayBounded) {
    for (const char* tag : {"div", "span", "b", "p", "li"}) {
        QString doc = "<body>";
        // The loop writes 10000 opening tags that are never closed, so each would nest inside the
        // one before it.
        for (int i = 0; i < 10000; ++i) doc += QString("<%1 style=\"width:auto\">t").arg(tag);
        QWidget host;
        host.resize(300, 200);
        std::unique_ptr<IView> root(IViewLoader::viewFromXml(doc, "/base"));
        root->QWidget::setParent(&host);
        root->layout();
        EXPECT_LE(check(root.get(), 1), IViewLoader::kMaxDepth + 1) << tag;
        // Let queued work run, as the application's event loop would.
        QApplication::processEvents();
        // Deleting the root while the host is alive takes it out of the host's children, so the
        // host's destructor does not delete it again.
        root.reset();
    }
}
