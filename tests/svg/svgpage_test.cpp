#include "svg/svgdrawingpool.h"
#include "svg/svgpage.h"
#include "svg/svgpagebridge.h"

#include "tests/svg/svgtestsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// Records what the page reports, in order.
class RecordingBridge : public SVGPageBridge {
public:
    void log(const QString& message) override { events << QStringLiteral("log ") + message; }
    void imageLoaded(const QVariantList& result) override {
        QStringList parts;
        for (const QVariant& v : result)
            parts << v.toString();
        events << QStringLiteral("imageLoaded ") + parts.join(u',');
    }
    QStringList events;
};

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
    QObject::connect(&page, &SVGPage::windowObjectCleared, [&] {
        signalsSeen << QStringLiteral("cleared");
        page.external(&bridge);
    });
    QObject::connect(&page, &SVGPage::loadFinished, [&] { signalsSeen << QStringLiteral("finished"); });
    page.load();
    EXPECT_TRUE(signalsSeen.isEmpty());
    settle();
    EXPECT_EQ(signalsSeen, (QStringList{QStringLiteral("cleared"), QStringLiteral("finished")}));

    page.loadUrl(good, 40.9999999, 20, 0, 0);
    EXPECT_EQ(bridge.events, QStringList{QStringLiteral("log ") + good});  // the rest comes later
    settle();
    page.loadUrl(bad, 0, 0, 0, 0);
    settle();
    EXPECT_EQ(bridge.events, (QStringList{
                                 QStringLiteral("log ") + good,
                                 QStringLiteral("log ok ") + good,
                                 QStringLiteral("imageLoaded ") + good + QStringLiteral(",41,20"),
                                 QStringLiteral("log ") + bad,
                                 QStringLiteral("log error ") + bad,
                                 QStringLiteral("imageLoaded ") + bad + QStringLiteral(",0,0"),
                             }));
}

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
    EXPECT_EQ(bridge.events.filter(QStringLiteral("imageLoaded")),
              QStringList{QStringLiteral("imageLoaded ") + second + QStringLiteral(",100,100")});

    bridge.events.clear();
    page.loadUrl(first, 0, 0, 0, 0);
    page.close();
    page.loadUrl(second, 0, 0, 0, 0);
    settle();
    EXPECT_EQ(bridge.events, QStringList{QStringLiteral("log ") + first});
    EXPECT_EQ(page.external(), nullptr);
}

}  // namespace
