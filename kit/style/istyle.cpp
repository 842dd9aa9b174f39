/*
 * Turns CSS declarations into the computed values a kit view lays out and draws with, and re-runs
 * the cascade over a view and its descendants. A cascade resets some fields, then applies the
 * built-in sheet, the view's document sheet, the inline block kept in cssBlock_, and last the
 * pseudo-class rules of both sheets, so later declarations overwrite earlier ones. set() applies
 * declarations at once and appends them to cssBlock_ so every later cascade replays them.
 * applyDecl raises needsDisplay_/needsLayout_, which set() turns into marks on the view.
 * Background images may arrive late, so their callbacks reach the style through weak handles to
 * token_.
 */
#include "kit/style/istyle.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/resource/iresource_mananger.h"

namespace {

// The leading decimal number of a value, read as a float and widened: "12px"
// reads 12, "-1.5e1x" reads -15, text without a number reads 0. Values that
// overflow a float read 0 rather than infinity, which no layout survives.
double number(QStringView v) {
    // Scans the longest prefix shaped like a decimal float. For example "-1.5e1x" takes the sign,
    // "1", "." and "5" (count 2), then "e1", and stops at 'x', so strtof reads "-1.5e1", which is
    // -15.
    qsizetype i = 0;
    const qsizetype n = v.size();
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && v[i] >= u'0' && v[i] <= u'9') ++i;
        return i - from;
    };
    if (i < n && (v[i] == u'+' || v[i] == u'-')) ++i;
    qsizetype count = digits();
    if (i < n && v[i] == u'.') {
        ++i;
        count += digits();
    }
    // A lone sign or dot, as in "-" or ".x", has no digits and reads 0 without calling strtof.
    if (count == 0) return 0;
    // An exponent is kept only when digits follow it. "12em" backs up to the 'e', so "12" is
    // parsed and reads 12.
    if (i < n && (v[i] == u'e' || v[i] == u'E')) {
        qsizetype save = i++;
        if (i < n && (v[i] == u'+' || v[i] == u'-')) ++i;
        if (digits() == 0) i = save;
    }
    // The prefix holds only signs, digits, '.' and 'e', so the Latin-1 conversion loses nothing.
    const QByteArray text = v.left(i).toLatin1();
    const float f = std::strtof(text.constData(), nullptr);
    // For example "1e39" overflows a float, and strtof returns infinity, which becomes 0 here.
    return std::isfinite(f) ? double(f) : 0.0;
}

}  // namespace

// ---- Font sizes --------------------------------------------------------

double IStyle::smallFontSize() { return 11; }

double IStyle::normalFontSize() { return 13; }

double IStyle::largeFontSize() {
    // Computed once: 13 * 2 - 11 + 1 = 16.
    static const double size = normalFontSize() * 2 - smallFontSize() + 1;
    return size;
}

// ---- Lifetime ------------------------------------------------------------

IStyle::IStyle(IStyleNode* view)
    : view_(view), fontSize_(normalFontSize()), token_(std::make_shared<IStyle*>(this)) {
    // fontSize_ has no default member initializer, so the initializer list sets it. token_ points
    // back at this style and is owned only here, so weak copies of it expire when the style is
    // destroyed.
    reset();
}

// Destroying token_ expires the weak handles held by image callbacks still pending.
IStyle::~IStyle() = default;

// Only these fields are restored. Margins, padding, display, colour, font and the others keep
// whatever the previous cascade or set() left.
void IStyle::reset() {
    floatType_ = FloatLeft;
    resizeType_ = ResizeBoth;
    ratioWidth_ = 1;
    opacity_ = 1;
    // Each side gets its own default border. The "border" shorthand may later make all four point
    // at one shared object.
    borderLeft_ = std::make_shared<IStyleBorder>();
    borderRight_ = std::make_shared<IStyleBorder>();
    borderTop_ = std::make_shared<IStyleBorder>();
    borderBottom_ = std::make_shared<IStyleBorder>();
    // -1 means unset, so inheritedTextAlign() looks to the parent views.
    textAlign_ = -1;
    fontSize_ = normalFontSize();
    backgroundColor_ = QColor::fromRgbF(0, 0, 0, 0);
}

