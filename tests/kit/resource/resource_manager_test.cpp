/*
 * Tests for IResourceMananger loading images and stylesheets from data URIs, local files, the
 * resource folder and HTTP. Network cases run against a TestHttpServer on the test's own event
 * loop. They then wait on the fixture's count of finished replies, which gives callbacks that must
 * never come time to show up. A Qt environment is registered once for the whole test binary.
 */
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/style/istyle.h"
#include "kit/view/iview.h"
#include "resource_test_env.h"
#include "test_http_server.h"
#include "tests/kit/support/qt_environment.h"
#include "tests/support/patience.h"

namespace {

using kittest::QtEnvironment;
// Registering at namespace scope makes gtest set the environment up before the first test.
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A port on which nothing listens.
quint16 closedPort() {
    // Listening on port 0 lets the system pick a free port. Closing it at once leaves nothing
    // listening there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders first, so nested paths such as images/toolbar-18 can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE returns only from this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using ResourceImages = ResourceTest;

// Local sources call back during the call itself, with the same image that is returned. A broken
// data URI calls back once with a null image, while empty or missing paths never call back.
TEST_F(ResourceImages, LocalSourcesCallBackAtOnce) {
    QTemporaryDir res;
    writeFile(res.filePath("images/toolbar-18/play.png"), png({5, 4}, Qt::green));
    // Points relative sources at the temporary resources folder; the path is cleared at the end of
    // the test.
    IPlexUtil::resourcePath(res.path());

    struct Case {
        QString src;
        int calls;   // callbacks during the call
        QSize size;  // of the returned image, and of the one delivered
    };
    const QString goodUri =
        "data:image/png;base64," + QString::fromLatin1(png({2, 3}, Qt::red).toBase64());
    const Case cases[] = {
        {goodUri, 1, {2, 3}},
        {"data:image/png;base64,iVBOR%%w0KG", 1, {}},  // broken: called once with none
        {"", 0, {}},
        {"images/toolbar-18/play.png", 1, {5, 4}},  // relative to the resources
        {res.filePath("images/toolbar-18/play.png"), 1, {5, 4}},
        {res.filePath("missing.png"), 0, {}},
        {"missing.png", 0, {}},
    };
    for (const Case& c : cases) {
        int calls = 0;
        QSize delivered;
        const QImage img = manager->loadImageSrc(c.src, [&](const QImage& i) {
            ++calls;
            delivered = i.size();
        });
        EXPECT_EQ(calls, c.calls) << c.src.left(40).toStdString();
        // A source that fails to load must give a 0 by 0 image, the size of a null QImage.
        EXPECT_EQ(img.size(), c.size.isValid() ? c.size : QSize(0, 0))
            << c.src.left(40).toStdString();
        if (calls) {
            EXPECT_EQ(delivered, img.size());
        }
    }
    // A null callback is fine.
    EXPECT_EQ(manager->loadImageSrc(goodUri, nullptr).size(), QSize(2, 3));
    // Clears the resource path so later tests do not resolve against a folder that is removed when
    // res goes out of scope.
    IPlexUtil::resourcePath(QString());
}

// HTTP images come back null at once and arrive later. Bad bodies, server errors, missing routes
// and refused connections must never call back.
TEST_F(ResourceImages, HttpImageArrivesLaterAndFailuresStaySilent) {
    TestHttpServer server;
    server.route("/img.png", {200, "image/png", png({7, 3}, Qt::blue)});
    server.route("/junk.png", {200, "image/png", "not an image"});
    server.route("/error.png", {500, "image/png", png({7, 3}, Qt::blue)});

    QList<QImage> got;
    auto collect = [&got](const QImage& i) { got.append(i); };
    EXPECT_TRUE(manager->loadImageSrc(server.url("/img.png"), collect).isNull());
    EXPECT_TRUE(got.isEmpty());  // never synchronously
    // qWaitFor spins the event loop until the first image arrives or kPatienceMs passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, testsupport::kPatienceMs));
    EXPECT_EQ(got[0].size(), QSize(7, 3));
    EXPECT_EQ(QColor(got[0].pixel(0, 0)), QColor(Qt::blue));

    got.clear();
    for (const char* path : {"/junk.png", "/error.png", "/nothing.png"})
        manager->loadImageSrc(server.url(path), collect);
    // A closed port gives a connection failure rather than an HTTP error.
    manager->loadImageSrc(QStringLiteral("http://127.0.0.1:%1/x.png").arg(closedPort()), collect);
    // The first image's reply finished before these four.
    ASSERT_TRUE(waitForReplies(1 + 4));
    EXPECT_TRUE(got.isEmpty());
}

// Three views ask for the same image. One keeps its style, one leaves the hover state the image
// was requested in, and one is deleted; only the first may receive the image.
TEST_F(ResourceImages, HttpBackgroundLandsOnlyInTheStateItWasRequestedFor) {
    TestHttpServer server;
    server.route("/bg.png", {200, "image/png", png({6, 6}, Qt::yellow)});

    IView kept;
    kept.style()->set("background: url(" + server.url("/bg.png") + ")");

    IView left;
    left.setState(IViewStateHover);
    left.style()->set("background: url(" + server.url("/bg.png") + ") #fff");
    left.delState(IViewStateHover);  // the pointer leaves before the image arrives

    auto* gone = new IView;
    gone->style()->set("background: url(" + server.url("/bg.png") + ")");
    delete gone;  // the view dies before its image arrives

    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept.style()->backgroundImage().isNull(); },
                                testsupport::kPatienceMs));
    EXPECT_EQ(kept.style()->backgroundImage().size(), QSize(6, 6));
    // The colour from the same declaration still reads white; only the late image is withheld.
    ASSERT_TRUE(waitForReplies(3));
    EXPECT_TRUE(left.style()->backgroundImage().isNull());
    EXPECT_EQ(left.style()->backgroundColor(), QColor(Qt::white));
}

