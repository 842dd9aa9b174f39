/*
 * Keeps bytes_ equal to the sum of the held steps' bytes: push adds, then trims from the front,
 * and undo subtracts as it pops.
 */
#include "viewer/fileops/undo_stack.h"

namespace fileops {

void UndoStack::push(UndoStep step) {
    bytes_ += step.bytes;
    steps_.push_back(std::move(step));
    // The size > 1 test keeps the newest step, so a single 300 MiB step stays.
    while (steps_.size() > 1 && (steps_.size() > kLimit || bytes_ > kByteLimit)) {
        bytes_ -= steps_.front().bytes;
        steps_.pop_front();
    }
}

Result UndoStack::undo(UndoStep* done) {
    if (steps_.empty()) return Result::failure("There is nothing to undo.");
    UndoStep step = std::move(steps_.back());
    steps_.pop_back();
    bytes_ -= step.bytes;
    Result r = step.undo ? step.undo() : Result::failure("This cannot be undone.");
    if (done) *done = std::move(step);
    return r;
}

}  // namespace fileops