// ---- Styling ---------------------------------------------------------------

void IStyle::set(const QString& css, const QString& baseUrl) {
    // An empty but non-null string still runs and clears the marks.
    if (css.isNull()) return;
    // Cleared here so that markView() reflects only this call's declarations. The lambdas in
    // applyDecl raise them.
    needsDisplay_ = false;
    needsLayout_ = false;
    // The base URL is stored on the inline block, so later calls without one reuse the last given,
    // and url() references resolve against it.
    if (!baseUrl.isNull()) cssBlock_.baseUrl(baseUrl);
    const ICssBlock parsed = ICssBlock::fromCss(css, cssBlock_.baseUrl());
    for (const ICssDecl& decl : parsed.decls()) applyDecl(decl, parsed.baseUrl());
    // Recorded after being applied, so that computeOwn() replays them after the sheets on every
    // cascade.
    cssBlock_.addDecls(parsed.decls());
    markView(needsDisplay_, needsLayout_);
}

// The value is written with six decimals, so 12.5 becomes "width: 12.500000", and number() reads
// it back through a float.
void IStyle::setWidth(double w) { set(QStringLiteral("width: %1").arg(w, 0, 'f', 6)); }

void IStyle::setHeight(double h) { set(QStringLiteral("height: %1").arg(h, 0, 'f', 6)); }

void IStyle::setSize(QSizeF size) {
    setWidth(size.width());
    setHeight(size.height());
}

// For example a fraction of 0.5 becomes "width: 50.000000%", which applyDecl stores as ratioWidth_
// 0.5.
void IStyle::setRatioWidth(double fraction) {
    set(QStringLiteral("width: %1%").arg(fraction * 100, 0, 'f', 6));
}

void IStyle::setRatioHeight(double fraction) {
    set(QStringLiteral("height: %1%").arg(fraction * 100, 0, 'f', 6));
}

void IStyle::setOpacity(double opacity) {
    set(QStringLiteral("opacity: %1").arg(opacity, 0, 'f', 6));
}

// The border-box width is the content plus padding plus border widths. For example content 100,
// padding 5 + 5 and borders 1 + 1 give 112.
void IStyle::setInnerWidth(double width) {
    ratioWidth_ = 0;
    w_ = width + padding_.left + padding_.right + borderLeft_->width() + borderRight_->width();
}

void IStyle::setInnerHeight(double height) {
    ratioHeight_ = 0;
    h_ = height + padding_.top + padding_.bottom + borderTop_->width() + borderBottom_->width();
}

