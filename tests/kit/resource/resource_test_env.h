#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include "kit/resource/iresource_mananger.h"
#include "tests/support/patience.h"

// Every resource test runs with $XDG_CACHE_HOME in a fresh temporary folder
// and a fresh shared manager, so nothing touches the user's cache.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cacheDir.isValid());
        qputenv("XDG_CACHE_HOME", cacheDir.path().toUtf8());
        IResourceMananger::setSharedManager(std::make_unique<IResourceMananger>());
        manager = IResourceMananger::sharedMananger();
        QObject::connect(manager->network(), &QNetworkAccessManager::finished, manager->network(),
                         [this] { ++finishedReplies; });
    }
    void TearDown() override { IResourceMananger::setSharedManager(nullptr); }

    static QByteArray png(QSize size, QColor color) {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(color);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    }

    // Waits until n replies have finished. The manager handles a reply within
    // its finished signal, so afterwards only callbacks it queued remain: they
    // are delivered here, and what has not arrived by then never will.
    bool waitForReplies(int n) {
        const bool done =
            QTest::qWaitFor([&] { return finishedReplies >= n; }, testsupport::kPatienceMs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return done;
    }

    QTemporaryDir cacheDir;
    IResourceMananger* manager = nullptr;
    int finishedReplies = 0;
};
