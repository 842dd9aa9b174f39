// The Preferences rows for the order of the list: sort key, reverse order and
// sub-folders. New windows take them; open windows follow at once.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLatin1String>
#include <array>

#include "prefs/preference_store.h"
#include "prefs/preference_window.h"
#include "ui_PreferenceWindow.h"

namespace {

// Stored values are checked for the string type on reading, so a value of any other type counts as
// absent.
constexpr const char* kSortOrder = "sortOrder";
constexpr const char* kSortReverse = "sortReverse";
constexpr const char* kIncludeSubfolders = "includeSubfolders";

struct Key {
    const char* name;
    const char* title;
};
// The order here is the order of the "Sort by" menu. The name is what gets stored.
// QT_TRANSLATE_NOOP only marks the title for translation, and tr() in setupListOrder translates it
// under the same "PreferenceWindow" context.
constexpr std::array<Key, 5> kKeys = {{{"name", QT_TRANSLATE_NOOP("PreferenceWindow", "Name")},
                                       {"taken", QT_TRANSLATE_NOOP("PreferenceWindow", "Date taken")},
                                       {"modified", QT_TRANSLATE_NOOP("PreferenceWindow", "Date modified")},
                                       {"size", QT_TRANSLATE_NOOP("PreferenceWindow", "Size")},
                                       {"type", QT_TRANSLATE_NOOP("PreferenceWindow", "Type")}}};

// Only the exact string "yes" gives true; an absent key, "no", "YES" or a non-string value all
// give false.
bool yes(const char* key) {
    const QVariant v = PreferenceWindow::store()->value(QLatin1String(key));
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("yes");
}

}  // namespace

// The comparison is exact, so a stored "Size" falls back to "name". The returned text is the
// matching kKeys literal, never the stored string itself.
std::string PreferenceWindow::prefSortOrder() {
    const QVariant v = store()->value(QLatin1String(kSortOrder));
    if (v.typeId() == QMetaType::QString)
        for (const Key& k : kKeys)
            if (v.toString() == QLatin1String(k.name)) return k.name;
    return "name";
}

bool PreferenceWindow::prefSortReverse() { return yes(kSortReverse); }

bool PreferenceWindow::prefIncludeSubfolders() { return yes(kIncludeSubfolders); }

// The sort key is written without being checked; prefSortOrder reads any unknown value back as
// "name".
void PreferenceWindow::setPrefListOrder(std::string_view sortOrder, bool reverse,
                                        bool includeSubfolders) {
    PreferenceStore* s = store();
    s->setValue(QLatin1String(kSortOrder),
                QString::fromUtf8(sortOrder.data(), static_cast<qsizetype>(sortOrder.size())));
    s->setValue(QLatin1String(kSortReverse), QLatin1String(reverse ? "yes" : "no"));
    s->setValue(QLatin1String(kIncludeSubfolders), QLatin1String(includeSubfolders ? "yes" : "no"));
}

// ui_ must already be set up, holding formLayout and slideshowIntervalSelect.
void PreferenceWindow::setupListOrder() {
    sortSelect_ = new QComboBox(this);
    sortSelect_->setObjectName(QStringLiteral("sortSelect"));
    for (const Key& k : kKeys) sortSelect_->addItem(tr(k.title), QLatin1String(k.name));
    reverseCheck_ = new QCheckBox(tr("Reverse order"), this);
    reverseCheck_->setObjectName(QStringLiteral("sortReverseCheck"));
    subfoldersCheck_ = new QCheckBox(tr("Include subfolders"), this);
    subfoldersCheck_->setObjectName(QStringLiteral("includeSubfoldersCheck"));
    // Below the slideshow interval, above the default-viewer box.
    int row = 0;
    QFormLayout::ItemRole role;
    // If the interval menu sits at row 2, the three new rows go to rows 3, 4 and 5, and the rows
    // after them move down.
    ui_->formLayout->getWidgetPosition(ui_->slideshowIntervalSelect, &row, &role);
    ui_->formLayout->insertRow(row + 1, tr("Sort by:"), sortSelect_);
    ui_->formLayout->insertRow(row + 2, QString(), reverseCheck_);
    ui_->formLayout->insertRow(row + 3, QString(), subfoldersCheck_);
    // activated fires only on a user's choice, not on setCurrentIndex. toggled also fires on
    // setChecked, which is why listOrderChanged checks filling_.
    connect(sortSelect_, &QComboBox::activated, this, [this] { listOrderChanged(); });
    for (QCheckBox* box : {reverseCheck_, subfoldersCheck_})
        connect(box, &QCheckBox::toggled, this, [this] { listOrderChanged(); });
}

void PreferenceWindow::fillListOrder() {
    // The earlier value is restored rather than cleared, so a call made while windowDidLoad is
    // already filling keeps filling_ set.
    const bool wasFilling = filling_;
    filling_ = true;
    // prefSortOrder always returns one of the kKeys names, so findData finds a row.
    sortSelect_->setCurrentIndex(sortSelect_->findData(QString::fromStdString(prefSortOrder())));
    reverseCheck_->setChecked(prefSortReverse());
    subfoldersCheck_->setChecked(prefIncludeSubfolders());
    filling_ = wasFilling;
}

// All three values are stored together from the widgets' current states, whichever one changed,
// and then the delegate is told.
void PreferenceWindow::listOrderChanged() {
    if (filling_) return;
    setPrefListOrder(sortSelect_->currentData().toString().toStdString(), reverseCheck_->isChecked(),
                     subfoldersCheck_->isChecked());
    if (delegate_) delegate_->listOrderChanged();
}
