/*
 * Plain arithmetic for placing grid cells in device pixels. Columns fill the width at a pitch of
 * cell plus gap, rows follow in order, and the columns are centred horizontally. Content y grows
 * down from the top, and scroll is the content's offset at the viewport's top; indexAt,
 * visibleRange and scrollToShow all work in that frame. moveSelection turns a navigation key into
 * a new index from the column and page counts the layout supplies.
 */
#include "viewer/gallery/grid_layout.h"

#include <Qt>
#include <algorithm>
#include <cmath>

int GridLayout::columns() const {
    if (pitch() <= 0) return 1;
    // One gap at the edge, then one pitch per column: width 1000, cell 128 and gap 8 give (1000 -
    // 8) / 136 = 7 columns.
    return std::max(1, static_cast<int>((width - gap) / pitch()));
}

int GridLayout::rows() const { return count <= 0 ? 0 : (count + columns() - 1) / columns(); }

// The leftover width is split evenly, never less than gap: 1000 - 7*136 + 8 = 56, so 28 on the
// left.
float GridLayout::left() const { return std::max(gap, (width - columns() * pitch() + gap) / 2); }

float GridLayout::contentHeight() const { return rows() * pitch() + gap; }

float GridLayout::maxScroll() const { return std::max(0.0f, contentHeight() - height); }

float GridLayout::clampScroll(float scroll) const { return std::clamp(scroll, 0.0f, maxScroll()); }

float GridLayout::cellX(int index) const { return left() + (index % columns()) * pitch(); }

float GridLayout::cellY(int index) const { return gap + (index / columns()) * pitch(); }

int GridLayout::indexAt(float x, float y, float scroll) const {
    const float cx = x - left(), cy = y + scroll - gap;
    if (cx < 0 || cy < 0) return -1;
    const int col = static_cast<int>(cx / pitch()), row = static_cast<int>(cy / pitch());
    // Points in the gap right of or below a cell give -1, as do points beyond the last column.
    if (col >= columns() || cx - col * pitch() >= cell || cy - row * pitch() >= cell) return -1;
    const int index = row * columns() + col;
    return index < count ? index : -1;
}

std::pair<int, int> GridLayout::visibleRange(float scroll, int marginRows) const {
    if (count <= 0) return {0, 0};
    // Rows that touch the viewport, widened by marginRows and clamped to existing rows. Scroll 0,
    // height 500, pitch 136 and margin 2 give rows 0 to 5, since floor(492 / 136) = 3.
    int firstRow = static_cast<int>(std::floor((scroll - gap) / pitch())) - marginRows;
    int lastRow = static_cast<int>(std::floor((scroll + height - gap) / pitch())) + marginRows;
    firstRow = std::max(0, firstRow);
    lastRow = std::min(rows() - 1, lastRow);
    if (lastRow < firstRow) return {0, 0};
    return {firstRow * columns(), std::min(count, (lastRow + 1) * columns())};
}

float GridLayout::scrollToShow(int index, float scroll) const {
    if (index < 0 || index >= count) return clampScroll(scroll);
    // The gap above and below counts as part of the cell, so it comes into view with room around
    // it.
    const float top = cellY(index) - gap, bottom = cellY(index) + cell + gap;
    if (top < scroll) scroll = top;
    else if (bottom > scroll + height) scroll = bottom - height;
    return clampScroll(scroll);
}

int GridLayout::pageRows() const { return std::max(1, static_cast<int>(height / pitch())); }

int moveSelection(int selected, int count, int columns, int pageRows, int key) {
    if (count <= 0) return -1;
    selected = std::clamp(selected, 0, count - 1);
    columns = std::max(1, columns);
    const int last = count - 1;
    // Rows down (positive) or up, keeping the column; the last cell when the
    // target row is the short last one and has no cell in this column.
    auto byRows = [&](int rowsToMove) {
        // Clamping to the last cell handles a short last row: with 10 cells in 4 columns, Down
        // from 7 targets 11 and becomes 9.
        const int row = selected / columns, col = selected % columns, lastRow = last / columns;
        const int target = std::clamp(row + rowsToMove, 0, lastRow);
        return std::min(target * columns + col, last);
    };
    switch (key) {
        // Left and Right run across row ends and stop at the ends of the list.
        case Qt::Key_Left: return std::max(0, selected - 1);
        case Qt::Key_Right: return std::min(last, selected + 1);
        case Qt::Key_Up: return byRows(-1);
        case Qt::Key_Down: return byRows(1);
        case Qt::Key_PageUp: return byRows(-std::max(1, pageRows));
        case Qt::Key_PageDown: return byRows(std::max(1, pageRows));
        case Qt::Key_Home: return 0;
        case Qt::Key_End: return last;
        default: return selected;
    }
}
