#pragma once

#include <cstdint>

// Pointer state flags of a kit view, held in IView::state(). The one
// definition: the selector matcher reads the same flags for :hover and :active.
enum IViewState : int32_t {
    IViewStateHover = 1,
    IViewStatePressed = 2,
    IViewStateActive = 4,
};
