// The window's information panel: its menu item and key, where it sits, and
// following the current file.

#include <QAction>
#include <QMenu>

#include "ui_MuraWindow.h"
#include "viewer/app_delegate.h"
#include "viewer/control_bar.h"
#include "viewer/info_panel.h"
#include "viewer/list_order.h"
#include "viewer/mura_window.h"

void MuraWindow::setupInfoPanel() {
    infoAction_ = new QAction(tr("Information"), this);
    infoAction_->setObjectName(QStringLiteral("actionInformation"));
    infoAction_->setCheckable(true);
    infoAction_->setShortcut(QKeySequence(Qt::Key_I));
    // Beside the list's order, which is also about the files rather than the picture.
    QAction* before = listOrderMenu_ ? listOrderMenu_->sortMenu()->menuAction() : ui_->actionFullScreen;
    ui_->menuView->insertAction(before, infoAction_);
    connect(infoAction_, &QAction::triggered, this, [this] { toggleInfoPanel(); });
    infoPanel_ = InfoPanel::create(ui_->contentView);
    // Without its view file there is no panel to offer.
    infoAction_->setVisible(infoPanel_ != nullptr);
}

void MuraWindow::toggleInfoPanel() {
    if (!infoPanel_) return;
    const bool show = !infoPanel_->isVisible();
    infoAction_->setChecked(show);
    infoPanel_->setVisible(show);
    if (!show) return;
    placeInfoPanel();
    infoPanel_->raise();
    followInfoPanel();
}

void MuraWindow::followInfoPanel() {
    if (!infoPanel_ || !infoPanel_->isVisible() || !nodes_) return;
    const std::string& file = nodes_->currentFile();
    if (!file.empty()) infoPanel_->showFile(file);
}

void MuraWindow::placeInfoPanel() {
    // Above the control bar's strip, so that neither hides the other.
    if (infoPanel_) infoPanel_->place(controlBar_ ? ControlBar::kHeight : 0);
}
