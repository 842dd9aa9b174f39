/*
 * Exercises IView layout: image sizing from its proportions, label padding and wrapping,
 * coalescing of scheduled layouts, the kit's own parent and sub list beside QWidget parenting, and
 * the debug name. Some tests call layouter()->layout_once() or layout() directly. Others rely on
 * settle() to run the layouts a view queues for itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <memory>

#include "kit/label/uilabel.h"
#include "kit/layout/iflow_layout.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"

namespace {

void settle() {
    // Several rounds, so work queued while handling queued work also runs.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Counts full layouts of a root.
class CountingView : public IView {
public:
    int layouts = 0;
    // Counts each call and then runs the normal layout, so a test can see how many passes ran.
    void layout() override {
        ++layouts;
        IView::layout();
    }
};

}  // namespace

TEST(ViewLayout, ImageKeepsItsProportionsUnderAFixedWidth) {
    IView root;
    root.style()->set("width: 300; height: 300");
    auto* img = new IImage();
    root.addSubview(img, "width: 50");
    // The bitmap is 200x100, so a width of 50 gives a height of 25, the same 2:1 ratio.
    QImage bitmap(200, 100, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    img->setImage(bitmap);
    root.layouter()->layout_once();
    EXPECT_EQ(img->style()->w(), 50);
    EXPECT_EQ(img->style()->h(), 25);
    EXPECT_EQ(img->imageView()->geometry(), QRect(0, 0, 50, 25));

    // Both automatic: the natural size; an aspect ratio reshapes the height.
    auto* natural = new IImage();
    root.addSubview(natural, "clear: both");
    natural->setImage(bitmap);
    auto* squared = new IImage();
    // A width of 60 with aspect-ratio 1 makes the height 60, overriding the bitmap's 2:1.
    root.addSubview(squared, "clear: both; width: 60; aspect-ratio: 1");
    squared->setImage(bitmap);
    root.layouter()->layout_once();
    EXPECT_EQ(natural->style()->size(), QSizeF(200, 100));
    EXPECT_EQ(squared->style()->size(), QSizeF(60, 60));
}

TEST(ViewLayout, LabelWithPaddingKeepsItsTextInsideOverRepeatedLayouts) {
    QWidget host;
    host.resize(200, 100);
    auto* root = new IView(&host);
    auto* label = ILabel::labelWithText("padded").release();
    // "padding: 5 7" gives 5 at the top and bottom and 7 at the sides. The text therefore starts
    // at (7, 5), and the label is the text size plus 14 wide and plus 10 high.
    root->addSubview(label, "padding: 5 7");
    QSizeF first;
    for (int i = 0; i < 3; ++i) {
        root->layout();
        const QRect content = label->label()->geometry();
        EXPECT_EQ(content.topLeft(), QPoint(7, 5));
        const QSizeF text = label->label()->drawingRect().size();
        EXPECT_NEAR(label->style()->w(), text.width() + 14, 0.001);
        EXPECT_NEAR(label->style()->h(), text.height() + 10, 0.001);
        if (i == 0) first = label->style()->size();
        // Padding must not pile up: every later layout keeps the first size.
        EXPECT_EQ(label->style()->size(), first);
    }
}

TEST(ViewLayout, LabelsWrapAtTheirParentsWidthAndInheritTheFont) {
    QWidget host;
    host.resize(80, 200);
    auto* root = new IView(&host);
    root->style()->set("font-size: 20; text-align: right");
    auto* label = ILabel::labelWithText("words that wrap at eighty points wide").release();
    root->addSubview(label);
    root->layout();
    EXPECT_EQ(label->label()->font().pointSizeF(), 20);
    EXPECT_EQ(label->label()->textAlignment(), UITextAlignmentRight);
    EXPECT_LE(label->style()->w(), 80);
    // A height above two line spacings, less one for rounding, means the text wrapped within 80
    // onto at least two lines.
    EXPECT_GT(label->style()->h(), 2 * QFontMetricsF(label->label()->font()).lineSpacing() - 1);
}

TEST(ViewLayout, RootLayoutDoesNotRescheduleItself) {
    QWidget host;
    host.resize(120, 40);
    auto* root = new CountingView();
    root->QWidget::setParent(&host);
    root->addSubview(ILabel::labelWithText("text").release());
    // Adding a sub to a rooted view schedules one layout, which sizes the root to its host.
    settle();
    EXPECT_EQ(root->layouts, 1);
    EXPECT_FALSE(root->need_layout());
    EXPECT_EQ(root->style()->size(), QSizeF(120, 40));
    settle();
    EXPECT_EQ(root->layouts, 1);
    // Requests coalesce into one pass.
    root->setNeedsLayout(true);
    root->subs().front()->setNeedsLayout(true);
    settle();
    EXPECT_EQ(root->layouts, 2);
}

TEST(ViewLayout, TreeOperationsKeepKitParentsInStep) {
    IView root;
    auto* a = root.addSubview(new IView());
    auto* b = root.addSubview(new IView());
    auto* plain = new QWidget();
    plain->resize(30, 12);
    // A plain QWidget is wrapped in a new IView, whose content is that widget and whose size is
    // the widget's size.
    IView* wrapped = root.addSubview(plain);
    EXPECT_EQ(wrapped->contentView(), plain);
    EXPECT_EQ(wrapped->style()->size(), QSizeF(30, 12));
    EXPECT_EQ(root.subs(), (QList<IView*>{a, b, wrapped}));
    EXPECT_EQ(b->parent(), &root);
    EXPECT_EQ(b->level(), 1);

    b->removeFromSuperview();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(root.subs(), (QList<IView*>{a, wrapped}));
    delete b;
    // bringSubviewToFront leaves a as a widget child but removes it from the kit's sub list and
    // kit parent.
    root.bringSubviewToFront(a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->parentWidget(), &root);
    EXPECT_EQ(root.subs(), QList<IView*>{wrapped});
    delete wrapped;  // a deleted kit child leaves its parent's list
    EXPECT_TRUE(root.subs().isEmpty());
    EXPECT_TRUE(root.isRootView());
    EXPECT_FALSE(a->isRootView());
}

TEST(ViewLayout, DebugNameIndentsByLevel) {
    IView v;
    // name() is built from the current level and seq, so changing both changes it.
    v.level(2);
    v.seq(7);
    v.style()->tagName("div");
    EXPECT_EQ(v.name(), "    7 -div");
    v.seq(123);
    v.level(0);
    EXPECT_EQ(v.name(), "123-div");
}
