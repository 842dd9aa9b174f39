// What the window does to the files it shows: move to the trash, delete, rename,
// copy and move, save the orientation, undo; and the list following its folder.

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/impl/sprite_node.h"
#include "engine/util/display_text.h"
#include "prefs/preference_window.h"
#include "ui_MuraWindow.h"
#include "viewer/app_delegate.h"
#include "viewer/fileops/file_ops.h"
#include "viewer/fileops/folder_watch.h"
#include "viewer/fileops/orientation.h"
#include "viewer/fileops/trash.h"
#include "viewer/mura_window.h"
#include "stage/view_node.h"
#include "viewer/util/file.h"

namespace {

// A file's name as the user reads it, control characters escaped.
QString nameOf(const std::string& path) {
    // The name shown in every notice and dialog is the last path part only, so two files of the
    // same name in different folders read alike.
    return QString::fromStdString(orra::displayText(File::basename(path)));
}

// The error text of a failed result, placed after the file's name in the notices below.
QString reasonOf(const fileops::Result& r) { return QString::fromStdString(r.error); }

// The turn and mirror the user gave the image on screen, as a turn of its
// pixels (x right, y down): read from where the content's axes point.
fileops::Turn userTurn(mosa::ViewNode* node) {
    // The content node's own axes are mapped into world space; their directions, not their
    // lengths, decide the turn.
    orra::SpriteNode* content = node->content();
    const orra::Vector3 ax = content->convertVectorToWorld(orra::Vector3(1, 0, 0));
    const orra::Vector3 ay = content->convertVectorToWorld(orra::Vector3(0, 1, 0));
    // Rounds a direction to the nearest of the four axis directions; on a tie (|a| equal to |b|)
    // the x direction wins.
    auto snap = [](float a, float b, int* x, int* y) {
        *x = std::abs(a) >= std::abs(b) ? (a < 0 ? -1 : 1) : 0;
        *y = std::abs(a) >= std::abs(b) ? 0 : (b < 0 ? -1 : 1);
    };
    // Worked example: content turned a quarter so that its x axis points along world y, (0,1), and
    // its y axis along world -x, (-1,0), gives x0=0, y0=1, x1=-1, y1=0 and so Turn{0, 1, -1, 0}.
    int x0, y0, x1, y1;
    snap(ax.x, ax.y, &x0, &y0);
    snap(ay.x, ay.y, &x1, &y1);
    // The scene's y axis points up, the pixels' down.
    return fileops::Turn{x0, -x1, -y0, y1};
}

// The longest the recent-folder list grows; copyOrMoveNow drops the oldest entries beyond it.
constexpr int kRecentFolders = 8;
// Preference key of the recent copy and move folders, newest first.
const char* const kRecentKey = "recentFolders";

}  // namespace

// The watch reports two things: a change to the followed folder, which re-lists it through
// syncWithFolder, and a change to the single watched file, which reloads just that file.
void MuraWindow::setupFileOps() {
    watch_ = new fileops::FolderWatch(this);
    connect(watch_, &fileops::FolderWatch::folderChanged, this, &MuraWindow::syncWithFolder);
    connect(watch_, &fileops::FolderWatch::fileChanged, this, [this](const QString& file) {
        // Written in place by another program: shown again as it is now.
        if (!nodes_) return;
        // The stamp is dropped before reloading, so the next noteSeen records the file as it is
        // after this write rather than as first decoded.
        seen_.erase(file.toStdString());
        nodes_->reloadFile(file.toStdString());
        updateVisibleNodes();
        updateTitle();
    });

    // slot may be any callable; an empty key sequence leaves the action without a shortcut, as for
    // Copy To and Move To.
    auto make = [this](const QString& text, const QKeySequence& key, auto slot) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        // Shortcuts work with the menu bar hidden (full screen) too.
        addAction(a);
        return a;
    };
    QAction* undoAction = make(tr("Undo"), QKeySequence::Undo, [this] { undo(); });
    QAction* rename = make(tr("Rename…"), QKeySequence(Qt::Key_F2), [this] { renameCurrent(); });
    QAction* trash =
        make(tr("Move to Trash"), QKeySequence(Qt::Key_Delete), [this] { moveToTrash(); });
    QAction* erase = make(tr("Delete Permanently…"), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                          [this] { deletePermanently(); });
    QAction* copyTo = make(tr("Copy To…"), {}, [this] { copyOrMoveTo(false); });
    QAction* moveTo = make(tr("Move To…"), {}, [this] { copyOrMoveTo(true); });
    QAction* save = make(tr("Save Orientation"), QKeySequence::Save, [this] { saveOrientation(); });
    for (QAction* a : {undoAction, rename, trash, erase, copyTo, moveTo, save})
        a->setObjectName(QStringLiteral("fileops"));

    QMenu* edit = ui_->menuEdit;
    // On an empty menu value(0) yields a null action, and inserting before null appends, so the
    // order below still holds: Undo, separator, the five file actions, separator, then the menu's
    // earlier entries.
    QAction* first = edit->actions().value(0);
    edit->insertActions(first, {undoAction});
    edit->insertSeparator(first);
    edit->insertActions(first, {rename, trash, erase, copyTo, moveTo});
    edit->insertSeparator(first);
    // Save Orientation goes into the File menu just before Export Video.
    ui_->menuFile->insertAction(ui_->actionExportVideo, save);
    // The menu names what Undo would take back, and offers it only then.
    connect(edit, &QMenu::aboutToShow, this, [this, undoAction] {
        // top() only looks at the newest step; the text is set again on every opening, so a stale
        // label never stays.
        const fileops::UndoStep* step = undo_.top();
        undoAction->setEnabled(step != nullptr);
        undoAction->setText(step ? tr("Undo %1").arg(QString::fromStdString(step->label))
                                 : tr("Undo"));
    });
}

