/*
 * Drives the pointer over a page of styled divs in a real host window and checks the event codes
 * each view receives, the hover and active colours as drawn, click bubbling, and deleting a view
 * from its own handler. Every step is followed by settle() so queued events, restyling and
 * repaints finish before anything is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/style/istyle.h"
#include "kit/view/ilabel.h"
#include "kit_page.h"

namespace {

// btn and act share the red 40 by 30 .btn box and its green hover rule; only act has the blue
// active rule, and outer holds inner and stop inside its padding.
const char* kButtons = R"(
  <html><head><style>
    .btn {width: 40; height: 30; background: #ff0000; margin: 10}
    .btn:hover {background: #00ff00}
    #act:active {background: #0000ff}
  </style></head>
  <body><div style="background: #ffffff">
    <div id="btn" class="btn"></div>
    <div id="act" class="btn"></div>
    <div id="outer" style="width: 100; height: 50; clear: both; padding: 10">
      <div id="inner" style="width: 30; height: 30"></div>
      <div id="stop" style="width: 30; height: 30; margin-left: 10"></div>
    </div>
  </div></body></html>)";

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);

// Widget-local, the form QTest's pointer functions expect for the widget they are given.
QPoint centre(QWidget* v) { return v->rect().center(); }

}  // namespace

TEST(ViewEvents, ClickInsideFiresTheFullSequence) {
    KitPage page(kButtons, 300, 200);
    IView* btn = page.byId("btn");
    std::vector<uint32_t> fired;
    // The all-ones mask subscribes to every event, so the exact order of codes can be compared.
    btn->addEvent(0xffffffff, [&](uint32_t e, IView* v) {
        EXPECT_EQ(v, btn);
        fired.push_back(e);
    });
    QTest::mouseMove(btn, centre(btn));
    KitPage::settle();
    EXPECT_EQ(fired, (std::vector<uint32_t>{32}));
    fired.clear();
    QTest::mouseClick(btn, Qt::LeftButton, {}, centre(btn));
    KitPage::settle();
    // After the click the pointer is still over the button, so the hover state remains.
    EXPECT_EQ(fired, (std::vector<uint32_t>{64, 2, 1, 4, 32}));
    EXPECT_EQ(btn->state(), IViewStateHover);
}

TEST(ViewEvents, ReleaseOutsideFiresNoClick) {
    KitPage page(kButtons, 300, 200);
    IView* btn = page.byId("btn");
    std::vector<uint32_t> fired;
    btn->addEvent(0xffffffff, [&](uint32_t e, IView*) { fired.push_back(e); });
    QTest::mouseMove(btn, centre(btn));
    KitPage::settle();
    QTest::mousePress(btn, Qt::LeftButton, {}, centre(btn));
    KitPage::settle();
    QTest::mouseMove(btn, QPoint(200, 150));
    KitPage::settle();
    QTest::mouseRelease(btn, Qt::LeftButton, {}, QPoint(200, 150));
    KitPage::settle();
    // The sequence ends after the press and leave codes: releasing away from the button adds none,
    // and the state returns to 0.
    EXPECT_EQ(fired, (std::vector<uint32_t>{32, 64, 2, 1}));
    EXPECT_EQ(btn->state(), 0);
}

TEST(ViewEvents, HoverAndActiveLooksComeAndGo) {
    KitPage page(kButtons, 300, 200);
    IView* btn = page.byId("btn");
    IView* act = page.byId("act");
    // (20, 15) lies inside the 40 by 30 box.
    EXPECT_TRUE(near(page.pixel(btn, 20, 15), kRed));

    QTest::mouseMove(btn, centre(btn));
    KitPage::settle();
    EXPECT_TRUE(near(page.pixel(btn, 20, 15), kGreen));
    QTest::mouseMove(page.host.get(), QPoint(290, 190));
    KitPage::settle();
    EXPECT_TRUE(near(page.pixel(btn, 20, 15), kRed));

    // Matched only by an active rule (besides hover): blue while held.
    QTest::mouseMove(act, centre(act));
    KitPage::settle();
    QTest::mousePress(act, Qt::LeftButton, {}, centre(act));
    KitPage::settle();
    EXPECT_TRUE(near(page.pixel(act, 20, 15), kBlue));
    QTest::mouseRelease(act, Qt::LeftButton, {}, centre(act));
    KitPage::settle();
    // After release the active look goes while hover keeps it green, and it turns red only once
    // the pointer leaves.
    EXPECT_FALSE(near(page.pixel(act, 20, 15), kBlue));
    QTest::mouseMove(page.host.get(), QPoint(290, 190));
    KitPage::settle();
    EXPECT_TRUE(near(page.pixel(act, 20, 15), kRed));
}

TEST(ViewEvents, ClicksBubbleUntilHandled) {
    KitPage page(kButtons, 300, 200);
    IView* outer = page.byId("outer");
    IView* inner = page.byId("inner");
    IView* stop = page.byId("stop");
    std::vector<IView*> outerSaw;
    int stopClicks = 0;
    outer->addEvent(IViewEventClick, [&](uint32_t e, IView* v) {
        EXPECT_EQ(e, IViewEventClick);
        outerSaw.push_back(v);
    });
    stop->addEvent(IViewEventClick | IViewEventHoverIn,
                   [&](uint32_t e, IView*) { stopClicks += e == IViewEventClick; });
    // A handler for other events does not stop a click.
    inner->addEvent(IViewEventHighlight, [](uint32_t, IView*) {});

    // inner has no click handler, so the click reaches outer, whose handler receives outer itself
    // rather than the clicked view.
    QTest::mouseClick(inner, Qt::LeftButton, {}, centre(inner));
    KitPage::settle();
    EXPECT_EQ(outerSaw, (std::vector<IView*>{outer}));
    QTest::mouseClick(stop, Qt::LeftButton, {}, centre(stop));
    KitPage::settle();
    // stop handles the click, so outer sees nothing new; the hover-in events in its mask are not
    // counted.
    EXPECT_EQ(stopClicks, 1);
    EXPECT_EQ(outerSaw.size(), 1u);
}

TEST(ViewEvents, HandlerMayDeleteItsView) {
    KitPage page(kButtons, 300, 200);
    IView* btn = page.byId("btn");
    // deleteLater defers the deletion until settle() runs the event loop, after the event has been
    // delivered.
    btn->addEvent(IViewEventClick, [](uint32_t, IView* v) { v->deleteLater(); });
    QTest::mouseClick(btn, Qt::LeftButton, {}, centre(btn));
    KitPage::settle();
    EXPECT_EQ(page.byId("btn"), nullptr);
    EXPECT_EQ(page.root->subs().size(), 2);
}
