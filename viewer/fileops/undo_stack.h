#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "viewer/fileops/file_stamp.h"

namespace fileops {

// One operation that can be taken back.
struct UndoStep {
    // What was done, for the notice and the menu: "Move “a.jpg” to the Trash".
    std::string label;
    // Takes it back; a refusal tells why and leaves the disk as it was.
    std::function<Result()> undo;
    // After the undo: the path that is back (to list and show), and the path
    // that is gone from the list (empty for none).
    std::string back;
    std::string gone;
    // Where back stood in the list before the operation (-1: unknown).
    int index = -1;
    // Memory the step holds to take it back (a file's former bytes).
    size_t bytes = 0;
};

// The operations done to the user's files, newest last; undo takes back the
// newest first. Holds at most a hundred steps and 256 MiB of kept bytes: the
// oldest are forgotten first (the newest step is always kept).
class UndoStack {
public:
    void push(UndoStep step);
    bool canUndo() const { return !steps_.empty(); }
    // The newest step; null when there is none.
    const UndoStep* top() const { return steps_.empty() ? nullptr : &steps_.back(); }
    size_t size() const { return steps_.size(); }
    // Takes back the newest step and removes it from the stack, whether it
    // could be taken back or not (a refused step would only block older
    // ones). done gets the step.
    Result undo(UndoStep* done = nullptr);
    void clear() {
        steps_.clear();
        bytes_ = 0;
    }

private:
    static constexpr size_t kLimit = 100;
    static constexpr size_t kByteLimit = size_t(256) << 20;
    std::deque<UndoStep> steps_;
    size_t bytes_ = 0;
};

}  // namespace fileops
