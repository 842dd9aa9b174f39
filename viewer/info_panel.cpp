/*
 * Implements the information panel. build() loads the InfoPanel kit view, checks that each field
 * in kFields has a value label inside its own row, and wires clicks to selection or to the map
 * link. showFile() hands the path to a background task through a mutex-guarded Reader, and each
 * result is posted back to the main thread. There, fill() drops stale results, turns the metadata
 * into text with fieldsOf(), and updates only the labels and rows that changed.
 */
#include "viewer/info_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/platform/dispatch.h"
#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/style/istyle.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"
#include "viewer/kit_setup.h"
#include "viewer/metadata/metadata_reader.h"
#include "viewer/util/serial_pool.h"

namespace {

// The fields, by the ids of their value labels; each sits in a row "row_<id>".
const char* const kFields[] = {"name",     "folder",   "file_size", "pixel_size", "format",
                               "profile",  "taken",    "modified",  "camera",     "lens",
                               "exposure", "gps",      "map",       "rating",     "keywords",
                               "description"};

// One thread reads metadata, so that the panel never takes a decode's place.
QThreadPool* readerPool() {
    // Created on first use and kept for the life of the process; the pointer is never deleted.
    static QThreadPool* pool = makeSerialPool();
    return pool;
}

// Passing the length explicitly converts the whole string, embedded null bytes included.
QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString number(double v, int decimals) {
    // Fixed notation, then trailing zeros trimmed: 2.50 gives "2.5" and 4.0 gives "4". Trimming
    // runs only when there is a decimal point, so "100" keeps its zeros.
    QString s = QString::number(v, 'f', decimals);
    if (s.contains('.')) {
        while (s.endsWith('0')) s.chop(1);
        if (s.endsWith('.')) s.chop(1);
    }
    return s;
}

QString shutter(double seconds) {
    // From 0.3 s up the time shows in seconds with at most one decimal, so 2.0 becomes "2 s".
    // Shorter times show as a rounded reciprocal: 0.004 gives 1/250 s.
    if (seconds >= 0.3) return number(seconds, 1) + QStringLiteral(" s");
    return QStringLiteral("1/%1 s").arg(std::lround(1 / seconds));
}

}  // namespace

// The path the panel wants read next, and whether a read is under way.
struct InfoPanel::Reader {
    std::mutex mutex;
    // Written by showFile() on the main thread and read by the background task; every access holds
    // mutex.
    std::string wanted;
    // True from the moment showFile() starts a task until that task finds wanted unchanged after a
    // read.
    bool running = false;
};

std::unique_ptr<InfoPanel> InfoPanel::create(QWidget* parent) {
    // Runs before build() creates any kit views.
    KitSetup::prepare();
    std::unique_ptr<InfoPanel> panel(new InfoPanel(parent));
    // A failed build yields null, and the unique_ptr destroys the half-built panel.
    if (!panel->build()) return nullptr;
    return panel;
}

InfoPanel::InfoPanel(QWidget* parent) : QWidget(parent), reader_(std::make_shared<Reader>()) {
    // Width kWidth and a height of 1 until place() sizes the panel to its parent.
    setGeometry(0, 0, kWidth, 1);
}

InfoPanel::~InfoPanel() = default;

bool InfoPanel::build() {
    const QString file = IPlexUtil::resourcePath() + "/InfoPanel.xml";
    const auto fault = [&file](const char* why) {
        std::fprintf(stderr, "mura: information panel disabled: %s: %s\n", qPrintable(file), why);
        return false;
    };
    // Checked before loading, so the fault line can name the missing file.
    if (!QFileInfo(file).isFile()) return fault("the view file is missing");
    contentView_ = new IView(QRectF(0, 0, width(), height()));
    contentView_->style()->set("width: 100%; height: 100%;");
    contentView_->setParent(this);
    std::unique_ptr<IView> panel = IViewLoader::namedView("InfoPanel");
    const IViewDocument* loader = panel ? panel->viewLoader() : nullptr;
    // A view that loads but whose stylesheet has no rules counts as unusable too.
    if (!loader || loader->styleSheet()->rules().empty())
        return fault("its stylesheet is missing or has no rules");
    for (const char* id : kFields) {
        auto* label = qobject_cast<ILabel*>(panel->getViewById(QLatin1String(id)));
        // Every field needs both a value label and a row_<id> view, since fill() looks rows up by
        // that id and uses them directly.
        if (!label || !panel->getViewById(QStringLiteral("row_") + QLatin1String(id)))
            return fault("a field has no label in a row of its own");
        values_[QLatin1String(id)] = label;
        // Rows start marked as shown, so the first fill() hides every row that has no value.
        rowShown_[QLatin1String(id)] = true;
        label->setCursor(Qt::PointingHandCursor);
        const QString field = QLatin1String(id);
        // The click handler holds a QPointer, so a click that arrives after the panel is gone does
        // nothing.
        QPointer<InfoPanel> self(this);
        label->addEvent(IViewEventClick, [self, field](uint32_t, IView*) {
            if (!self) return;
            if (field == QLatin1String("map"))
                self->openMap();
            else
                self->selectField(field);
        });
    }
    // panelView_ keeps the raw pointer for the lookups in fill() after release() hands it to
    // addSubview.
    panelView_ = panel.get();
    contentView_->addSubview(panel.release());
    setVisible(false);
    return true;
}

void InfoPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (contentView_) contentView_->setGeometry(rect());
}

void InfoPanel::place(int bottomMargin) {
    QWidget* p = parentWidget();
    if (!p) return;
    // Example: a 1200 × 800 parent with bottomMargin 60 puts the panel at x 920, 280 wide and 740
    // high; the height never drops below 1.
    const QRect target(p->width() - kWidth, 0, kWidth, std::max(1, p->height() - bottomMargin));
    // Geometry is set only when it changes, which avoids a resize event on every call.
    if (geometry() != target) setGeometry(target);
}

void InfoPanel::showFile(const std::string& path) {
    if (path.empty()) return;
    std::shared_ptr<Reader> reader = reader_;
    {
        std::lock_guard<std::mutex> lock(reader->mutex);
        // Returns early when path is already wanted and is either being read or already shown.
        if (reader->wanted == path && (reader->running || shown_ == path)) return;
        reader->wanted = path;
        if (reader->running) return;  // the running read takes it next
        reader->running = true;
    }
    QPointer<InfoPanel> self(this);
    // The task holds its own shared_ptr, so Reader outlives the panel; self then turns null and
    // results are dropped.
    orra::dispatchBackground(
        [reader, self] {
            // Loops until a read ends with wanted unchanged. If showFile() changed wanted in the
            // meantime, the next pass reads only the newest path and skips any set in between.
            for (;;) {
                std::string path;
                {
                    std::lock_guard<std::mutex> lock(reader->mutex);
                    path = reader->wanted;
                }
                metadata::ImageMetadata m = metadata::readMetadata(path);
                // Every result is posted, even a stale one; fill() compares it with wanted and
                // discards it.
                orra::dispatchMain([self, path, m = std::move(m)] {
                    if (self) self->fill(path, m);
                });
                std::lock_guard<std::mutex> lock(reader->mutex);
                // running is cleared under the same lock that checks wanted. A showFile() call
                // then either sees running and leaves its path for this loop, or sees it cleared
                // and starts a new task.
                if (reader->wanted == path) {
                    reader->running = false;
                    return;
                }
            }
        },
        readerPool());
}

