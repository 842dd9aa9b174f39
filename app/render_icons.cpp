// mura-render-icons: draws every SVG icon of a folder as a PNG pair for 1x and 2x
// screens, through the same SVG rasterizer the viewer uses.
//
//   mura-render-icons <svg-folder> <png-folder> [size]
//
// name.svg becomes name.png (size x size, default 18) and name@2x.png (twice that).
#include <QDir>
#include <QImage>
#include <cstdio>

#include "svg/svgdocument.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mura-render-icons <svg-folder> <png-folder> [size]\n");
        return 2;
    }
    const QDir in(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const int size = argc > 3 ? std::atoi(argv[3]) : 18;
    if (size <= 0) {
        std::fprintf(stderr, "mura-render-icons: bad size %s\n", argv[3]);
        return 2;
    }
    const QStringList names = in.entryList({"*.svg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "mura-render-icons: no SVG files in %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    for (const QString& name : names) {
        const std::unique_ptr<SVGDocument> doc = SVGDocument::createFromFile(in.filePath(name));
        const QString base = name.chopped(4);
        for (int scale : {1, 2}) {
            const QString target = out.filePath(base + (scale == 1 ? ".png" : "@2x.png"));
            const QImage image = doc ? doc->render(QSize(size * scale, size * scale)) : QImage();
            if (image.isNull() || !image.save(target, "PNG")) {
                std::fprintf(stderr, "mura-render-icons: cannot draw %s as %s\n", qPrintable(name),
                             qPrintable(target));
                ++failed;
            }
        }
    }
    return failed ? 1 : 0;
}
