#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "viewer/metadata/image_metadata.h"

class IView;
class ILabel;

// The information panel: a translucent column at the right side of a viewer
// window showing what the current file says about itself (name, folder, sizes,
// format, colour profile, dates, camera and lens, exposure, position, rating,
// keywords, description). Its content is the kit view file "InfoPanel" (HTML
// with a linked stylesheet); the panel fills the labels whose ids name the
// fields and hides the rows of the fields a file does not have.
//
// The metadata is read on a thread of its own from the file's header, never
// on the main thread: showFile() returns at once, and while the user steps
// faster than files are read only the latest file is read next. Clicking a
// value selects it and copies it to the clipboard; "Show on a map" opens the
// position as a geo: URI with the desktop's map handler. Main thread only.
class InfoPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;

    // Loads the view file and builds the panel, hidden. Null, after one line on
    // stderr, when the view file or its stylesheet is missing or unusable.
    static std::unique_ptr<InfoPanel> create(QWidget* parent);
    ~InfoPanel() override;

    // Shows the fields of path once they are read (nothing for an empty path).
    // A path already shown or being read is not read again.
    void showFile(const std::string& path);
    // The file whose fields are shown; empty before the first arrives.
    const std::string& shownFile() const { return shown_; }
    // The text of a field's value label ("name", "camera", ...); empty when the
    // field is hidden or unknown.
    QString valueOf(const QString& field) const;
    // The selected value's text (what was copied); empty when none is selected.
    const QString& selection() const { return selection_; }
    // The position as a geo: URI ("geo:48.858200,2.294500"); empty without one.
    const QUrl& mapUrl() const { return mapUrl_; }
    // Selects the value of a field and copies it, as a click on it does.
    void selectField(const QString& field);
    // Opens mapUrl() with the desktop's handler, as a click on the link does.
    void openMap();

    // The panel's text of each field of m (empty for a field m lacks).
    static std::map<QString, QString> fieldsOf(const metadata::ImageMetadata& m);

    // Follows the parent: full height at its right edge, above the control bar.
    void place(int bottomMargin);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    explicit InfoPanel(QWidget* parent);
    bool build();
    // Main thread: the fields read for path arrive.
    void fill(const std::string& path, const metadata::ImageMetadata& m);

    IView* contentView_ = nullptr;  // kit root; a child widget
    IView* panelView_ = nullptr;
    std::map<QString, ILabel*> values_;
    // The text of each field shown (fields without a value left out).
    std::map<QString, QString> fields_;
    // Which rows are shown, and the field whose value is selected ("" for none).
    std::map<QString, bool> rowShown_;
    QString selected_;
    std::string shown_;
    QString selection_;
    QUrl mapUrl_;
    // The reader's hand-off, shared with its thread (see showFile()).
    struct Reader;
    std::shared_ptr<Reader> reader_;
};
