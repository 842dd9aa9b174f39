/*
 * Tests SVGView, which draws an SVG file on the drawing pool and reports each finished job through
 * a callback. The fixture's loadOne makes a fresh view, queues one job and spins the event loop
 * until the callback has captured the result, a snapshot and the frame. drain waits on the pool
 * and then processes events, so nothing is left in flight. The cases cover sizing and offsets,
 * failing sources, path resolution, queueing before the page is ready, reuse of size attributes,
 * closing or deleting mid-load, external references, and caps on large or deeply nested documents.
 */
#include "svg/svgview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <vector>

#include "svg/svgdrawingpool.h"
#include "tests/svg/svgtestsupport.h"

namespace {

class SVGViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir_.isValid());
    }

    // Runs the event loop until done() holds; a guard against hangs, not a
    // measurement.
    template <typename Pred>
    bool spinUntil(Pred done, int guardMs = 60000) {
        QDeadlineTimer deadline(guardMs);
        QTimer tick;  // wakes the loop to look at the guard
        tick.start(50);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // done() is checked once more after the loop, so a result that lands just as the deadline
        // expires still counts.
        return done();
    }

    // Lets every load in flight finish and its report be delivered.
    void drain() {
        svgDrawingPool()->waitForDone();
        // Several rounds of processing let a delivered report that posts further events still be
        // handled.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // Loads one file and returns the completed job and the snapshot taken in
    // its callback.
    struct Outcome {
        SVGViewLoadResult job;
        QImage snapshot;
        // The view's frame at callback time, compared with the size actually drawn.
        QRectF frame;
    };
    Outcome loadOne(const QString& path, QSizeF size = {0, 0}, QPointF offset = {0, 0}) {
        SVGView view;
        std::optional<Outcome> out;
        // The snapshot and frame are read inside the callback, while the view still exists; it is
        // destroyed when this function returns.
        view.loadSVGFile(path, size, offset, [&](const SVGViewLoadResult& job) {
            out = Outcome{job, view.snapshot(), view.frame()};
        });
        EXPECT_TRUE(spinUntil([&] { return out.has_value(); })) << path.toStdString();
        // On timeout the failure is already recorded and an empty Outcome is returned, so the
        // later checks fail instead of crashing.
        return out.value_or(Outcome{});
    }

    QTemporaryDir dir_;
};

// A pixel position and the colour expected there, compared with near's tolerance.
struct Probe {
    int x, y;
    Rgba color;
};

// One drawing request (whether the SVG has a viewBox, the requested size and offset) and the image
// size the view should produce.
struct DrawCase {
    const char* name;
    bool viewBox;
    QSizeF size;
    QPointF offset;
    QSize expected;
    std::vector<Probe> probes;
};

