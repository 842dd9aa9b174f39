#pragma once

#include <QColor>
#include <cstdint>

// One side of a view's border. A default border is solid, 0 wide and clear.
class IStyleBorder {
public:
    enum Type : int32_t { Solid = 0, Dashed = 1 };

    int32_t type() const { return type_; }
    void type(int32_t t) { type_ = t; }
    double width() const { return width_; }
    void width(double w) { width_ = w; }
    const QColor& color() const { return color_; }
    void color(const QColor& c) { color_ = c; }

private:
    int32_t type_ = Solid;
    double width_ = 0;
    QColor color_ = QColor(0, 0, 0, 0);
};
