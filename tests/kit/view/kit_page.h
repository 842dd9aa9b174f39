#pragma once

// A kit document shown in a real top-level host window, for tests that draw
// or drive the pointer.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <memory>

#include "kit/loader/iview_loader.h"
#include "kit/view/iview.h"

struct KitPage {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    IView* root = nullptr;

    KitPage(const QString& html, int w, int h) {
        host->resize(w, h);
        root = IViewLoader::viewFromXml(html, QString(MURA_SOURCE_DIR) + "/tests/kit/view")
                   .release();  // the host owns it
        root->QWidget::setParent(host.get());
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        // Start with the pointer in a corner, away from the views under test.
        QTest::mouseMove(host.get(), QPoint(w - 1, h - 1));
        settle();
    }

    // Lets queued layout and paint requests run.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(5);
        }
    }

    IView* byId(const char* id) const { return root->getViewById(id); }

    // The host as drawn now.
    QImage shot() const { return host->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Pixel at a point given in a view's own coordinates.
    QColor pixel(QWidget* v, int x, int y) const {
        return shot().pixelColor(v->mapTo(host.get(), QPoint(x, y)));
    }
};

inline bool near(const QColor& a, const QColor& b, int tol = 40) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}
