#pragma once
// A bare view tree with exactly what selector matching reads; kit views are
// matched by the same code (see the style tests for a real view tree).

#include <QSet>
#include <QString>

namespace kittest {

struct Node {
    struct Style {
        QString tag;
        QSet<QString> classes;
        const QString& tagName() const { return tag; }
        bool hasClass(const QString& c) const { return classes.contains(c.toLower()); }
    };
    Node* up = nullptr;
    QString id;
    int flags = 0;
    Style st;

    Node* parent() const { return up; }
    const QString& vid() const { return id; }
    int state() const { return flags; }
    const Style* style() const { return &st; }
};

}  // namespace kittest
