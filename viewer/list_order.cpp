/*
 * Keeps the command line's list options in a function-local optional that overrides the
 * preferences until it is cleared; ListOrderMenu builds the Sort By submenu and Include Subfolders
 * toggle, ticks one window's options and reports the user's picks through a callback. remember()
 * clears the override before storing the options, so current() then reads them back from the
 * preferences.
 */
#include "viewer/list_order.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "prefs/preference_window.h"

namespace {

// Built on first use; empty means the preferences are in force.
std::optional<ListOptions>& launchOptions() {
    static std::optional<ListOptions> options;
    return options;
}

}  // namespace

ListOptions ListOrder::stored() {
    ListOptions o;
    // A stored key name that sortKeyNamed does not recognise falls back to sorting by name.
    o.order.key = sortKeyNamed(PreferenceWindow::prefSortOrder()).value_or(SortKey::Name);
    o.order.reverse = PreferenceWindow::prefSortReverse();
    o.recursive = PreferenceWindow::prefIncludeSubfolders();
    return o;
}

// stored() is evaluated even when launch options are set, because value_or takes its argument
// eagerly.
ListOptions ListOrder::current() { return launchOptions().value_or(stored()); }

void ListOrder::setLaunchOptions(const ListOptions& options) { launchOptions() = options; }

void ListOrder::useStored() { launchOptions().reset(); }

void ListOrder::remember(const ListOptions& options) {
    // Clearing first makes current() follow the options just stored.
    useStored();
    PreferenceWindow::setPrefListOrder(sortKeyName(options.order.key), options.order.reverse,
                                       options.recursive);
}

ListOrderMenu::ListOrderMenu(QMenu* view, QAction* before,
                             std::function<void(const ListOptions&)> changed)
    : QObject(view), changed_(std::move(changed)) {
    sortMenu_ = new QMenu(tr("Sort By"), view);
    sortMenu_->setObjectName(QStringLiteral("menuSortBy"));
    // The group is exclusive, so checking one key unchecks the others.
    auto* group = new QActionGroup(sortMenu_);
    // The order must match SortKey's numbering: show() indexes keys_ by the key's integer value
    // and picked() casts the index back.
    const char* titles[5] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Date Taken"),
                             QT_TR_NOOP("Date Modified"), QT_TR_NOOP("Size"), QT_TR_NOOP("Type")};
    for (int i = 0; i < 5; ++i) {
        keys_[i] = sortMenu_->addAction(tr(titles[i]));
        keys_[i]->setCheckable(true);
        keys_[i]->setData(i);
        group->addAction(keys_[i]);
    }
    sortMenu_->addSeparator();
    reverse_ = sortMenu_->addAction(tr("Reverse Order"));
    reverse_->setCheckable(true);
    subfolders_ = new QAction(tr("Include Subfolders"), view);
    subfolders_->setObjectName(QStringLiteral("actionIncludeSubfolders"));
    subfolders_->setCheckable(true);

    // Both items are inserted ahead of the new separator, so the menu reads Sort By, Include
    // Subfolders, separator, then before.
    QAction* separator = view->insertSeparator(before);
    view->insertMenu(separator, sortMenu_);
    view->insertAction(separator, subfolders_);
    // triggered, not toggled: only the user's choices are reported.
    for (QAction* a : {keys_[0], keys_[1], keys_[2], keys_[3], keys_[4], reverse_, subfolders_})
        connect(a, &QAction::triggered, this, [this] {
            if (changed_) changed_(picked());
        });
}

void ListOrderMenu::show(const ListOptions& options) {
    // The key's value must lie in 0..4 to index keys_.
    keys_[static_cast<int>(options.order.key)]->setChecked(true);
    reverse_->setChecked(options.order.reverse);
    subfolders_->setChecked(options.recursive);
}

ListOptions ListOrderMenu::picked() const {
    ListOptions o;
    // With no key checked, the key keeps the default of a fresh ListOptions.
    for (int i = 0; i < 5; ++i)
        if (keys_[i]->isChecked()) o.order.key = static_cast<SortKey>(i);
    o.order.reverse = reverse_->isChecked();
    o.recursive = subfolders_->isChecked();
    return o;
}