std::map<QString, QString> InfoPanel::fieldsOf(const metadata::ImageMetadata& m) {
    std::map<QString, QString> f;
    const QLocale locale;
    f["name"] = utf8(m.name);
    f["folder"] = utf8(m.folder);
    // A negative size leaves the field empty, which hides its row.
    if (m.fileSize >= 0)
        f["file_size"] = locale.formattedDataSize(m.fileSize, 1, QLocale::DataSizeTraditionalFormat);
    if (m.width > 0 && m.height > 0)
        f["pixel_size"] = QStringLiteral("%1 \u00d7 %2").arg(m.width).arg(m.height);
    f["format"] = utf8(m.format);
    f["profile"] = utf8(m.colorProfile);
    f["taken"] = utf8(m.dateTaken);
    // Seconds since the epoch, shown in local time; zero or less leaves the field out.
    if (m.modified > 0)
        f["modified"] = QDateTime::fromSecsSinceEpoch(m.modified).toString("yyyy-MM-dd HH:mm:ss");
    f["camera"] = utf8(m.camera);
    f["lens"] = utf8(m.lens);
    QStringList exposure;
    if (m.aperture) exposure << QStringLiteral("f/") + number(*m.aperture, 1);
    if (m.exposureTime) exposure << shutter(*m.exposureTime);
    if (m.iso) exposure << QStringLiteral("ISO %1").arg(*m.iso);
    if (m.focalLength) exposure << number(*m.focalLength, 1) + QStringLiteral(" mm");
    // Only the parts present are joined: aperture 2.8, 0.004 s, ISO 100 and 50 mm give "f/2.8,
    // 1/250 s, ISO 100, 50 mm".
    f["exposure"] = exposure.join(QStringLiteral(", "));
    if (m.gps) {
        // Signs become hemisphere letters, with up to five decimals: latitude −33.8688 shows as
        // "33.8688° S".
        QString where = QStringLiteral("%1\u00b0 %2, %3\u00b0 %4")
                            .arg(number(std::abs(m.gps->latitude), 5))
                            .arg(m.gps->latitude < 0 ? "S" : "N")
                            .arg(number(std::abs(m.gps->longitude), 5))
                            .arg(m.gps->longitude < 0 ? "W" : "E");
        if (m.gps->altitude) where += QStringLiteral(", %1 m").arg(number(*m.gps->altitude, 1));
        f["gps"] = where;
        f["map"] = tr("Show on a map");
    }
    // A negative rating reads Rejected; otherwise filled stars, then empty ones up to five, so 3
    // gives three filled and two empty.
    if (m.rating) f["rating"] = *m.rating < 0 ? tr("Rejected")
                                              : QString(QChar(0x2605)).repeated(*m.rating) +
                                                    QString(QChar(0x2606)).repeated(5 - *m.rating);
    QStringList keywords;
    for (const std::string& k : m.keywords) keywords << utf8(k);
    f["keywords"] = keywords.join(QStringLiteral(", "));
    f["description"] = utf8(m.description);
    return f;
}

void InfoPanel::fill(const std::string& path, const metadata::ImageMetadata& m) {
    {
        // Only the file last asked for is shown.
        std::lock_guard<std::mutex> lock(reader_->mutex);
        // A result for a path no longer wanted is dropped, and shown_ keeps the previous file.
        if (reader_->wanted != path) return;
    }
    shown_ = path;
    selection_.clear();
    // The URI keeps signed coordinates with six fixed decimals, unlike the gps field's hemisphere
    // letters.
    mapUrl_ = m.gps ? QUrl(QStringLiteral("geo:%1,%2")
                               .arg(m.gps->latitude, 0, 'f', 6)
                               .arg(m.gps->longitude, 0, 'f', 6))
                    : QUrl();
    fields_.clear();
    for (auto& [id, text] : fieldsOf(m))
        if (!text.isEmpty()) fields_[id] = text;
    // The previous file's highlight is cleared, since its values are being replaced.
    if (!selected_.isEmpty()) values_[selected_]->style()->set("background: #00000000;");
    selected_.clear();
    // Only what changes is touched: each change of style marks the panel for
    // another cascade and layout, and a step should cost one of each at most.
    for (const auto& [id, label] : values_) {
        const auto it = fields_.find(id);
        const QString text = it == fields_.end() ? QString() : it->second;
        // The map label keeps its text from the view file; only its row's visibility follows
        // fields_.
        if (id != QLatin1String("map") && label->text() != text) label->setText(text);
        const bool shown = !text.isEmpty();
        // Rows whose visibility already matches are skipped, so no restyle is triggered for them.
        if (rowShown_[id] == shown) continue;
        rowShown_[id] = shown;
        IView* row = panelView_->getViewById(QStringLiteral("row_") + id);
        if (shown)
            row->show();
        else
            row->hide();
    }
    // One layout after all the changes, rather than one per row touched.
    panelView_->setNeedsLayout(true);
    panelView_->layout();
}

QString InfoPanel::valueOf(const QString& field) const {
    const auto it = fields_.find(field);
    return it == fields_.end() ? QString() : it->second;
}

void InfoPanel::selectField(const QString& field) {
    const QString text = valueOf(field);
    // A click on an empty or hidden field does nothing, and the earlier selection and clipboard
    // stay as they were.
    if (text.isEmpty()) return;
    if (!selected_.isEmpty()) values_[selected_]->style()->set("background: #00000000;");
    // A translucent white background marks the chosen value; the previous one was first set back
    // to fully transparent.
    values_[field]->style()->set("background: #50ffffff;");
    selected_ = field;
    // Only a redraw is requested here, not a layout.
    panelView_->setNeedsDisplay(true);
    selection_ = text;
    QApplication::clipboard()->setText(text);
}

void InfoPanel::openMap() {
    // Without a position the URL is empty and nothing opens.
    if (!mapUrl_.isEmpty()) QDesktopServices::openUrl(mapUrl_);
}
