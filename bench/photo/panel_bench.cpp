// panel-bench: stepping through a folder of photos in a viewer window with the
// information panel hidden (the reference) and shown.
//
//   panel-bench <dir> [count rounds]
//
// Writes count (default 60) 2000x1500 JPEGs with EXIF into <dir>, opens the
// first in a 1280x800 window and steps to the last, each step as soon as the
// new current image is attached; with the panel shown, it then times how long
// the panel takes to show the last file's fields. Rounds alternate
// between the two conditions; each opens the folder afresh. Prints ms per step
// and the ratio.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <vector>

#include "engine/host/orra_view.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/info_panel.h"
#include "viewer/mura_window.h"

namespace {

bool writePhoto(const QString& path, int i) {
    QImage img(2000, 1500, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 2000, 1500);
    g.setColorAt(0, QColor::fromHsv(i * 37 % 360, 120, 220));
    g.setColorAt(1, QColor::fromHsv(i * 53 % 360, 200, 60));
    p.fillRect(img.rect(), g);
    p.end();
    if (!img.save(path, "JPEG", 88)) return false;
    auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    file->readMetadata();
    file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
    file->exifData()["Exif.Image.Make"] = std::string("Bench");
    file->exifData()["Exif.Image.Model"] = std::string("Camera 1");
    file->exifData()["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    file->writeMetadata();
    return true;
}

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Pass {
    double imageMs = 0;  // per step: until the new current image is attached
    double panelMs = 0;  // after the last step: until the panel shows its file
};

// One pass through the folder.
Pass pass(AppDelegate& delegate, const std::string& first, bool panel) {
    MuraWindow* w = delegate.openWindowWithFile(first, true);
    w->resize(1280, 800);
    w->show();
    NodeManager* nodes = w->nodes();
    const auto imageShown = [nodes] {
        mosa::ViewNode* node = nodes->nodeOfFile(nodes->currentFile());
        return node && node->originWidth() > 0;
    };
    const auto panelShown = [w, nodes, panel] {
        return !panel || w->infoPanel()->shownFile() == nodes->currentFile();
    };
    if (panel && !w->infoPanel()->isVisible()) w->toggleInfoPanel();
    waitUntil([&] { return imageShown() && panelShown(); });
    QElapsedTimer t;
    qint64 imageNs = 0, panelNs = 0;
    const int steps = nodes->count() - 1;
    // Steps follow each other as soon as each image shows; the panel follows
    // as it can (only the latest file is read), so it never paces the steps.
    t.start();
    for (int i = 0; i < steps; ++i) {
        w->nextSlide();
        if (!waitUntil(imageShown)) std::fprintf(stderr, "panel-bench: a step never showed\n");
    }
    imageNs = t.nsecsElapsed();
    t.start();
    if (!waitUntil(panelShown)) std::fprintf(stderr, "panel-bench: the panel never followed\n");
    panelNs = t.nsecsElapsed();
    w->close();
    QApplication::processEvents();
    return {imageNs / 1e6 / steps, panelNs / 1e6};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: panel-bench <dir> [count rounds]\n");
        return 2;
    }
    const int count = argc > 2 ? std::max(2, std::atoi(argv[2])) : 60;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Windows share one GL context, as mura's own start sets them up.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orra::OrraView::installDefaultFormat();
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    Exiv2::XmpParser::initialize();
    for (int i = 0; i < count; ++i) {
        const QString path = dir + QString::asprintf("/photo%03d.jpg", i);
        if (!QFile::exists(path) && !writePhoto(path, i)) return 1;
    }
    const std::string first = QFile::encodeName(dir + "/photo000.jpg").toStdString();
    AppDelegate delegate;
    pass(delegate, first, false);  // warm-up: page cache, plugins, the kit
    std::vector<double> off, on, onPanel;
    for (int r = 0; r < rounds; ++r) {
        off.push_back(pass(delegate, first, false).imageMs);
        const Pass p = pass(delegate, first, true);
        on.push_back(p.imageMs);
        onPanel.push_back(p.panelMs);
    }
    const double offMs = median(off), onMs = median(on);
    std::printf("%d photos, %d rounds (medians, ms per step until the image shows): panel off %.1f, "
                "panel on %.1f, ratio %.2f; after the last step the panel shows its file within %.1f ms\n",
                count, rounds, offMs, onMs, onMs / offMs, median(onPanel));
    return 0;
}
