#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "kit/css/icss_block.h"
#include "kit/style/iedges.h"
#include "kit/style/istyle_border.h"
#include "kit/style/istyle_node.h"

class IStyleSheet;

// The computed style of one kit view: its inline declarations, class set and
// tag name, and the values layout and drawing read. Lengths are unitless
// points; a number in a declaration is its leading decimal number read as a
// float ("12px" reads 12, "abc" reads 0).
//
// The owning view creates the style and outlives it, so view() is a plain
// back pointer (null for a style without a view: such a style computes values
// but marks and cascades nothing). The style sees its view only as an
// IStyleNode. Main thread only.
class IStyle {
public:
    enum Display : int32_t { DisplayAuto = 0, DisplayNone = 1 };
    enum Float : int32_t { FloatLeft = 1, FloatRight = 2, FloatCenter = 3 };
    enum Clear : int32_t { ClearNone = 0, ClearLeft = 1, ClearRight = 2, ClearBoth = 3 };
    enum Resize : int32_t { ResizeNone = 0, ResizeWidth = 1, ResizeHeight = 2, ResizeBoth = 3 };
    enum VAlign : int32_t { VAlignTop = 0, VAlignBottom = 1, VAlignMiddle = 2 };
    enum Overflow : int32_t { OverflowHidden = 0, OverflowVisible = 1 };
    // borderDrawType: 0 none, 1 sides differ, 2 all sides alike.
    enum BorderDraw : int32_t { BorderDrawNone = 0, BorderDrawSides = 1, BorderDrawAll = 2 };

    explicit IStyle(IStyleNode* view = nullptr);
    ~IStyle();
    IStyle(const IStyle&) = delete;
    IStyle& operator=(const IStyle&) = delete;

    // System font sizes in points; large = 2 * normal - small + 1.
    static double smallFontSize();
    static double normalFontSize();
    static double largeFontSize();

    // ---- Styling --------------------------------------------------------
    // Parses declaration text, applies each declaration at once and records it
    // in the inline block (re-applied by every cascade). Marks the view for
    // display and/or layout as the declarations require. Null text: no-op.
    void set(const QString& css, const QString& baseUrl = QString());
    void setWidth(double w);
    void setHeight(double h);
    void setSize(QSizeF size);
    // `fraction` 0.5 means "50%".
    void setRatioWidth(double fraction);
    void setRatioHeight(double fraction);
    void setOpacity(double opacity);
    // Fixes the border-box size from a measured content size: marks nothing and
    // records no declaration.
    void setInnerWidth(double width);
    void setInnerHeight(double height);

    // Applies one declaration to the computed values; unknown keys and values
    // are ignored (a known key with an unknown value still sets its mark).
    void applyDecl(const ICssDecl& decl, const QString& baseUrl);
    // Resets the values every cascade starts from.
    void reset();
    // Recomputes this style from the built-in sheet, the view's document sheet
    // and the inline block, then the styles of all child views.
    void renderAllCss();

    // Class names are lower-cased and taken whole; changes re-run the cascade.
    void setClass(const QString& name);
    void addClass(const QString& name);
    void removeClass(const QString& name);
    bool hasClass(const QString& name) const;
    // Sets the view's id; re-runs the cascade when the view has a document sheet.
    void setId(const QString& id);

    // ---- Inheritance ----------------------------------------------------
    // Own value, else the parent view's, else none / -1.
    std::optional<QFont> inheritedFont() const;
    std::optional<QColor> inheritedColor() const;
    int32_t inheritedTextAlign() const;
    // The inherited alignment in the label's numbering (UITextAlignment):
    // centre 1 -> 2, right 2 -> 1, justify 3 -> 3, anything else left 0.
    int inheritedNSTextAlign() const;

    // ---- Geometry -------------------------------------------------------
    QSizeF size() const { return {w_, h_}; }
    double innerWidth() const;
    double innerHeight() const;
    double outerWidth() const;
    double outerHeight() const;
    QRectF rect() const { return {x_, y_, w_, h_}; }
    QRectF outerBox() const;
    IEdges borderEdge() const;

    // ---- Flags ----------------------------------------------------------
    bool hidden() const { return displayType_ == DisplayNone; }
    bool floatLeft() const { return floatType_ & FloatLeft; }
    bool floatRight() const { return floatType_ & FloatRight; }
    bool floatCenter() const { return floatType_ == FloatCenter; }
    bool clearNone() const { return clearType_ == ClearNone; }
    bool clearLeft() const { return clearType_ & ClearLeft; }
    bool clearRight() const { return clearType_ & ClearRight; }
    bool clearBoth() const { return clearType_ == ClearBoth; }
    bool resizeNone() const { return resizeType_ == ResizeNone; }
    bool resizeWidth() const { return resizeType_ & ResizeWidth; }
    bool resizeHeight() const { return resizeType_ & ResizeHeight; }
    bool resizeBoth() const { return resizeType_ == ResizeBoth; }
    bool overflowHidden() const { return overflowType_ == OverflowHidden; }
    bool overflowVisible() const { return overflowType_ == OverflowVisible; }