// Stamps from the previous folder are of no use here and are cleared. An empty name is given as
// the watched file until noteSeen names the current one.
void MuraWindow::followFolder(const std::string& folder) {
    followedFolder_ = folder;
    seen_.clear();
    if (watch_) {
        watch_->watchFolder(QString::fromStdString(folder));
        watch_->watchFile({});
    }
}

// Called once images are shown: it moves the single-file watch to the current file and stamps the
// files whose images now exist.
void MuraWindow::noteSeen() {
    if (!nodes_ || !watch_) return;
    const std::string& file = nodes_->currentFile();
    watch_->watchFile(QString::fromStdString(file));
    // Each file as it was when its image (or its failure) was made: the current
    // one and the neighbours decoded ahead, which a step shows as they are.
    for (const std::string& path : nodes_->loadedFiles()) {
        // A stamp already taken is kept, so it keeps describing the file as it was when decoded;
        // syncWithFolder compares it with the file on disk.
        if (seen_.count(path)) continue;
        mosa::ViewNode* node = nodes_->nodeOfFile(path);
        // A node with no width and no recorded failure is still decoding, so it waits for a later
        // call.
        if (!node || (node->originWidth() <= 0 && !nodes_->failureOf(path))) continue;
        // A file that cannot be stamped (gone already) stays unstamped and falls back to a fresh
        // stamp in seenStamp.
        if (auto stamp = fileops::stampOf(path)) seen_[path] = *stamp;
    }
}

// Returns the stamp recorded at decoding, else the file's present stamp; an empty result means the
// file no longer exists, which every caller reports as such.
std::optional<fileops::FileStamp> MuraWindow::seenStamp(const std::string& path) const {
    auto it = seen_.find(path);
    if (it != seen_.end()) return it->second;
    // Not drawn yet: the user acts on the name shown, the file as it is now.
    return fileops::stampOf(path);
}

