#pragma once

#include <QDialog>
#include <QString>

// Help ▸ Mura Help: the controls, the formats Mura opens and where its settings
// live, in one scrollable page. Main thread.
class HelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The page shown, as HTML (the settings paths are this user's).
    static QString helpHtml();
    // The backend in use and why it was chosen, as one line:
    // "Drawing: software (automatic: no graphics card found)".
    static QString drawingText();
};