using ResourceCss = ResourceTest;

// While the CSS cache is on, repeated loads of one path must return the same sheet object; with it
// off, each load returns a new one.
TEST_F(ResourceCss, FileSheetsAreCachedByPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath("css/main.css");
    writeFile(path, "/* c */ .a { background: url(img/x.png); } b { color: #fff }");

    auto sheet = manager->loadCss(path);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rules().size(), 2u);
    // The rule's base URL is the folder holding the CSS file, so url(img/x.png) resolves beside
    // it.
    EXPECT_EQ(sheet->rules()[1]->declBlock().baseUrl(), dir.filePath("css"));
    EXPECT_EQ(manager->loadCss(path), sheet);  // the same object while caching

    manager->enableCssCache(false);
    auto fresh = manager->loadCss(path);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, sheet);
    // With the cache off, every load parses the file again, so two loads differ.
    EXPECT_NE(manager->loadCss(path), fresh);

    // A cached sheet evicted by the memory cache stays valid for its holders.
    manager->enableCssCache(true);
    manager->cache().clear();
    EXPECT_EQ(sheet->rules().size(), 2u);
    // Once the sheet has been evicted, the next load must parse a new one.
    EXPECT_NE(manager->loadCss(path), sheet);
}

TEST_F(ResourceCss, UnreadableSheetsGiveNone) {
    QTemporaryDir dir;
    // Fifteen bytes: the valid rule followed by two bytes that are not valid UTF-8.
    writeFile(dir.filePath("bad.css"), QByteArray("a{color:#fff}\xff\xfe", 15));
    writeFile(dir.filePath("empty.css"), "");
    EXPECT_EQ(manager->loadCss(dir.filePath("missing.css")), nullptr);
    EXPECT_EQ(manager->loadCss(dir.path()), nullptr);               // a folder
    EXPECT_EQ(manager->loadCss(dir.filePath("bad.css")), nullptr);  // not UTF-8
    EXPECT_EQ(manager->loadCss(""), nullptr);
    // An empty file is not an error; it yields a sheet with no rules.
    auto empty = manager->loadCss(dir.filePath("empty.css"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->rules().empty());
}

// HTTP sheets are returned by loadCss itself, with no callback. The server's request count shows
// whether the cache served a repeat load.
TEST_F(ResourceCss, HttpSheetsLoadSynchronously) {
    TestHttpServer server;
    server.route("/css/site.css", {200, "text/css", "#play:hover { background: url(/i/p.png) }"});
    server.route("/css/latin1.css", {200, "text/css", "a{content:'\xe9'}"});
    server.route("/css/slow.css", {200, "text/css", "", true});

    auto sheet = manager->loadCss(server.url("/css/site.css"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rules().size(), 1u);
    EXPECT_EQ(sheet->rules()[0]->weight(), 2001000);
    const QString base = sheet->rules()[0]->declBlock().baseUrl();
    // The base URL of an HTTP sheet is its folder with a trailing slash, and a root-relative url
    // such as /i/p.png resolves against the host.
    EXPECT_EQ(base, server.url("/css/"));
    EXPECT_EQ(IPlexUtil::buildPath(base, "/i/p.png"), server.url("/i/p.png"));
    EXPECT_EQ(manager->loadCss(server.url("/css/site.css")), sheet);
    EXPECT_EQ(server.served(), 1);  // the second call came from the cache

    EXPECT_EQ(manager->loadCss(server.url("/css/none.css")), nullptr);    // 404
    EXPECT_EQ(manager->loadCss(server.url("/css/latin1.css")), nullptr);  // not UTF-8
    EXPECT_EQ(manager->loadCss(QStringLiteral("http://127.0.0.1:%1/a.css").arg(closedPort())),
              nullptr);

    // Shortens the transfer timeout so that the stalled route fails within the test.
    manager->transferTimeoutMs(300);
    EXPECT_EQ(manager->loadCss(server.url("/css/slow.css")), nullptr);  // gives up, no hang
}

}  // namespace
