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

#include "bench/common/window_steps.h"
#include "engine/host/orra_view.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/info_panel.h"
#include "viewer/mura_window.h"

namespace {

using benchsupport::median;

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

// One pass through the folder with the panel shown or not.
benchsupport::StepRound pass(AppDelegate& delegate, const std::string& first, bool panel) {
    return benchsupport::stepThrough(
        delegate, first, "panel-bench",
        [panel](MuraWindow* w) {
            if (panel && !w->infoPanel()->isVisible()) w->toggleInfoPanel();
        },
        [panel](MuraWindow* w) { return !panel || w->infoPanel()->shownFile() == w->nodes()->currentFile(); });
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
        off.push_back(pass(delegate, first, false).stepMs);
        const benchsupport::StepRound p = pass(delegate, first, true);
        on.push_back(p.stepMs);
        onPanel.push_back(p.followMs);
    }
    const double offMs = median(off), onMs = median(on);
    std::printf("%d photos, %d rounds (medians, ms per step until the image shows): panel off %.1f, "
                "panel on %.1f, ratio %.2f; after the last step the panel shows its file within %.1f ms\n",
                count, rounds, offMs, onMs, onMs / offMs, median(onPanel));
    return 0;
}