void IStyle::applyDecl(const ICssDecl& decl, const QString& baseUrl) {
    const QString& key = decl.key();
    const QString& val = decl.val();
    // These set the flags that set() reads after its loop. A known key always sets its flag, even
    // when its value is not recognised.
    auto layout = [this] { needsLayout_ = true; };
    auto display = [this] { needsDisplay_ = true; };

    // Any other value leaves displayType_ as it was.
    if (key == u"display") {
        if (val == u"auto")
            displayType_ = DisplayAuto;
        else if (val == u"none")
            displayType_ = DisplayNone;
        layout();
    } else if (key == u"float" || key == u"align") {
        if (val == u"left")
            floatType_ = FloatLeft;
        else if (val == u"right")
            floatType_ = FloatRight;
        else if (val == u"center")
            floatType_ = FloatCenter;
        layout();
    } else if (key == u"valign") {
        if (val == u"top")
            valignType_ = VAlignTop;
        else if (val == u"bottom")
            valignType_ = VAlignBottom;
        else if (val == u"middle")
            valignType_ = VAlignMiddle;
        layout();
    } else if (key == u"clear") {
        if (val == u"left")
            clearType_ = ClearLeft;
        else if (val == u"right")
            clearType_ = ClearRight;
        else if (val == u"both")
            clearType_ = ClearBoth;
        else if (val == u"none")
            clearType_ = ClearNone;
        layout();
    } else if (key == u"width" || key == u"height") {
        const bool horizontal = key == u"width";
        // Width and height share one path through references to the matching size, ratio and
        // resize bit.
        double& size = horizontal ? w_ : h_;
        double& ratio = horizontal ? ratioWidth_ : ratioHeight_;
        const int32_t bit = horizontal ? ResizeWidth : ResizeHeight;
        // "auto" clears the ratio and lets that side resize. The fixed size is left as it was.
        if (val == u"auto") {
            ratio = 0;
            resizeType_ |= bit;
        } else if (val.contains(u'%')) {
            size = 0;
            // For example "50%" gives 0.5, rounded through a float. The fixed size is zeroed and
            // resizing on that side is turned off.
            ratio = double(float(number(val) / 100));
            resizeType_ &= ~bit;
        } else {
            size = number(val);
            ratio = 0;
            resizeType_ &= ~bit;
        }
        layout();
    } else if (key == u"aspect-ratio") {
        // "auto" reads 0 and "150%" reads 1.5. "16/9" reads about 1.7778, and "4/0" reads 0.
        if (val == u"auto") {
            aspectRatio_ = 0;
        } else if (val.contains(u'%')) {
            aspectRatio_ = number(val) / 100;
        } else if (const qsizetype slash = val.indexOf(u'/'); slash >= 0) {
            const float num = float(number(QStringView(val).left(slash)));
            // The right side is trimmed so that "16 / 9" parses. On the left, number() already
            // stops at the space.
            const float den = float(number(IPlexUtil::trim(val.mid(slash + 1))));
            // A zero denominator or an overflowing quotient means no usable
            // ratio rather than infinity.
            const float q = den != 0 ? num / den : 0.0f;
            aspectRatio_ = std::isfinite(q) ? double(q) : 0.0;
        } else {
            aspectRatio_ = number(val);
        }
        layout();
    } else if (key == u"margin") {
        margin_ = parseEdge(val);
        layout();
    } else if (key == u"margin-top" || key == u"margin-right" || key == u"margin-bottom" ||
               key == u"margin-left") {
        // A single side keeps the other three sides from earlier declarations.
        const double v = number(val);
        (key == u"margin-top"      ? margin_.top
         : key == u"margin-right"  ? margin_.right
         : key == u"margin-bottom" ? margin_.bottom
                                   : margin_.left) = v;
        layout();
    } else if (key == u"padding") {
        padding_ = parseEdge(val);
        layout();
    } else if (key == u"padding-top" || key == u"padding-right" || key == u"padding-bottom" ||
               key == u"padding-left") {
        const double v = number(val);
        (key == u"padding-top"      ? padding_.top
         : key == u"padding-right"  ? padding_.right
         : key == u"padding-bottom" ? padding_.bottom
                                    : padding_.left) = v;
        layout();
    } else if (key == u"border") {
        const auto border = parseBorder(val);
        // All four sides share one border object, and the draw type becomes "all sides alike"
        // without comparing them.
        borderTop_ = borderRight_ = borderBottom_ = borderLeft_ = border;
        borderDrawType_ = BorderDrawAll;
        display();
    } else if (key == u"border-top" || key == u"border-right" || key == u"border-bottom" ||
               key == u"border-left") {
        (key == u"border-top"      ? borderTop_
         : key == u"border-right"  ? borderRight_
         : key == u"border-bottom" ? borderBottom_
                                   : borderLeft_) = parseBorder(val);
        // A change to one side re-derives whether all four sides now match.
        determineBorderDrawType();
        display();
    } else if (key == u"border-radius") {
        borderRadius_ = number(val);
        display();
    } else if (key == u"text-align") {
        // Alignments are numbered 0 to 3. An unknown value keeps the previous alignment, which may
        // be -1 (unset).
        if (val == u"left")
            textAlign_ = 0;
        else if (val == u"center")
            textAlign_ = 1;
        else if (val == u"right")
            textAlign_ = 2;
        else if (val == u"justify")
            textAlign_ = 3;
        layout();
    } else if (key == u"font-size") {
        // A percentage is taken of the normal size, so "150%" gives 1.5 * 13 = 19.5.
        if (val == u"small")
            fontSize_ = smallFontSize();
        else if (val == u"large")
            fontSize_ = largeFontSize();
        else if (val == u"normal")
            fontSize_ = normalFontSize();
        else if (val.contains(u'%'))
            fontSize_ = number(val) / 100 * normalFontSize();
        else
            fontSize_ = number(val);
        // applyFont() rebuilds the font from size, family and weight together, so the order of
        // these declarations does not matter.
        applyFont();
        layout();
    } else if (key == u"font-family") {
        fontFamily_ = val;
        applyFont();
        layout();
    } else if (key == u"font-weight") {
        // Any value other than "bold" becomes "normal".
        fontWeight_ = val == u"bold" ? QStringLiteral("bold") : QStringLiteral("normal");
        applyFont();
        layout();
    } else if (key == u"color") {
        // "none" clears the colour, so inheritedColor() falls through to the parent.
        if (val == u"none")
            color_.reset();
        else
            color_ = IPlexUtil::colorFromHex(val);
        display();
    } else if (key == u"background") {
        parseBackground(val, baseUrl);
        display();
    } else if (key == u"opacity") {
        opacity_ = number(val);
        display();
    } else if (key == u"left") {
        left_ = number(val);
        layout();
    } else if (key == u"top") {
        top_ = number(val);
        layout();
    }
}

