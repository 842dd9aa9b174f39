#include "viewer/about_window.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

#include "prefs/app_id.h"
#include "prefs/resources.h"
#include "svg/svgdocument.h"
#include "ui_AboutWindow.h"

namespace {

// The build's version (CMake's project version); the build number is the same.
constexpr const char* kVersion = MURA_VERSION;
constexpr const char* kCopyright = "Copyright © 2026 the Mura developers.";
constexpr const char* kLicence =
    "Released under the GNU General Public License, version 3 or later.";
constexpr const char* kHomePage = "https://github.com/mura-viewer/mura";

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui_(new Ui::AboutWindow) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);  // the delegate keeps it for the next time
    const QPixmap icon = applicationIcon(96, devicePixelRatioF());
    if (!icon.isNull()) ui_->icon->setPixmap(icon);
    ui_->text1->setText(applicationName());
    ui_->text2->setText(versionText());
    ui_->link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kHomePage)));
    adjustSize();
    setFixedSize(size());
}

AboutWindow::~AboutWindow() = default;

QString AboutWindow::applicationName() { return QStringLiteral("Mura"); }

QString AboutWindow::versionText() {
    return tr("Version %1 (%2)\n\n%3\n%4")
        .arg(QString::fromLatin1(kVersion), QString::fromLatin1(kVersion),
             QString::fromUtf8(kCopyright), tr(kLicence));
}

QPixmap AboutWindow::applicationIcon(int size, qreal dpr) {
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon().pixmap(QSize(size, size), dpr);
    // The scalable icon of the hicolor theme beside the resources.
    const std::string root = Resources::iconsRoot();
    if (root.empty()) return QPixmap();
    const QString path =
        QString::fromStdString(root) + "/hicolor/scalable/apps/" + kMuraAppId + ".svg";
    const std::unique_ptr<SVGDocument> doc = SVGDocument::createFromFile(path);
    if (!doc) return QPixmap();
    const int pixels = qRound(size * dpr);
    QPixmap pixmap = QPixmap::fromImage(doc->render(QSize(pixels, pixels)));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void AboutWindow::showWindow() {
    show();
    raise();
    activateWindow();
}

void AboutWindow::cancelOperation() { close(); }

void AboutWindow::keyPressEvent(QKeyEvent* e) {
    // Escape closes the window; keys typed in other windows never arrive here.
    // Every other key is ignored.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) cancelOperation();
    e->accept();
}
