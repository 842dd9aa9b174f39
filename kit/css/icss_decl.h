#pragma once

#include <QString>

// One CSS declaration: a property name and its value text. Parsers store the
// key trimmed and lower-case and the value trimmed (lower-case except for
// "background", whose url() references keep their case); this class stores
// whatever it is given.
class ICssDecl {
public:
    ICssDecl() = default;
    ICssDecl(QString key, QString val) : key_(std::move(key)), val_(std::move(val)) {}

    const QString& key() const { return key_; }
    void key(const QString& k) { key_ = k; }
    const QString& val() const { return val_; }
    void val(const QString& v) { val_ = v; }

    bool operator==(const ICssDecl&) const = default;

private:
    QString key_;
    QString val_;
};