void MuraWindow::showNotice(const QString& text, bool offerUndo) {
    // One notice at a time: an earlier one still showing is removed before the new one is built.
    if (notice_) delete notice_;
    auto* box = new QFrame(ui_->contentView);
    box->setObjectName(QStringLiteral("notice"));
    box->setStyleSheet(QStringLiteral(
        "QFrame#notice { background: rgba(30, 30, 33, 230); border-radius: 8px; }"
        "QLabel { color: #f0f0f2; font-size: 14px; }"
        "QPushButton { color: #f0f0f2; background: #4a4a52; border: none; border-radius: 4px;"
        " padding: 4px 12px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 8, 10, 8);
    auto* label = new QLabel(text, box);
    // Plain text, so characters in a file name are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (offerUndo) {
        auto* button = new QPushButton(tr("Undo"), box);
        button->setObjectName(QStringLiteral("undo"));
        // The button never takes keyboard focus, so keys pressed while it shows go where they went
        // before.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this] { undo(); });
        row->addWidget(button);
    }
    notice_ = box;
    const QRect area = ui_->contentView->rect();
    // Width is the view's width less 40, at most 560 and at least 200: a 1000-wide view gives 560,
    // 500 gives 460, 180 gives 200.
    const int width = std::min(area.width() - 40, 560);
    box->setFixedWidth(std::max(width, 200));
    box->adjustSize();
    // Centred across the view, its bottom edge 70 pixels above the view's bottom.
    box->move(area.center().x() - box->width() / 2, area.bottom() - box->height() - 70);
    box->show();
    box->raise();
    // The timer is tied to the box, so a notice replaced early is never deleted twice; one that
    // offers Undo stays 8 seconds, others 6.
    QTimer::singleShot(offerUndo ? 8000 : 6000, box, &QWidget::deleteLater);
}

// Callers make sure nodes_ exists. With step set and the file on screen, the view first moves off
// it so a neighbour is shown when it leaves the list.
void MuraWindow::forgetFile(const std::string& path, bool step) {
    seen_.erase(path);
    // When the file is the only one, neither step applies; the list empties and the title falls
    // back to the app's name.
    if (step && path == nodes_->currentFile()) {
        // The list moves on as a step would: to the next image, else the one before.
        if (!nodes_->isLast())
            nextSlide();
        else if (!nodes_->isFirst())
            prevSlide();
    }
    nodes_->removeFile(path);
    updateVisibleNodes();
    if (nodes_->count() == 0)
        setWindowTitle(QStringLiteral("Mura"));
    else
        updateTitle();
}

// Called after a successful undo. gone is a name the undo took off disk (a rename's new name, a
// copy in the shown folder); back is the name it restored.
void MuraWindow::bringBack(const fileops::UndoStep& step) {
    // When both are the same name, the file is not removed but reloaded below.
    if (!step.gone.empty() && step.gone != step.back) {
        seen_.erase(step.gone);
        nodes_->removeFile(step.gone);
    }
    // Nothing came back, as when a copy is undone: only the view and title need refreshing.
    if (step.back.empty()) {
        updateVisibleNodes();
        updateTitle();
        return;
    }
    seen_.erase(step.back);
    const std::vector<std::string>& listedFiles = nodes_->allFiles();
    const bool listed =
        std::find(listedFiles.begin(), listedFiles.end(), step.back) != listedFiles.end();
    // A file still listed is reloaded, since its contents may have changed; one in the followed
    // folder but unlisted is found by re-listing.
    if (listed)
        nodes_->reloadFile(step.back);
    else if (!followedFolder_.empty() && File::dirname(step.back) == followedFolder_)
        syncWithFolder();
    // Not in the folder's listing (a hidden name), or a list of given files.
    nodes_->insertFile(step.back, step.index);
    // Any failure view showing is cleared before the restored file takes the screen.
    if (failureView_) delete failureView_;
    const auto& files = nodes_->allFiles();
    const auto it = std::find(files.begin(), files.end(), step.back);
    // Still absent from the list: nothing more is shown.
    if (it == files.end()) return;
    const int index = static_cast<int>(it - files.begin());
    // Already on screen: it is redrawn in place; otherwise the view moves to it.
    if (listed && index == nodes_->currentIndex()) {
        updateVisibleNodes();
        updateTitle();
    } else {
        showSlideAtIndex(index);
    }
}

void MuraWindow::syncWithFolder() {
    // Only a window that follows a folder has a listing to mirror.
    if (!nodes_ || followedFolder_.empty()) return;
    std::string error;
    std::vector<std::string> files =
        NodeManager::listFolder(followedFolder_, nodes_->listOptions().recursive, &error);
    // A folder that cannot be read now (gone, unmounted) leaves the list as it is.
    if (!error.empty()) return;
    const std::string current = nodes_->currentFile();
    // A file opened by a name the listing leaves out (hidden) stays while it exists.
    if (!current.empty() && std::find(files.begin(), files.end(), current) == files.end() &&
        fileops::stampOf(current)) {
        // The clamp keeps the insert point inside the new listing: index 7 in a listing of 5 puts
        // the file at 5, the end; index -1 puts it at 0.
        const int at = std::clamp(nodes_->currentIndex(), 0, static_cast<int>(files.size()));
        files.insert(files.begin() + at, current);
    }
    // With stamps held the check goes on, since files can change in place without changing the
    // listing.
    if (files == nodes_->allFiles() && seen_.empty()) return;
    nodes_->updateFiles(files);
    syncGrid();
    // Files changed on disk since they were decoded are decoded again. Files no
    // longer held are forgotten: they are stamped anew when next decoded.
    for (auto it = seen_.begin(); it != seen_.end();) {
        // Files no longer in memory lose their stamp here.
        if (!nodes_->loadedFiles().count(it->first)) {
            it = seen_.erase(it);
            continue;
        }
        std::optional<fileops::FileStamp> now = fileops::stampOf(it->first);
        // A changed file is decoded again and, like a vanished one, loses its stamp so it is
        // stamped afresh; unchanged files keep theirs.
        if (now && !now->sameFile(it->second)) nodes_->reloadFile(it->first);
        it = (!now || !now->sameFile(it->second)) ? seen_.erase(it) : std::next(it);
    }
    // An empty current file with files present means nothing was on screen before this sync.
    if (nodes_->currentFile().empty() && nodes_->count() > 0) {
        // The folder had nothing to show and now has.
        if (failureView_) delete failureView_;
        if (welcomeView_) delete welcomeView_;
        showSlideAtIndex(0);
        return;
    }
    // The current file changed because the file shown left the listing.
    if (nodes_->currentFile() != current && !nodes_->currentFile().empty()) {
        // The file shown went: its neighbour comes in as a step brings it.
        showSlideAtIndex(nodes_->currentIndex());
        return;
    }
    updateVisibleNodes();
    if (nodes_->count() == 0)
        setWindowTitle(QStringLiteral("Mura"));
    else
        updateTitle();
}

// --- the operations ------------------------------------------------------------------

void MuraWindow::moveToTrash() {
    if (!nodes_) return;
    const std::string path = nodes_->currentFile();
    if (path.empty()) return;
    // The stamp from decoding is handed on, so the trash call works on the file as the user saw
    // it.
    std::optional<fileops::FileStamp> seen = seenStamp(path);
    if (!seen) {
        showNotice(tr("“%1” is no longer there.").arg(nameOf(path)), false);
        return;
    }
    // r.trashed is captured by the undo step below to restore this file.
    fileops::TrashResult r = fileops::moveToTrash(path, *seen);
    if (!r.ok) {
        std::fprintf(stderr, "mura: cannot move %s to the trash: %s\n",
                     orra::displayText(path).c_str(), r.error.c_str());
        // noTrash sets a disk without a trash apart from every other failure, which only gets a
        // notice.
        if (!r.noTrash) {
            showNotice(tr("“%1” was not moved to the Trash. %2").arg(nameOf(path), reasonOf(r)),
                       false);
            return;
        }
        // No trash on that disk: deleting for good is all that is left, if the user wants it.
        QMessageBox ask(QMessageBox::Warning, tr("Move to Trash"),
                        tr("“%1” cannot be moved to the Trash. %2\n\nDelete it permanently? "
                           "It cannot be brought back.")
                            .arg(nameOf(path), reasonOf(r)),
                        QMessageBox::Cancel, this);
        QPushButton* erase = ask.addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
        // Cancel is the default, so Enter alone never deletes.
        ask.setDefaultButton(QMessageBox::Cancel);
        ask.exec();
        // The deletion goes through the same path as a confirmed Delete Permanently, which records
        // no undo step.
        if (ask.clickedButton() == erase) deletePermanentlyNow();
        return;
    }
    const std::string label = tr("Move to Trash of “%1”").arg(nameOf(path)).toStdString();
    // The step brings back path at the index it had, with no name to take away.
    undo_.push({label,
                [t = r.trashed] { return fileops::restoreFromTrash(t); },
                path,
                {},
                nodes_->currentIndex()});
    // The index is read for the step before forgetFile moves the view on.
    forgetFile(path, true);
    showNotice(tr("“%1” was moved to the Trash.").arg(nameOf(path)), true);
}

// Asks first; deletePermanentlyNow does the work, which cannot be undone.
void MuraWindow::deletePermanently() {
    if (!nodes_ || nodes_->currentFile().empty()) return;
    const std::string path = nodes_->currentFile();
    QMessageBox ask(QMessageBox::Warning, tr("Delete Permanently"),
                    tr("Delete “%1” permanently? It does not go to the Trash and cannot be "
                       "brought back.")
                        .arg(nameOf(path)),
                    QMessageBox::Cancel, this);
    QPushButton* erase = ask.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    if (ask.clickedButton() == erase) deletePermanentlyNow();
}

bool MuraWindow::deletePermanentlyNow() {
    if (!nodes_) return false;
    const std::string path = nodes_->currentFile();
    if (path.empty()) return false;
    std::optional<fileops::FileStamp> seen = seenStamp(path);
    // A file already gone becomes an ordinary failure, reported like any other.
    fileops::Result r = seen ? fileops::deletePermanently(path, *seen)
                             : fileops::Result::failure("The file is no longer there.");
    if (!r.ok) {
        std::fprintf(stderr, "mura: cannot delete %s: %s\n", orra::displayText(path).c_str(),
                     r.error.c_str());
        showNotice(tr("“%1” was not deleted. %2").arg(nameOf(path), reasonOf(r)), false);
        return false;
    }
    forgetFile(path, true);
    showNotice(tr("“%1” was deleted.").arg(nameOf(path)), false);
    return true;
}

void MuraWindow::renameCurrent() {
    if (!nodes_ || nodes_->currentFile().empty()) return;
    const std::string path = nodes_->currentFile();
    const QString old = QString::fromStdString(File::basename(path));
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Rename"));
    dialog.setLabelText(tr("New name for “%1”:").arg(nameOf(path)));
    dialog.setTextValue(old);
    // The name is selected without its extension, ready to be typed over.
    QTimer::singleShot(0, &dialog, [&dialog, old] {
        if (auto* edit = dialog.findChild<QLineEdit*>()) {
            const int dot = old.lastIndexOf(QLatin1Char('.'));
            edit->setSelection(0, dot > 0 ? dot : old.size());
        }
    });
    if (dialog.exec() != QDialog::Accepted) return;
    renameCurrentNow(dialog.textValue());
}

bool MuraWindow::renameCurrentNow(const QString& newName) {
    if (!nodes_) return false;
    const std::string path = nodes_->currentFile();
    if (path.empty()) return false;
    std::optional<fileops::FileStamp> seen = seenStamp(path);
    std::string renamed;
    const std::string name = newName.toStdString();
    fileops::Result r = seen ? fileops::renameFile(path, *seen, name, &renamed)
                             : fileops::Result::failure("The file is no longer there.");
    if (!r.ok) {
        showNotice(tr("“%1” was not renamed. %2").arg(nameOf(path), reasonOf(r)), false);
        return false;
    }
    // The same path back means the name did not change: success with nothing to record.
    if (renamed == path) return true;
    // The new file's stamp goes to renameBack; if it cannot be read, a default stamp is passed.
    const std::optional<fileops::FileStamp> after = fileops::stampOf(renamed);
    const int index = nodes_->currentIndex();
    const std::string label = tr("Rename of “%1”").arg(nameOf(path)).toStdString();
    undo_.push({label,
                [renamed, path, stamp = after.value_or(fileops::FileStamp{})] {
                    return fileops::renameBack(renamed, stamp, path);
                },
                path, renamed, index});
    // The old name's stamp no longer names any file.
    seen_.erase(path);
    // Inside the followed folder the new name takes its place in the folder's order; a list of
    // given files keeps the same position, with the name swapped.
    if (!followedFolder_.empty() && File::dirname(path) == followedFolder_) {
        // The new name takes its place in the folder's order.
        syncWithFolder();
    } else {
        std::vector<std::string> files = nodes_->allFiles();
        std::replace(files.begin(), files.end(), path, renamed);
        nodes_->replaceFiles(files);
    }
    nodes_->seekToFile(renamed);
    if (mosa::ViewNode* node = currentNode()) node->position(0, 0, 0);
    updateVisibleNodes();
    updateTitle();
    showNotice(tr("“%1” was renamed “%2”.").arg(nameOf(path), nameOf(renamed)), true);
    return true;
}

void MuraWindow::copyOrMoveTo(bool move) {
    if (!nodes_ || nodes_->currentFile().empty()) return;
    // Without recent folders no menu shows and the folder chooser opens at once, in the current
    // file's folder; otherwise it starts at the newest recent folder.
    QStringList recent = PreferenceWindow::store()->value(kRecentKey).toStringList();
    QString folder;
    // Recent folders first; any other through the folder chooser.
    QMenu choose(this);
    for (const QString& f : recent) choose.addAction(f)->setData(f);
    if (!recent.isEmpty()) choose.addSeparator();
    QAction* other = choose.addAction(tr("Choose a Folder…"));
    QAction* picked =
        recent.isEmpty() ? other : choose.exec(mapToGlobal(rect().center() - QPoint(120, 60)));
    // A menu closed without a choice does nothing.
    if (!picked) return;
    if (picked == other) {
        folder = QFileDialog::getExistingDirectory(
            this, move ? tr("Move To") : tr("Copy To"),
            recent.isEmpty() ? QString::fromStdString(File::dirname(nodes_->currentFile()))
                             : recent.first());
    } else {
        folder = picked->data().toString();
    }
    if (folder.isEmpty()) return;
    copyOrMoveNow(folder.toStdString(), move, static_cast<int>(fileops::Collision::Ask));
}

bool MuraWindow::copyOrMoveNow(const std::string& folder, bool move, int collision) {
    if (!nodes_) return false;
    const std::string path = nodes_->currentFile();
    if (path.empty()) return false;
    std::optional<fileops::FileStamp> seen = seenStamp(path);
    if (!seen) {
        showNotice(tr("“%1” is no longer there.").arg(nameOf(path)), false);
        return false;
    }
    auto choice = static_cast<fileops::Collision>(collision);
    // Asked to ask, a clash comes back as collided, and nothing is changed yet.
    fileops::TransferResult r = fileops::transferFile(path, *seen, folder, move, choice);
    if (r.collided) {
        QMessageBox ask(QMessageBox::Question, move ? tr("Move To") : tr("Copy To"),
                        tr("The folder has a file named “%1” already.").arg(nameOf(path)),
                        QMessageBox::NoButton, this);
        QPushButton* replace = ask.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        QPushButton* both = ask.addButton(tr("Keep Both"), QMessageBox::AcceptRole);
        QPushButton* skip = ask.addButton(tr("Skip"), QMessageBox::RejectRole);
        ask.setDefaultButton(both);
        ask.exec();
        // Closing the box without any button counts as Skip.
        if (ask.clickedButton() == skip || !ask.clickedButton()) return false;
        choice = ask.clickedButton() == replace ? fileops::Collision::Replace
                                                : fileops::Collision::KeepBoth;
        // The transfer is tried again with the user's choice.
        r = fileops::transferFile(path, *seen, folder, move, choice);
    }
    // A skip does nothing and records no step.
    if (r.skipped) return false;
    const QString verb = move ? tr("moved") : tr("copied");
    if (!r.ok) {
        std::fprintf(stderr, "mura: %s was not %s: %s\n", orra::displayText(path).c_str(),
                     verb.toUtf8().constData(), r.error.c_str());
        showNotice(tr("“%1” was not %2. %3").arg(nameOf(path), verb, reasonOf(r)), false);
        return false;
    }
    // The folder goes to the top of the recent ones.
    {
        auto store = PreferenceWindow::store();
        QStringList recent = store->value(kRecentKey).toStringList();
        // Example: [A, B, C] after a copy into B becomes [B, A, C]; a ninth folder drops the
        // oldest.
        recent.removeAll(QString::fromStdString(folder));
        recent.prepend(QString::fromStdString(folder));
        while (recent.size() > kRecentFolders) recent.removeLast();
        store->setValue(kRecentKey, recent);
    }
    // Only a transfer into the folder on screen adds a file to the list.
    const bool intoShown = !followedFolder_.empty() && File::fullpath(folder) == followedFolder_;
    const std::string label =
        (move ? tr("Move of “%1”") : tr("Copy of “%1”")).arg(nameOf(path)).toStdString();
    // The step restores the source only for a move, and takes away the target only when it is in
    // the shown folder; r is captured whole for undoTransfer.
    undo_.push({label, [r, path, stamp = *seen] { return fileops::undoTransfer(r, path, stamp); },
                move ? path : std::string(), intoShown ? r.target : std::string(),
                nodes_->currentIndex()});
    if (move) forgetFile(path, true);
    if (intoShown) syncWithFolder();
    showNotice(tr("“%1” was %2 to %3.")
                   .arg(nameOf(path), verb, QString::fromStdString(orra::displayText(folder))),
               true);
    return true;
}

bool MuraWindow::saveOrientation() {
    if (!nodes_) return false;
    const std::string path = nodes_->currentFile();
    mosa::ViewNode* node = currentNode();
    if (path.empty() || !node) return false;
    std::string why;
    // Files whose orientation cannot be written are refused before anything is read.
    if (!fileops::canWriteOrientation(path, &why)) {
        showNotice(tr("The orientation of “%1” cannot be saved. %2")
                       .arg(nameOf(path), QString::fromStdString(why)),
                   false);
        return false;
    }
    const fileops::Turn turn = userTurn(node);
    if (turn == fileops::Turn{}) {
        showNotice(tr("“%1” is shown as it is stored: there is no turn to save.").arg(nameOf(path)),
                   false);
        return false;
    }
    // A zero result means the orientation could not be read; the reason in why becomes the failure
    // below.
    const int stored = fileops::readOrientation(path, &why);
    std::optional<fileops::FileStamp> seen = seenStamp(path);
    // The stored orientation's turn followed by the user's turn, written back as an orientation
    // value.
    const int next = fileops::orientationOfTurn(fileops::turnOfOrientation(stored).then(turn));
    // Receives the file's earlier contents, which the undo writes back.
    std::string before;
    fileops::Result r = !stored ? fileops::Result::failure(why)
                        : !seen ? fileops::Result::failure("The file is no longer there.")
                                : fileops::writeOrientation(path, *seen, next, &before);
    if (!r.ok) {
        std::fprintf(stderr, "mura: cannot save the orientation of %s: %s\n",
                     orra::displayText(path).c_str(), r.error.c_str());
        showNotice(tr("The orientation of “%1” was not saved. %2").arg(nameOf(path), reasonOf(r)),
                   false);
        return false;
    }
    // The undo checks the file still holds what was written here, by its bytes
    // rather than its inode: undoing a later save writes the same bytes anew.
    auto fingerprint = [](const std::string& file) -> std::optional<std::size_t> {
        // Reads are capped at 1 << 30 bytes; a failed read gives no fingerprint, and then the undo
        // reports the file as changed.
        std::optional<std::string> data = fileops::readWholeFile(file, 1LL << 30, nullptr);
        if (!data) return std::nullopt;
        return std::hash<std::string>{}(*data) ^ data->size();
    };
    const std::optional<std::size_t> written = fingerprint(path);
    // The decoded file's time, handed to replaceContents along with the earlier contents.
    const struct timespec mtime = {static_cast<time_t>(seen->mtimeSec), seen->mtimeNsec};
    const std::string label = tr("Orientation of “%1”").arg(nameOf(path)).toStdString();
    undo_.push({label,
                [path, written, fingerprint, before, mtime] {
                    if (!written || fingerprint(path) != written)
                        return fileops::Result::failure(
                            "Another program changed the file since; it was left as it is.");
                    return fileops::replaceContents(path, before, &mtime);
                },
                path,
                {},
                nodes_->currentIndex(),
                before.size()});
    // Decoded again from the file, now upright without a turn of its own.
    seen_.erase(path);
    // Reloaded, the image now takes its orientation from the file.
    nodes_->reloadFile(path);
    updateVisibleNodes();
    updateTitle();
    showNotice(tr("The orientation of “%1” was saved.").arg(nameOf(path)), true);
    return true;
}

bool MuraWindow::undo() {
    if (!nodes_) return false;
    // An empty history gives a notice rather than a silent no-op.
    if (!undo_.canUndo()) {
        showNotice(tr("There is nothing to undo."), false);
        return false;
    }
    fileops::UndoStep step;
    // The step is filled in either way; its label names it in both notices.
    fileops::Result r = undo_.undo(&step);
    const QString what = QString::fromStdString(step.label);
    if (!r.ok) {
        std::fprintf(stderr, "mura: cannot undo %s: %s\n", step.label.c_str(), r.error.c_str());
        showNotice(tr("%1 cannot be undone. %2").arg(what, reasonOf(r)), false);
        return false;
    }
    // The list and view are fixed only after the files were put back.
    bringBack(step);
    showNotice(tr("Undone: %1.").arg(what), false);
    return true;
}
