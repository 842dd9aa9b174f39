#pragma once

#include <string>

#include "viewer/fileops/file_stamp.h"
#include "viewer/fileops/trash.h"

namespace fileops {

// Removes path for good (a link as the link), provided it is still the file
// stamped as seen.
Result deletePermanently(const std::string& path, const FileStamp& seen);

// Why newName cannot name a file in any folder (empty, a slash, "." or "..",
// a NUL); empty when it can.
std::string invalidNameReason(const std::string& newName);

// Renames path within its folder to newName. Refused with a reason for an
// invalid name, a name another file has (never replaced), a file changed since
// it was seen, or a name the file system refuses. newPath gets the new path.
Result renameFile(const std::string& path, const FileStamp& seen, const std::string& newName,
                  std::string* newPath);

// Renames from back to to, as an undo does: only when from is still the file
// stamped, and never over a file that took the name meanwhile.
Result renameBack(const std::string& from, const FileStamp& stamp, const std::string& to);

// What a copy or move does when the target folder has a file of that name.
enum class Collision { Ask, Replace, KeepBoth, Skip };

struct TransferResult : Result {
    std::string target;  // the file made (empty when skipped)
    bool skipped = false;
    bool collided = false;  // the name was taken and the policy was Ask
    bool moved = false;
    bool replaced = false;     // a file of that name went to the trash first
    TrashedFile replacedFile;  // where it went
    FileStamp targetStamp;
};

// Copies (or moves) path into folder under its own name. A copy goes through
// a temporary file beside the target: written, synced, given the source's
// permissions and modification time, compared with the source, then renamed
// into place; a failure leaves neither a partial file nor a changed target.
// A move within one file system renames; across file systems it copies as
// above and removes the source only once the copy compared equal. A name
// taken in folder: Ask reports collided and does nothing, Skip does nothing,
// KeepBoth picks "name 2.ext" (3, ...), Replace moves the old file to the
// trash first (and fails when it cannot).
TransferResult transferFile(const std::string& path, const FileStamp& seen,
                            const std::string& folder, bool move, Collision collision);

// Undoes a transfer: a copy goes (when unchanged since), a move comes back to
// original, and a replaced file comes back from the trash.
Result undoTransfer(const TransferResult& done, const std::string& original,
                    const FileStamp& originalStamp);

}  // namespace fileops