TEST_F(SVGViewTest, DrawsAtNaturalOrRequestedSizeWithOffsetOnTransparentBackground) {
    // Positive x moves the drawing right and positive y moves it up. With offset (10, 20), red
    // spans x 10 to 60 and y 0 to 30, green runs y 30 to 80, and y 85 is clear. With (-30, -40),
    // blue starts at x 20 and everything starts at y 40.
    const DrawCase cases[] = {
        {"natural size",
         true,
         {0, 0},
         {0, 0},
         {100, 100},
         {{10, 10, kRed}, {90, 10, kBlue}, {10, 90, kGreen}, {60, 60, kClear}, {90, 90, kHalfRed}}},
        {"requested size, viewBox",
         true,
         {200, 100},
         {0, 0},
         {200, 100},
         // A 100 x 100 viewBox fitted into 200 x 100: centred, 50 px bands each side.
         {{25, 50, kClear}, {60, 10, kRed}, {140, 10, kBlue}, {60, 90, kGreen}, {175, 50, kClear}}},
        {"requested size, no viewBox: stretched",
         false,
         {200, 100},
         {0, 0},
         {200, 100},
         {{10, 10, kRed},
          {190, 10, kBlue},
          {10, 90, kGreen},
          {120, 60, kClear},
          {190, 90, kHalfRed}}},
        {"fractional request truncates",
         true,
         {50.9, 50.2},
         {0, 0},
         {50, 50},
         {{10, 10, kRed}, {40, 10, kBlue}, {10, 40, kGreen}, {30, 30, kClear}}},
        {"offset right and up, clipped",
         true,
         {0, 0},
         {10, 20},
         {100, 100},
         {{5, 50, kClear}, {15, 10, kRed}, {15, 75, kGreen}, {15, 85, kClear}, {95, 5, kBlue}}},
        {"offset left and down",
         true,
         {0, 0},
         {-30, -40},
         {100, 100},
         {{5, 5, kClear}, {15, 45, kRed}, {95, 45, kClear}, {25, 45, kBlue}, {5, 95, kGreen}}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file; loadOne builds a new view per case, so nothing
        // carries over.
        QString path = writeFile(dir_, QStringLiteral("quad.svg"), quadrantsSvg(c.viewBox));
        Outcome out = loadOne(path, c.size, c.offset);
        EXPECT_EQ(out.job.file, path);
        EXPECT_EQ(out.job.size, QSizeF(c.expected));
        EXPECT_EQ(out.job.offset, c.offset);
        EXPECT_EQ(out.job.naturalSize, QSizeF(100, 100)) << "whatever size it was drawn at";
        // The frame always starts at the origin, so the offset moves the drawing inside the image,
        // not the image itself.
        EXPECT_EQ(out.frame, QRectF(QPointF(0, 0), QSizeF(c.expected)));
        ASSERT_EQ(out.snapshot.size(), c.expected);
        // Because the format is premultiplied, half-transparent red reads as 128 red at alpha 128.
        EXPECT_EQ(out.snapshot.format(), QImage::Format_ARGB32_Premultiplied);
        for (const Probe& p : c.probes) {
            Rgba got = pixelAt(out.snapshot, p.x, p.y);
            EXPECT_TRUE(near(got, p.color)) << "at (" << p.x << ", " << p.y << "): " << got.r << ","
                                            << got.g << "," << got.b << "," << got.a;
        }
    }
}

TEST_F(SVGViewTest, UnloadableSourcesGiveZeroSizeAndEmptySnapshot) {
    QString fifo = dir_.filePath(QStringLiteral("pipe.svg"));
    // With no writer, a blocking open of this FIFO for reading would wait forever; the load is
    // still expected to finish with a zero size.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Every case, including an empty source and a network URL, must still reach the callback with
    // size 0 and a null snapshot.
    const std::pair<const char*, QString> cases[] = {
        {"missing file", dir_.filePath(QStringLiteral("absent.svg"))},
        {"malformed XML", writeFile(dir_, QStringLiteral("bad.svg"),
                                    "<svg xmlns='http://www.w3.org/2000/svg'><rect")},
        {"not SVG", writeFile(dir_, QStringLiteral("text.svg"), "hello, world")},
        {"empty file", writeFile(dir_, QStringLiteral("empty.svg"), "")},
        {"zero-sized SVG",
         writeFile(dir_, QStringLiteral("zero.svg"),
                   "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>")},
        {"a folder", dir_.path()},
        {"a FIFO nobody writes to", fifo},
        {"a device", QStringLiteral("/dev/zero")},
        {"empty source", QString()},
        {"network URL", QStringLiteral("http://127.0.0.1:9/image.svg")},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        Outcome out = loadOne(path, {0, 0});
        // The job reports the source exactly as given, even when it is empty.
        EXPECT_EQ(out.job.file, path);
        EXPECT_EQ(out.job.size, QSizeF(0, 0));
        EXPECT_EQ(out.frame.size(), QSizeF(0, 0));
        EXPECT_TRUE(out.snapshot.isNull());
        EXPECT_EQ(out.snapshot.size(), QSize(0, 0));
    }
}

TEST_F(SVGViewTest, SourcesResolveAsLocalPathsAndFileUrls) {
    // The name holds a space, '#', '%20' and '?', which URL parsing would read as a separator, a
    // fragment, an escape and a query.
    QString path = writeFile(dir_, QStringLiteral("a b#1%20?.svg"), quadrantsSvg(true));
    // Characters that mean something in a URL stay part of the path.
    EXPECT_EQ(loadOne(path).job.size, QSizeF(100, 100));
    // The same file given as a file URL also draws at 100 x 100, so such a URL is decoded to its
    // local path.
    EXPECT_EQ(loadOne(QUrl::fromLocalFile(path).toString()).job.size, QSizeF(100, 100));
    // A relative source resolves against the root folder, as the page's base.
    EXPECT_EQ(loadOne(path.mid(1)).job.size, QSizeF(100, 100));
}

// Two jobs queued before the page is ready wait in jobs() with none pending. Once ready, they run
// one at a time in queue order, and the next job starts only after the previous callback returns.
TEST_F(SVGViewTest, JobsQueuedBeforeThePageLoadsRunInOrderOneAtATime) {
    QString first = writeFile(dir_, QStringLiteral("first.svg"), quadrantsSvg(true));
    QString second = writeFile(dir_, QStringLiteral("second.svg"),
                               "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'/>");
    SVGView view;
    std::vector<std::pair<QString, QSizeF>> done;
    view.loadSVGFile(first, [&](const SVGViewLoadResult& job) {
        // The second job has not started while this callback runs.
        EXPECT_EQ(view.pending(), nullptr);
        ASSERT_EQ(view.jobs().size(), 1);
        EXPECT_EQ(view.jobs().front().file, second);
        // Inside its own callback, frame() already reflects this job's drawing.
        EXPECT_EQ(view.frame().size(), QSizeF(100, 100));
        done.emplace_back(job.file, job.size);
    });
    view.loadSVGFile(second, [&](const SVGViewLoadResult& job) {
        EXPECT_EQ(view.frame().size(), QSizeF(30, 20));
        EXPECT_EQ(view.snapshot().size(), QSize(30, 20));
        done.emplace_back(job.file, job.size);
    });
    // Nothing runs inside loadSVGFile: the page is still loading.
    EXPECT_FALSE(view.isReady());
    EXPECT_EQ(view.pending(), nullptr);
    EXPECT_EQ(view.jobs().size(), 2);
    // The frame is expected to be 100 x 100 before any job has run.
    EXPECT_EQ(view.frame(), QRectF(0, 0, 100, 100));

    ASSERT_TRUE(spinUntil([&] { return done.size() == 2; }));
    EXPECT_TRUE(view.isReady());
    EXPECT_EQ(done[0], std::make_pair(first, QSizeF(100, 100)));
    EXPECT_EQ(done[1], std::make_pair(second, QSizeF(30, 20)));
    EXPECT_TRUE(view.jobs().isEmpty());
    EXPECT_EQ(view.pending(), nullptr);
}

TEST_F(SVGViewTest, SizeAttributesStayOnTheReusedImageElement) {
    QString path = writeFile(dir_, QStringLiteral("quad.svg"), quadrantsSvg(true));
    SVGView view;
    std::vector<QSizeF> sizes;
    auto record = [&](const SVGViewLoadResult& job) { sizes.push_back(job.size); };
    view.loadSVGFile(path, {0, 0}, {0, 0}, record);      // natural
    view.loadSVGFile(path, {200, 120}, {0, 0}, record);  // sets the attributes
    view.loadSVGFile(path, {0, 0}, {0, 0}, record);      // keeps them
    view.loadSVGFile(path, {300, 0}, {0, 0}, record);    // one side only: not applied
    view.loadSVGFile(path, {-5, -5}, {0, 0}, record);    // negative: not applied
    // The last three requests (zero, one-sided, negative) report 200 x 120 because the reused
    // element keeps the attributes set by the second job; only a request with both sides positive
    // replaces them.
    ASSERT_TRUE(spinUntil([&] { return sizes.size() == 5; }));
    EXPECT_EQ(sizes,
              (std::vector<QSizeF>{{100, 100}, {200, 120}, {200, 120}, {200, 120}, {200, 120}}));
    EXPECT_EQ(view.snapshot().size(), QSize(200, 120));
}

TEST_F(SVGViewTest, CloseDropsQueuedJobsAndIsIdempotent) {
    QString path = writeFile(dir_, QStringLiteral("quad.svg"), quadrantsSvg(true));
    // calls must stay 0 across all three blocks. Neither close, a repeated close, a load after
    // close nor destruction may run a callback.
    int calls = 0;
    {
        // Closed before the page loads: nothing ever runs.
        SVGView view;
        view.loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
        view.close();
        view.close();
        EXPECT_TRUE(view.isClosed());
        EXPECT_FALSE(view.isReady());
        EXPECT_TRUE(view.jobs().isEmpty());
        drain();
        // A closed view never becomes ready, even once the pool has drained.
        EXPECT_FALSE(view.isReady());
        // A load after close is accepted but ignored: no callback, and the snapshot stays null.
        view.loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
        drain();
        EXPECT_TRUE(view.snapshot().isNull());
    }
    {
        // Closed while a job is pending and another queued.
        SVGView view;
        // Waiting for readiness first makes the next job start at once and become pending, while
        // the job after it waits in the queue.
        ASSERT_TRUE(spinUntil([&] { return view.isReady(); }));
        view.loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
        view.loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
        ASSERT_NE(view.pending(), nullptr);
        view.close();
        EXPECT_EQ(view.pending(), nullptr);
        EXPECT_TRUE(view.jobs().isEmpty());
        drain();
    }
    {
        // Destroyed with a load in flight.
        auto* view = new SVGView;
        ASSERT_TRUE(spinUntil([&] { return view->isReady(); }));
        view->loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
        // Deleting the view while its job is in flight must keep drain from delivering that job's
        // result to the callback.
        delete view;
        drain();
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(SVGViewTest, CallbackMayCloseOrDeleteTheView) {
    QString path = writeFile(dir_, QStringLiteral("quad.svg"), quadrantsSvg(true));
    int calls = 0;
    QImage taken;
    auto* view = new SVGView;
    // This callback closes and deletes its own view. The second job, queued behind it, must never
    // run, and the snapshot taken first is the full 100 x 100 drawing.
    view->loadSVGFile(path, [&](const SVGViewLoadResult&) {
        ++calls;
        taken = view->snapshot();
        view->close();
        delete view;
    });
    view->loadSVGFile(path, [&](const SVGViewLoadResult&) { ++calls; });
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(taken.size(), QSize(100, 100));
}

// Every external reference (remote, relative, file URL or absolute path) is drawn as if missing,
// so blue shows in each 10-pixel column. The local server only detects whether a connection was
// attempted.
TEST_F(SVGViewTest, ExternalReferencesAreNeverFetched) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    // A 4 x 4 red PNG beside the SVG, referenced relatively and absolutely.
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QString pngPath = dir_.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(pngPath));
    QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
        " xmlns:xi='http://www.w3.org/2001/XInclude' width='60' height='20'>"
        "<style>@import url('" +
        url +
        "/style.css');</style>"
        "<rect width='60' height='20' fill='#0000ff'/>"
        "<image xlink:href='" +
        url +
        "/a.png' x='0' width='10' height='20'/>"
        "<image xlink:href='red.png' x='10' width='10' height='20'/>"
        "<image href='" +
        QUrl::fromLocalFile(pngPath).toEncoded() +
        "' x='20' width='10' height='20'/>"
        "<image href='" +
        pngPath.toUtf8() +
        "' x='30' width='10' height='20'/>"
        "<use xlink:href='" +
        url +
        "/b.svg#r'/>"
        "<rect x='40' width='10' height='20' fill='url(" +
        url +
        "/c.svg#p) #0000ff'/>"
        "<text><xi:include href='" +
        url +
        "/d.txt' parse='text'/></text>"
        "</svg>";
    QString path = writeFile(dir_, QStringLiteral("refs.svg"), svg);
    Outcome out = loadOne(path);
    ASSERT_EQ(out.job.size, QSizeF(60, 20));
    // x 5 to 55 probe one point in each of the six 10-pixel columns that the images and the URL
    // fill would cover.
    for (int x : {5, 15, 25, 35, 45, 55})
        EXPECT_TRUE(near(pixelAt(out.snapshot, x, 10), kBlue)) << "x " << x;
    // A connection made during the load would already be pending, so a short wait is enough to
    // detect it.
    EXPECT_FALSE(server.waitForNewConnection(200));
}

// `hops` groups of `levels` nested groups, each innermost group using the
// previous one; each level carries the given attributes.
QByteArray nestedThroughReferences(int hops, int levels, const QByteArray& attributes) {
    // Each level opens a group carrying the attributes, so levels copies of open nest inside one
    // another.
    QByteArray open = "<g " + attributes + ">";
    QByteArray defs =
        "<defs><mask id='m'><rect width='10' height='10' fill='white'/></mask>"
        "<clipPath id='cp'><rect width='8' height='8'/></clipPath>";
    // For hops 2 and levels 3: c0 wraps the red 5 x 5 rect in three groups, c1 wraps a use of c0
    // in three groups, and the root uses c1.
    for (int i = 0; i < hops; ++i) {
        QByteArray inner = i == 0 ? "<rect width='5' height='5' fill='#ff0000'/>"
                                  : "<use href='#c" + QByteArray::number(i - 1) + "'/>";
        defs += "<g id='c" + QByteArray::number(i) + "'>" + open.repeated(levels) + inner +
                QByteArray("</g>").repeated(levels) + "</g>";
    }
    // The root uses only the last group, so every hop is reached through a reference.
    return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + defs +
           "</defs><use href='#c" + QByteArray::number(hops - 1) + "'/></svg>";
}

TEST_F(SVGViewTest, DeepButBoundedNestingDraws) {
    // About 385 levels with a mask and a clip each: within the nesting cap,
    // and within the drawing threads' stack.
    Outcome out =
        loadOne(writeFile(dir_, QStringLiteral("deep.svg"),
                          nestedThroughReferences(2, 190, "mask='url(#m)' clip-path='url(#cp)'")));
    ASSERT_EQ(out.job.size, QSizeF(10, 10));
    // The mask is 10 x 10 and the clip 8 x 8, but only the 5 x 5 rect is filled, so (2, 2) is red
    // and (7, 7) stays clear.
    EXPECT_TRUE(near(pixelAt(out.snapshot, 2, 2), kRed));
    EXPECT_TRUE(near(pixelAt(out.snapshot, 7, 7), kClear));
}

// Each document must be refused with size 0 and a null snapshot, instead of being expanded or
// recursed into.
TEST_F(SVGViewTest, HostileDocumentsFailCleanly) {
    // An entity bomb: ten levels of ten references, 10^10 characters.
    QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a0 'laugh'>";
    // Each pass defines entity i as ten references to entity i-1, starting from the single word in
    // a0.
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY a" + QByteArray::number(i) + " '";
        for (int k = 0; k < 10; ++k) laughs += "&a" + QByteArray::number(i - 1) + ";";
        laughs += "'>";
    }
    laughs +=
        "]><svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>&a10;</text></svg>";
    // A million nested groups.
    QByteArray nested = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    // A million "<g>" and "</g>" pairs make about 7 MB of markup.
    nested += QByteArray("<g>").repeated(1000000) + "<rect width='5' height='5'/>" +
              QByteArray("</g>").repeated(1000000) + "</svg>";
    const std::pair<const char*, QByteArray> cases[] = {
        {"billion laughs", laughs},
        {"deep nesting", nested},
        // 200 levels, used by 200 levels, used by 200 levels: librsvg would
        // recurse 600 deep and overflow its stack.
        {"nesting deepened through references", nestedThroughReferences(3, 200, "")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Outcome out = loadOne(writeFile(dir_, QStringLiteral("hostile.svg"), bytes));
        // Refusal looks the same as any other failed load.
        EXPECT_EQ(out.job.size, QSizeF(0, 0));
        EXPECT_TRUE(out.snapshot.isNull());
    }
}

TEST_F(SVGViewTest, OversizedRequestsAreScaledDownToTheCaps) {
    QString path = writeFile(dir_, QStringLiteral("quad.svg"), quadrantsSvg(true));
    // 100000 x 50000 would need 20 GB; it is drawn within 32 Mpx instead.
    Outcome out = loadOne(path, {100000, 50000});
    ASSERT_FALSE(out.snapshot.isNull());
    QSize got = out.snapshot.size();
    // Width alone would allow 16384 x 8192, which is 128 Mpx. The 32 Mpx area cap binds instead: w
    // * w / 2 <= 33554432 gives 8192 x 4096.
    EXPECT_LE(got.width(), 16384);
    EXPECT_LE(qint64(got.width()) * got.height(), 32LL * 1024 * 1024);
    // The requested 2:1 aspect ratio is kept to within 1%.
    EXPECT_NEAR(double(got.width()) / got.height(), 2.0, 0.01);
    // The reported size is the size actually drawn, not the size requested.
    EXPECT_EQ(out.job.size, QSizeF(got));
}

}  // namespace