// Takes CSS shorthand order and returns IEdges in its own order: top, left, bottom, right. For
// example "4 8" gives 4 for top and bottom and 8 for left and right.
IEdges IStyle::parseEdge(const QString& value) const {
    const QStringList p = IPlexUtil::split(value);
    switch (p.size()) {
        case 1: {
            const double a = number(p[0]);
            return {a, a, a, a};
        }
        case 2: {
            const double v = number(p[0]), h = number(p[1]);
            return {v, h, v, h};
        }
        case 3: {
            const double t = number(p[0]), h = number(p[1]), b = number(p[2]);
            return {t, h, b, h};
        }
        case 4:
            // top, right, bottom, left
            return {number(p[0]), number(p[3]), number(p[2]), number(p[1])};
        // No pieces, or more than four, give all-zero edges.
        default:
            return {};
    }
}

// Reads the pieces as width, style and colour, for example "2 dashed #abc". Any second word other
// than "dashed" means solid, and missing pieces keep the default border's values.
std::shared_ptr<IStyleBorder> IStyle::parseBorder(const QString& value) const {
    auto border = std::make_shared<IStyleBorder>();
    if (value == u"none") return border;
    const QStringList p = IPlexUtil::split(value);
    if (p.size() > 0) border->width(number(p[0]));
    if (p.size() > 1) border->type(p[1] == u"dashed" ? IStyleBorder::Dashed : IStyleBorder::Solid);
    if (p.size() > 2) border->color(IPlexUtil::colorFromHex(p[2]));
    return border;
}

void IStyle::determineBorderDrawType() {
    const IStyleBorder& t = *borderTop_;
    auto same = [&t](const IStyleBorder& o) {
        // Only width and colour are compared, so sides that differ only in style count as alike.
        return t.width() == o.width() && t.color() == o.color();
    };
    borderDrawType_ = same(*borderBottom_) && same(*borderLeft_) && same(*borderRight_)
                          ? BorderDrawAll
                          : BorderDrawSides;
}

