#pragma once

#include <utility>

// Where the cells of the thumbnail grid go, in scene units (device pixels) of
// a viewport width x height, with y growing down from the top of the content
// and scroll the content's offset at the viewport's top. No Qt, no scene:
// plain arithmetic, so every rule is testable alone.
struct GridLayout {
    // The cell sizes offered, in points; the user steps through them.
    static constexpr int kCellSizes[] = {96, 128, 192, 256, 384};
    static constexpr int kCellSizeCount = 5;
    static constexpr int kDefaultCellSize = 1;  // 128 points

    float width = 0;
    float height = 0;
    float cell = 128;  // side of one cell
    float gap = 8;     // between cells and at the edges
    int count = 0;

    int columns() const;
    int rows() const;
    float pitch() const { return cell + gap; }
    // The columns are centred: this much room is left of the first.
    float left() const;
    float contentHeight() const;
    float maxScroll() const;
    float clampScroll(float scroll) const;
    // The top-left corner of cell index in content coordinates.
    float cellX(int index) const;
    float cellY(int index) const;
    // The cell under a viewport point (x from the left, y down from the top)
    // at scroll; -1 between cells and past the last.
    int indexAt(float x, float y, float scroll) const;
    // First and one past the last cell with any part within the viewport
    // widened by margin rows above and below.
    std::pair<int, int> visibleRange(float scroll, int marginRows) const;
    // The least change of scroll that shows the whole of cell index.
    float scrollToShow(int index, float scroll) const;
    // Whole rows a page holds (at least 1).
    int pageRows() const;
};

// The selection after a navigation key (a Qt::Key value) in a grid of count
// cells and columns columns, pageRows rows a page; selected unchanged for keys
// that do not move it. Up and Down keep the column; Down from the row above a
// short last row goes to the last cell.
int moveSelection(int selected, int count, int columns, int pageRows, int key);
