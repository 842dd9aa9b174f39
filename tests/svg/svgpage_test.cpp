/*
 * Tests SVGPage from the outside. A load emits windowObjectCleared and then loadFinished, but only
 * once the event loop runs. Each loadUrl logs its source at once, but its outcome reaches the
 * attached bridge only after the drawing pool finishes and events are processed. RecordingBridge
 * turns every bridge call into one string, so a whole sequence can be compared in one check.
 * settle alternates waiting on the pool with draining the event loop, so work passed in either
 * direction gets delivered.
 */
#include "svg/svgpage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include "svg/svgdrawingpool.h"
#include "svg/svgpagebridge.h"
#include "tests/svg/svgtestsupport.h"

namespace {

// Records what the page reports, in order.
class RecordingBridge : public SVGPageBridge {
public:
    void log(const QString& message) override { events << QStringLiteral("log ") + message; }
    void imageLoaded(const QVariantList& result) override {
        QStringList parts;
        for (const QVariant& v : result) parts << v.toString();
        events << QStringLiteral("imageLoaded ") + parts.join(u',');
    }
    QStringList events;
};

// Repeats wait-then-process so that work started by an event delivered in one round is finished
// and delivered in a later one, up to three hops.
void settle() {
    for (int round = 0; round < 3; ++round) {
        svgDrawingPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

TEST(SVGPageTest, ReportsThroughTheBridgeFromTheEventLoop) {
    ensureApp();
    QTemporaryDir dir;
    QString good = writeFile(dir, QStringLiteral("good.svg"), quadrantsSvg(true));
    QString bad = dir.filePath(QStringLiteral("missing.svg"));

    SVGPage page;
    RecordingBridge bridge;
    QStringList signalsSeen;
    // The bridge is attached from the cleared signal, so it is in place before any loadUrl. Both
    // lambdas capture page and bridge by reference, and both objects outlive the connections.
    QObject::connect(&page, &SVGPage::windowObjectCleared, [&] {
        signalsSeen << QStringLiteral("cleared");
        page.external(&bridge);
    });
    QObject::connect(&page, &SVGPage::loadFinished,
                     [&] { signalsSeen << QStringLiteral("finished"); });
    page.load();
    // load() emits nothing synchronously; both signals come only from the event loop.
    EXPECT_TRUE(signalsSeen.isEmpty());
    settle();
    EXPECT_EQ(signalsSeen, (QStringList{QStringLiteral("cleared"), QStringLiteral("finished")}));

    // The expected report below shows 41, so this width is rounded, not truncated, on its way to
    // the bridge.
    page.loadUrl(good, 40.9999999, 20, 0, 0);
    EXPECT_EQ(bridge.events, QStringList{QStringLiteral("log ") + good});  // the rest comes later
    settle();
    // A missing file still reports: a "log error" line, then imageLoaded with only width and
    // height 0 and no natural size.
    page.loadUrl(bad, 0, 0, 0, 0);
    settle();
    EXPECT_EQ(bridge.events,
              (QStringList{
                  QStringLiteral("log ") + good,
                  QStringLiteral("log ok ") + good,
                  QStringLiteral("imageLoaded ") + good + QStringLiteral(",41,20,100,100"),
                  QStringLiteral("log ") + bad,
                  QStringLiteral("log error ") + bad,
                  QStringLiteral("imageLoaded ") + bad + QStringLiteral(",0,0"),
              }));
}

// Of two loads in a row, only the second reports imageLoaded. After close, a load issued before it
// logs but never reports, a load issued after it does nothing, and the bridge is detached.
TEST(SVGPageTest, OnlyTheLatestLoadReportsAndNothingAfterClose) {
    ensureApp();
    QTemporaryDir dir;
    QString first = writeFile(dir, QStringLiteral("first.svg"), quadrantsSvg(true));
    QString second = writeFile(dir, QStringLiteral("second.svg"), quadrantsSvg(false));
    SVGPage page;
    RecordingBridge bridge;
    page.external(&bridge);
    page.loadUrl(first, 0, 0, 0, 0);
    page.loadUrl(second, 0, 0, 0, 0);
    settle();
    // The second file has no viewBox, yet its natural size is still 100 x 100.
    EXPECT_EQ(
        bridge.events.filter(QStringLiteral("imageLoaded")),
        QStringList{QStringLiteral("imageLoaded ") + second + QStringLiteral(",100,100,100,100")});

    bridge.events.clear();
    page.loadUrl(first, 0, 0, 0, 0);
    page.close();
    page.loadUrl(second, 0, 0, 0, 0);
    settle();
    EXPECT_EQ(bridge.events, QStringList{QStringLiteral("log ") + first});
    EXPECT_EQ(page.external(), nullptr);
}

TEST(SVGPageTest, ADrawLimitScalesLargeNaturalSizesDownAndReportsBoth) {
    ensureApp();
    QTemporaryDir dir;
    QString file = writeFile(dir, QStringLiteral("q.svg"), quadrantsSvg(true));  // 100 x 100
    SVGPage page;
    RecordingBridge bridge;
    page.external(&bridge);
    // The limit caps a natural 100 x 100 drawing by the smaller factor, 30/100, giving 30 x 30,
    // while the natural size is still reported as 100 x 100.
    page.drawLimit(QSize(50, 30));
    page.loadUrl(file, 0, 0, 0, 0);  // natural size: limited
    settle();
    // The snapshot follows the viewport size, set here to the drawn 30 x 30 so the probes land
    // inside quadrants.
    page.viewportSize(QSize(30, 30));
    const QImage small = page.snapshot();
    EXPECT_EQ(small.size(), QSize(30, 30));
    // Still the whole drawing: red top-left, blue top-right.
    EXPECT_TRUE(near(pixelAt(small, 5, 5), kRed));
    // x 24 lies in the right half (15 and up) of a 30-pixel-wide image.
    EXPECT_TRUE(near(pixelAt(small, 24, 5), kBlue));
    page.loadUrl(file, 200, 200, 0, 0);  // an explicit size: not limited
    settle();
    page.drawLimit(QSize(500, 500));
    // Although the new limit is larger, the zero request reuses the 200 x 200 from the previous
    // load, as the third expected report shows.
    page.loadUrl(file, 0, 0, 0, 0);  // the earlier size attributes stay
    settle();
    EXPECT_EQ(
        bridge.events.filter(QStringLiteral("imageLoaded")),
        (QStringList{QStringLiteral("imageLoaded ") + file + QStringLiteral(",30,30,100,100"),
                     QStringLiteral("imageLoaded ") + file + QStringLiteral(",200,200,100,100"),
                     QStringLiteral("imageLoaded ") + file + QStringLiteral(",200,200,100,100")}));
}

}  // namespace
