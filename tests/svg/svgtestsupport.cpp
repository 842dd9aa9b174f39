/*
 * Helpers shared by the SVG tests: one process-wide application, writing fixture files, reading
 * and comparing raw pixels, and the quadrant drawing the tests probe.
 */
#include "tests/svg/svgtestsupport.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdlib>

void ensureApp() {
    static int argc = 1;
    static char name[] = "svg_test";
    static char* argv[] = {name, nullptr};
    // The function-local static creates the application on the first call only and keeps it for
    // the whole process. argc and argv are static because the application keeps references to
    // them.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    QFile file(path);
    // A failed open is silent. The path is returned either way, so the caller notices the failure
    // only when loading it.
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

Rgba pixelAt(const QImage& image, int x, int y) {
    // Assumes four bytes per pixel. In memory they sit as B, G, R, A on little-endian, hence the
    // reversed indices below.
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[2], p[1], p[0], p[3]};
}

bool near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

QByteArray quadrantsSvg(bool withViewBox) {
    QByteArray svg = withViewBox
                         ? "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' "
                           "viewBox='0 0 100 100'>"
                         : "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";
    svg +=
        "<rect x='0' y='0' width='50' height='50' fill='#ff0000'/>"
        "<rect x='50' y='0' width='50' height='50' fill='#0000ff'/>"
        "<rect x='0' y='50' width='50' height='50' fill='#008000'/>"
        "<rect x='75' y='75' width='25' height='25' fill='#ff0000' fill-opacity='0.5'/>"
        "</svg>";
    return svg;
}