void IStyle::parseBackground(const QString& value, const QString& baseUrl) {
    QString ref;
    // Pieces are read left to right, so a later colour or repeat overrides an earlier one. ref
    // stays null unless a url() piece appears.
    for (const QString& piece : IPlexUtil::split(value)) {
        if (piece.startsWith(u'#')) {
            backgroundColor_ = IPlexUtil::colorFromHex(piece);
        } else if (piece.contains(u"url(")) {
            static const QString quotes = QStringLiteral("'\")");
            // Starts after the four characters "url(" and trims quotes and ')' from both ends, so
            // url('a.png') gives a.png. An empty url() yields an empty, non-null string.
            qsizetype b = 4, e = piece.size();
            while (b < e && quotes.contains(piece[b])) ++b;
            while (e > b && quotes.contains(piece[e - 1])) --e;
            ref = b < e ? piece.mid(b, e - b) : QStringLiteral("");
        } else if (piece == u"none") {
            backgroundColor_ = QColor::fromRgbF(0, 0, 0, 0);
            backgroundImage_ = QImage();
            backgroundRepeat_ = false;
        } else if (piece == u"repeat") {
            backgroundRepeat_ = true;
        } else if (piece == u"no-repeat") {
            backgroundRepeat_ = false;
        }
    }
    // The previous image is dropped on every background declaration. A new one arrives only
    // through the callback below.
    backgroundImage_ = QImage();
    if (ref.isNull()) return;
    // A data URI is passed through as it is. Any other reference is resolved against the
    // declaration's base URL.
    if (!IPlexUtil::isDataURI(ref)) ref = IPlexUtil::buildPath(baseUrl, ref);
    if (ref.isEmpty()) return;

    // The image may arrive later; it only lands while the view is still in the
    // state it was requested for (a hover background must not appear after the
    // pointer has left).
    const int32_t requestedState = view_ ? view_->state() : 0;
    std::weak_ptr<IStyle*> weak = token_;
    IResourceMananger::sharedMananger()->loadImageSrc(
        ref, [weak, requestedState](const QImage& img) {
            const auto alive = weak.lock();
            // An asynchronous load can finish after the style is gone. The expired token then
            // makes the callback do nothing.
            if (!alive) return;
            IStyle* style = *alive;
            IStyleNode* view = style->view_;
            // The view's state has changed since the request, so the image no longer applies.
            if (view && view->state() != requestedState) return;
            style->backgroundImage_ = img;
            if (view) view->setNeedsDisplay(true);
        });
}