    // ---- Fields ---------------------------------------------------------
    double ratioWidth() const { return ratioWidth_; }
    double ratioHeight() const { return ratioHeight_; }
    double aspectRatio() const { return aspectRatio_; }
    double opacity() const { return opacity_; }
    bool needsDisplay() const { return needsDisplay_; }
    bool needsLayout() const { return needsLayout_; }
    bool backgroundRepeat() const { return backgroundRepeat_; }
    int32_t displayType() const { return displayType_; }
    int32_t overflowType() const { return overflowType_; }
    int32_t clearType() const { return clearType_; }
    int32_t floatType() const { return floatType_; }
    int32_t resizeType() const { return resizeType_; }
    int32_t valignType() const { return valignType_; }
    int32_t borderDrawType() const { return borderDrawType_; }
    double borderRadius() const { return borderRadius_; }
    double fontSize() const { return fontSize_; }
    const QString& fontWeight() const { return fontWeight_; }
    const QString& fontFamily() const { return fontFamily_; }
    const QColor& backgroundColor() const { return backgroundColor_; }
    const QImage& backgroundImage() const { return backgroundImage_; }
    const IEdges& margin() const { return margin_; }
    const IEdges& padding() const { return padding_; }
    const IStyleBorder& borderTop() const { return *borderTop_; }
    const IStyleBorder& borderLeft() const { return *borderLeft_; }
    const IStyleBorder& borderBottom() const { return *borderBottom_; }
    const IStyleBorder& borderRight() const { return *borderRight_; }

    double x() const { return x_; }
    void x(double v) { x_ = v; }
    double y() const { return y_; }
    void y(double v) { y_ = v; }
    double w() const { return w_; }
    void w(double v) { w_ = v; }
    double h() const { return h_; }
    void h(double v) { h_ = v; }
    double top() const { return top_; }
    void top(double v) { top_ = v; }
    double left() const { return left_; }
    void left(double v) { left_ = v; }
    const std::optional<QFont>& font() const { return font_; }
    void font(const std::optional<QFont>& f) { font_ = f; }
    const std::optional<QColor>& color() const { return color_; }
    void color(const std::optional<QColor>& c) { color_ = c; }
    int32_t textAlign() const { return textAlign_; }
    void textAlign(int32_t a) { textAlign_ = a; }
    const QSet<QString>& classes() const { return classes_; }
    void classes(const QSet<QString>& c) { classes_ = c; }
    IStyleNode* view() const { return view_; }
    void view(IStyleNode* v) { view_ = v; }
    // Null until the view names its tag ("view" for a plain kit view).
    const QString& tagName() const { return tagName_; }
    void tagName(const QString& t) { tagName_ = t; }
    const ICssBlock& cssBlock() const { return cssBlock_; }
    void cssBlock(const ICssBlock& b) { cssBlock_ = b; }

private:
    // Steps of one view's cascade, without its children.
    void computeOwn();
    void applySheet(const IStyleSheet* sheet, bool pseudo);
    void applyFont();
    IEdges parseEdge(const QString& value) const;
    std::shared_ptr<IStyleBorder> parseBorder(const QString& value) const;
    void parseBackground(const QString& value, const QString& baseUrl);
    void determineBorderDrawType();
    void markView(bool display, bool layout);

    IStyleNode* view_ = nullptr;
    double ratioWidth_ = 1;
    double ratioHeight_ = 0;
    double opacity_ = 1;
    std::optional<QFont> font_;
    std::optional<QColor> color_;
    int32_t textAlign_ = -1;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    bool backgroundRepeat_ = false;
    int32_t displayType_ = DisplayAuto;
    int32_t overflowType_ = OverflowHidden;
    int32_t clearType_ = ClearNone;
    int32_t floatType_ = FloatLeft;
    int32_t resizeType_ = ResizeBoth;
    int32_t valignType_ = VAlignTop;
    int32_t borderDrawType_ = BorderDrawNone;
    double aspectRatio_ = 0;
    QSet<QString> classes_;
    QString tagName_;
    double top_ = 0, left_ = 0;
    double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    double borderRadius_ = 0;
    std::shared_ptr<IStyleBorder> borderLeft_, borderRight_, borderTop_, borderBottom_;
    double fontSize_;
    QString fontWeight_;
    QString fontFamily_;
    QColor backgroundColor_ = QColor(0, 0, 0, 0);
    QImage backgroundImage_;
    ICssBlock cssBlock_;
    IEdges margin_;
    IEdges padding_;
    // Weak handles to this style let late image callbacks detect that it is gone.
    std::shared_ptr<IStyle*> token_;
};
