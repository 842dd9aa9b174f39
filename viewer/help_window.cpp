/*
 * Builds the help dialog: a text browser holding the page from helpHtml(), above a Close button.
 * helpHtml() concatenates translatable HTML sections. Into them it fills the drawing line from
 * drawingText() and the user's configuration directory from userConfigHome(), and both values are
 * HTML-escaped before they enter the markup. drawingText() reports the applied backend choice when
 * there is one, and otherwise names the preferred backend.
 */
#include "viewer/help_window.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "engine/probe/renderer_choice.h"
#include "prefs/config_home.h"

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Mura Help"));
    // With external links off, a clicked link is not handed to the desktop's handler.
    auto* text = new QTextBrowser(this);
    text->setOpenExternalLinks(false);
    text->setHtml(helpHtml());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected(), so that signal is the one that closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // A starting size in pixels; the layout lets the user resize the dialog afterwards.
    resize(520, 560);
}

QString HelpWindow::helpHtml() {
    // The directory shown twice in the Settings section comes from here, so the printed paths are
    // this user's.
    const QString config = QString::fromStdString(userConfigHome());
    QString html;
    // Each section is its own tr() call, so each is a separate string for translation.
    html +=
        tr("<h2>Mura</h2><p>Open an image and Mura shows it with the other images of its "
           "folder, in the order your file manager lists them. Open a folder to see its "
           "images; open several images to see exactly those.</p>");
    html += tr(
        "<h3>Keys</h3><table cellpadding='3'>"
        "<tr><td><b>Right</b>, <b>Space</b>, <b>Page Down</b></td><td>next image</td></tr>"
        "<tr><td><b>Left</b>, <b>Backspace</b>, <b>Page Up</b></td><td>previous image</td></tr>"
        "<tr><td><b>Home</b>, <b>End</b></td><td>first, last image</td></tr>"
        "<tr><td><b>+</b>, <b>Up</b>, <b>Ctrl+=</b></td><td>zoom in</td></tr>"
        "<tr><td><b>\u2212</b>, <b>Down</b>, <b>Ctrl+-</b></td><td>zoom out</td></tr>"
        "<tr><td><b>Ctrl+0</b>, <b>Ctrl+1</b>, <b>Ctrl+2</b></td><td>best fit, actual size, "
        "fill the window</td></tr>"
        "<tr><td><b>Ctrl+Left</b>, <b>Ctrl+Right</b>; <b>Ctrl+L</b>, <b>Ctrl+R</b></td>"
        "<td>rotate a quarter turn</td></tr>"
        "<tr><td><b>Ctrl+H</b>, <b>Ctrl+J</b></td><td>flip horizontally, vertically</td></tr>"
        "<tr><td><b>Ctrl+P</b>, <b>F5</b></td><td>play or pause an animation, start or "
        "stop the slideshow</td></tr>"
        "<tr><td><b>I</b></td><td>the information panel: name, sizes, dates, camera, "
        "exposure, position, rating, keywords (click a value to copy it)</td></tr>"
        "<tr><td><b>F11</b></td><td>full screen</td></tr>"
        "<tr><td><b>Escape</b>, <b>q</b></td><td>leave full screen, or close the window</td></tr>"
        "<tr><td><b>Ctrl+O</b>, <b>Ctrl+Shift+O</b></td><td>open images, open a folder</td></tr>"
        "<tr><td><b>Ctrl+C</b></td><td>copy the image and its file</td></tr>"
        "<tr><td><b>Delete</b>, <b>Shift+Delete</b></td><td>move to the Trash, delete "
        "permanently (asks first)</td></tr>"
        "<tr><td><b>F2</b>; <b>Ctrl+Z</b></td><td>rename; undo the last file operation</td></tr>"
        "<tr><td><b>Ctrl+S</b></td><td>save a rotation or flip in the photo (JPEG)</td></tr>"
        "<tr><td><b>Ctrl+E</b>, <b>Ctrl+,</b>, <b>F1</b></td><td>export as video, "
        "preferences, this help</td></tr>"
        "</table><p>The View menu holds the fit modes, flips, GIF playback and the "
        "slideshow.</p>");
    html += tr(
        "<h3>Mouse and touchpad</h3><table cellpadding='3'>"
        "<tr><td>drag sideways</td><td>previous, next image (past 30 % of the width; "
        "shorter drags spring back)</td></tr>"
        "<tr><td>drag a zoomed image</td><td>pan it</td></tr>"
        "<tr><td>two-finger swipe</td><td>previous, next image; a quick flick is enough</td></tr>"
        "<tr><td>wheel; <b>Ctrl</b>+two-finger scroll</td><td>zoom about the pointer</td></tr>"
        "<tr><td>pinch</td><td>zoom</td></tr>"
        "<tr><td>right-click</td><td>copy, show in the file manager</td></tr>"
        "<tr><td>drop files or folders</td><td>open them in this window</td></tr>"
        "</table>");
    html +=
        tr("<h3>Formats</h3><p>JPEG, PNG, GIF and WebP (animated too), TIFF, BMP, TGA, "
           "ICO, ICNS, WBMP, PBM/PGM/PPM, XBM/XPM and SVG.</p>");
    // %1 takes the drawing line, escaped because it is plain text and could hold characters that
    // HTML reads as markup.
    html += tr("<h3>Drawing</h3><p>%1.</p><p>Mura draws with the graphics card (OpenGL) "
               "where it finds one and in software elsewhere. Preferences \u25b8 Drawing "
               "chooses for the next start; the environment variable "
               "<tt>MURA_RENDERER</tt> (<tt>auto</tt>, <tt>gl</tt> or <tt>raster</tt>) "
               "chooses for one run.</p>")
                .arg(drawingText().toHtmlEscaped());
    // Both %1 markers take the same escaped directory, since arg() replaces every occurrence of
    // the lowest-numbered marker.
    html += tr("<h3>Settings</h3><p>Preferences (theme, slide effect, slideshow interval, "
               "drawing) "
               "are kept in <tt>%1/mura/mura.conf</tt>. Mura "
               "becomes the default viewer for common image types only when you tick "
               "<i>Use Mura as the default image viewer</i> in Preferences (or answer yes "
               "when it asks once, at its first start from the desktop); it then writes "
               "<tt>%1/mimeapps.list</tt>, and unticking gives the types back to the "
               "applications that opened them before.</p>")
                .arg(config.toHtmlEscaped());
    return html;
}

QString HelpWindow::drawingText() {
    // When a backend choice has been applied, its own description is the whole line.
    if (const std::optional<orra::BackendChoice> choice = orra::appliedChoice())
        return QString::fromStdString(orra::describeChoice(*choice));
    // Otherwise the line names the preferred backend behind a "Drawing: " prefix, which is not
    // passed through tr().
    return QStringLiteral("Drawing: ") + QLatin1String(orra::backendName(orra::preferredBackend()));
}