void IStyle::applyFont() {
    // Without the GUI application, font_ keeps its previous value.
    if (!QGuiApplication::instance()) return;  // fonts need the GUI application
    const bool bold = fontWeight_ == u"bold";
    QFont f;
    // The named family is used only when it is installed. Otherwise the system's general font is
    // used.
    if (!fontFamily_.isNull() && QFontDatabase::hasFamily(fontFamily_)) {
        f = QFont(fontFamily_);
    } else {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    f.setBold(bold);
    // A size of zero or less keeps the base font's own size.
    if (fontSize_ > 0) f.setPointSizeF(fontSize_);
    font_ = f;
}

// ---- Cascade ---------------------------------------------------------------

void IStyle::applySheet(const IStyleSheet* sheet, bool pseudo) {
    // Rules are matched against a view, so a style without one applies no sheet.
    if (!sheet || !view_) return;
    // Rules are shared: hold them while their declarations run, in case a
    // callback changes the sheet.
    const std::vector<IStyleSheet::RulePtr> rules = sheet->rules();
    for (const auto& rule : rules) {
        // Each pass applies only the rules on its side of the pseudo-class split, and only those
        // that match this view.
        if (rule->containsPseudoClass() != pseudo || !rule->matchView(view_)) continue;
        const ICssBlock& block = rule->declBlock();
        for (const ICssDecl& decl : block.decls()) applyDecl(decl, block.baseUrl());
    }
}

// Order matters: pseudo-class rules come last, so they override inline declarations as well as the
// plain rules of both sheets.
void IStyle::computeOwn() {
    const IStyleSheet* document = view_ ? view_->inheritedStyleSheet() : nullptr;
    const IStyleSheet* builtin = IStyleSheet::builtin();
    reset();
    applySheet(builtin, false);
    applySheet(document, false);
    const ICssBlock inlineBlock = cssBlock_;
    for (const ICssDecl& decl : inlineBlock.decls()) applyDecl(decl, inlineBlock.baseUrl());
    applySheet(builtin, true);
    applySheet(document, true);
}

// A style without a view recomputes only itself and marks nothing.
void IStyle::renderAllCss() {
    if (!view_) {
        computeOwn();
        return;
    }
    // Pre-order walk with an explicit stack: deep view trees must not exhaust
    // the call stack.
    std::vector<IStyleNode*> stack{view_};
    std::vector<IStyleNode*> done;
    while (!stack.empty()) {
        IStyleNode* v = stack.back();
        stack.pop_back();
        if (IStyle* s = v->style()) s->computeOwn();
        done.push_back(v);
        for (qsizetype i = v->subCount() - 1; i >= 0; --i)
            if (IStyleNode* sub = v->subAt(i)) stack.push_back(sub);
    }
    // The marks are set only after the whole subtree is computed.
    for (IStyleNode* v : done) {
        v->setNeedsLayout(true);
        v->setNeedsDisplay(true);
    }
}

void IStyle::markView(bool display, bool layout) {
    if (!view_) return;
    if (display) view_->setNeedsDisplay(true);
    if (layout) view_->setNeedsLayout(true);
}

// ---- Classes and id --------------------------------------------------------

void IStyle::setClass(const QString& name) {
    // The set is cleared first, so the new name stays alone and only addClass() runs a cascade.
    classes_.clear();
    addClass(name);
}

void IStyle::addClass(const QString& name) {
    // The cascade runs even when the class was already present.
    classes_.insert(name.toLower());
    renderAllCss();
}

void IStyle::removeClass(const QString& name) {
    classes_.remove(name.toLower());
    renderAllCss();
}

bool IStyle::hasClass(const QString& name) const { return classes_.contains(name.toLower()); }

// The id lives on the view, so without a view there is nowhere to store it.
void IStyle::setId(const QString& id) {
    if (!view_) return;
    view_->vid(id);
    if (view_->inheritedStyleSheet()) renderAllCss();
}

// ---- Inheritance -----------------------------------------------------------

std::optional<QFont> IStyle::inheritedFont() const {
    // Walks up through the parent views' styles. The walk stops at the first value set, at a view
    // without a parent, or at a parent without a style.
    for (const IStyle* s = this; s;
         s = s->view_ && s->view_->parent() ? s->view_->parent()->style() : nullptr)
        if (s->font_) return s->font_;
    return std::nullopt;
}

std::optional<QColor> IStyle::inheritedColor() const {
    for (const IStyle* s = this; s;
         s = s->view_ && s->view_->parent() ? s->view_->parent()->style() : nullptr)
        if (s->color_) return s->color_;
    return std::nullopt;
}

// Climbs while the alignment is unset (-1). The result is -1 when no ancestor reached sets one.
int32_t IStyle::inheritedTextAlign() const {
    const IStyle* s = this;
    while (s->textAlign_ == -1 && s->view_ && s->view_->parent() && s->view_->parent()->style())
        s = s->view_->parent()->style();
    return s->textAlign_;
}

// Swaps the numbers for centre and right. Unset (-1) and left both map to 0.
int IStyle::inheritedNSTextAlign() const {
    switch (inheritedTextAlign()) {
        case 1:
            return 2;  // centre
        case 2:
            return 1;  // right
        case 3:
            return 3;  // justified
        default:
            return 0;  // left
    }
}

// ---- Geometry --------------------------------------------------------------

double IStyle::innerWidth() const {
    // The inverse of setInnerWidth(): the border-box width minus padding and border widths.
    return w_ - padding_.left - padding_.right - borderLeft_->width() - borderRight_->width();
}

double IStyle::innerHeight() const {
    return h_ - padding_.top - padding_.bottom - borderTop_->width() - borderBottom_->width();
}

double IStyle::outerWidth() const { return w_ + margin_.left + margin_.right; }

double IStyle::outerHeight() const { return h_ + margin_.top + margin_.bottom; }

// The box starts one margin to the left of and above x_/y_, and spans the outer size.
QRectF IStyle::outerBox() const {
    return {x_ - margin_.left, y_ - margin_.top, outerWidth(), outerHeight()};
}

IEdges IStyle::borderEdge() const {
    // Kept in IEdges order: top, left, bottom, right.
    return {borderTop_->width(), borderLeft_->width(), borderBottom_->width(),
            borderRight_->width()};
}
