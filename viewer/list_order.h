#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "viewer/util/sort_order.h"

class QAction;
class QMenu;

// Where the order of a window's list comes from: the command line's
// (--sort, --reverse, --recursive) for the windows of that launch, else the
// preferences. Main thread.
class ListOrder {
public:
    ListOrder() = delete;

    // The options new windows take.
    static ListOptions current();
    // The command line's options, in force until the user chooses others.
    static void setLaunchOptions(const ListOptions& options);
    // The user chose options (in a menu or in Preferences): they are
    // remembered and replace the command line's.
    static void remember(const ListOptions& options);
    // The preferences' options (the command line's left aside).
    static ListOptions stored();
    // The preferences changed: their options replace the command line's.
    static void useStored();
};

// The View menu's "Sort By" submenu (an order per key, then "Reverse Order")
// and its "Include Subfolders" toggle, showing one window's options. Owned by
// the menu it is added to.
class ListOrderMenu : public QObject {
    Q_OBJECT

public:
    // Adds the items to view before the action before (at the end when null);
    // changed is called with the options the user picks.
    ListOrderMenu(QMenu* view, QAction* before, std::function<void(const ListOptions&)> changed);
    // Ticks the items of options.
    void show(const ListOptions& options);

    QMenu* sortMenu() const { return sortMenu_; }
    QAction* subfoldersAction() const { return subfolders_; }

private:
    ListOptions picked() const;

    QMenu* sortMenu_ = nullptr;
    QAction* keys_[5] = {};
    QAction* reverse_ = nullptr;
    QAction* subfolders_ = nullptr;
    std::function<void(const ListOptions&)> changed_;
};
