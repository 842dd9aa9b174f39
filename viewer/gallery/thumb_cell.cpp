/*
 * Builds and updates the nodes of one thumbnail cell under its parent node: a frame for selection
 * or hover, the thumbnail, a failure mark, and a name label on a dark strip. dress is called again
 * whenever the look changes. It rebuilds the frame every time, creates the thumbnail and the mark
 * once, and keeps the label only while the cell is selected or hovered. Each child node is owned
 * by its own unique_ptr.
 */
#include "viewer/gallery/thumb_cell.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/impl/text_sprite.h"
#include "engine/node.h"
#include "stage/image_to_sprite.h"
#include "thumbs/thumbnail_maker.h"

namespace {

constexpr float kLabelPoints = 12;
// Depths within the cell: nearer (more negative) covers farther.
constexpr float kFrameZ = 0, kThumbZ = -1, kStripZ = -2, kLabelZ = -3;

const QColor kSelection(66, 133, 244);
const QColor kHover(255, 255, 255);

// The mark of a file that could not be read: a red disc with a white cross.
QImage failureMark(int side) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 50, 50));
    p.drawEllipse(QRectF(0, 0, side, side));
    p.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap));
    // The cross runs from 32% to 68% of the side along both diagonals.
    const double a = side * 0.32, b = side * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return img;
}

}  // namespace

// A 1x1 image of one colour, stretched by the node's size, draws a solid rectangle; the caller
// owns the returned node.
orra::SpriteNode* solidNode(QColor color) {
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(color);
    auto* node = new orra::SpriteNode();
    node->sprite(mosa::imageToSprite(one));
    return node;
}

ThumbCell::ThumbCell() : node(std::make_unique<orra::Node>()) {}

// The children are released before the node they were added to.
ThumbCell::~ThumbCell() {
    mark.reset();
    label.reset();
    strip.reset();
    thumb.reset();
    frame.reset();
    node.reset();
}

bool ThumbCell::showsThumbnail() const { return thumb && thumb->sprite(); }

void ThumbCell::dress(const Look& look) {
    const float side = look.side;
    selected = look.selected;
    // The frame: the selection, or a light veil under the pointer.
    frame.reset();
    if (look.selected || look.hovered) {
        frame.reset(solidNode(look.selected ? kSelection : kHover));
        node->addSubnode(frame.get(), false);
        frame->size(side, side, 0);
        frame->position(0, 0, kFrameZ);
        frame->opacity(look.selected ? 1.0f : 0.18f);
    }

    if (look.image && !look.image->isNull()) {
        // The texture is made once; a later image for the same cell keeps the first sprite, and
        // only the size follows the new image.
        if (!thumb) {
            thumb = std::make_unique<orra::SpriteNode>();
            thumb->sprite(mosa::imageToSprite(*look.image));
            node->addSubnode(thumb.get());
        }
        // Fitted to the thumbnail box rather than the cell, so the inset stays around it.
        const QSize fit = thumbs::fittedSize(look.image->width(), look.image->height(), look.thumbPixels);
        thumb->size(static_cast<float>(fit.width()), static_cast<float>(fit.height()), 0);
        thumb->position(0, 0, kThumbZ);
    }

    // The mark is added once and stays; nothing here removes it when failed turns false.
    if (look.failed && !mark) {
        // About 28% of the side and at least 12: a side of 256 gives 71.
        const int markSide = std::max(12, static_cast<int>(side * 0.28f));
        mark = std::make_unique<orra::SpriteNode>();
        mark->sprite(mosa::imageToSprite(failureMark(markSide)));
        node->addSubnode(mark.get());
        mark->position(0, 0, kLabelZ);
    }

    // The name, on a dark strip along the bottom.
    if (look.nameShown && (look.selected || look.hovered)) {
        // The text is fixed once the label exists; a later change of path or side does not render
        // it again.
        if (!label) {
            // Elided to the cell's width: a long name must not cover its neighbours.
            QFont font;
            font.setPixelSize(std::max(1, static_cast<int>(kLabelPoints * look.ratio)));
            const QString name = QFontMetricsF(font).elidedText(
                QFileInfo(QString::fromStdString(look.path)).fileName(), Qt::ElideMiddle,
                side - 10 * look.ratio);
            label = std::make_unique<orra::SpriteNode>();
            label->sprite(orra::TextSprite::create(name.toUtf8().constData(), kLabelPoints * look.ratio,
                                                   orra::Color(1, 1, 1, 1)));
            strip.reset(solidNode(QColor(0, 0, 0)));
            strip->opacity(0.6f);
            node->addSubnode(strip.get());
            node->addSubnode(label.get());
        }
        // The strip is the label's height plus 2 points above and below in device pixels, pinned
        // to the cell's bottom edge.
        const float h = label->height() + 4 * look.ratio;
        strip->size(side, h, 0);
        strip->position(0, -side / 2 + h / 2, kStripZ);
        label->position(0, -side / 2 + h / 2, kLabelZ);
    } else {
        // Leaving selection and hover drops the label, so the next selection renders it afresh.
        label.reset();
        strip.reset();
    }
}
