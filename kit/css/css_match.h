#pragma once

// Selector matching, written against any view type that offers
//   parent() -> View*, vid() -> QString, state() -> int,
//   style()->tagName() -> QString, style()->hasClass(QString) -> bool,
// so the same code serves kit views and lightweight trees.

#include <QString>
#include <QStringList>
#include <QStringView>

#include "kit/base/iview_state.h"

namespace css_match {

template <class View>
bool matchElement(QStringView el, View* view) {
    if (!view) return false;
    if (const qsizetype colon = el.indexOf(u':'); colon >= 0) {
        const int state = view->state();
        QStringView pseudo;
        if (state & IViewStateActive)
            pseudo = u"active";
        else if (state & IViewStateHover)
            pseudo = u"hover";
        else
            return false;
        // The second piece names the pseudo-class; pieces after it are ignored.
        QStringView rest = el.mid(colon + 1);
        if (const qsizetype next = rest.indexOf(u':'); next >= 0) rest = rest.left(next);
        return rest == pseudo && matchElement(el.left(colon), view);
    }
    if (el == u"*") return true;
    if (el.startsWith(u'#')) {
        const QString id = view->vid();
        return !id.isNull() && el.mid(1) == id;
    }
    if (el.startsWith(u'.')) return view->style()->hasClass(el.mid(1).toString());
    if (const qsizetype dot = el.indexOf(u'.'); dot >= 0) {
        QStringView cls = el.mid(dot + 1);
        if (const qsizetype next = cls.indexOf(u'.'); next >= 0) cls = cls.left(next);
        return matchElement(el.left(dot), view) && view->style()->hasClass(cls.toString());
    }
    const QString tag = view->style()->tagName();
    return !tag.isNull() && el == tag;
}

// Walks the elements right to left without backtracking: the last element
// matches the view; ">" needs the element before it to match the immediate
// parent; any other element matches the nearest matching ancestor.
template <class View>
bool matchSelectors(const QStringList& elements, View* view) {
    qsizetype i = elements.size() - 1;
    if (i < 0 || !matchElement(QStringView(elements[i]), view)) return false;
    View* cursor = view->parent();
    for (--i; i >= 0; --i) {
        if (!cursor) return false;
        if (elements[i] == u">") {
            if (i == 0 || !matchElement(QStringView(elements[i - 1]), cursor)) return false;
            cursor = cursor->parent();
            --i;
            continue;
        }
        View* v = cursor;
        while (v && !matchElement(QStringView(elements[i]), v)) v = v->parent();
        if (!v) return false;
        cursor = v->parent();
    }
    return true;
}

}  // namespace css_match
