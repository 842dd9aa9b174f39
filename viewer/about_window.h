#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class AboutWindow;
}

// The About window: the application's icon, name, version, copyright and licence,
// and a link to the project's home page. Escape closes it; other keys do nothing.
// The application delegate keeps one and shows it again on every About command.
// Main thread.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

    // "Version <short> (<build>)", an empty line, the copyright and the licence.
    static QString versionText();
    // The application's name as shown.
    static QString applicationName();
    // The application's icon: the window icon when the application set one, else
    // the hicolor theme's scalable icon beside the resources drawn at size (null
    // when neither exists).
    static QPixmap applicationIcon(int size, qreal devicePixelRatio);

    // Shows the window in front.
    void showWindow();
    // Closes it as its close button would.
    void cancelOperation();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::AboutWindow> ui_;
};
