#pragma once

#include <string>

#include "viewer/fileops/file_stamp.h"

namespace fileops {

// The trash as the freedesktop.org desktops share it. A file on the file
// system of the home trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash)
// goes there; a file on another file system goes to the trash at the top of
// that file system: $topdir/.Trash/$uid when $topdir/.Trash is a real folder
// with the sticky bit, else $topdir/.Trash-$uid. Each trashed file gets an
// info/<name>.trashinfo with its original path (absolute in the home trash,
// relative to $topdir elsewhere, percent-encoded) and the deletion date, so
// the file managers list and restore it. A file is only ever renamed into a
// trash, never copied across file systems: bytes, mode and times stay.
struct TrashedFile {
    std::string originalPath;  // as given to moveToTrash
    std::string trashedPath;   // in files/
    std::string infoPath;      // in info/
    FileStamp stamp;           // of the file as it went in
};

struct TrashResult : Result {
    TrashedFile trashed;
    // No trash can be made on the file's file system (read-only, no
    // permission at its top): deleting it permanently is all that is left.
    bool noTrash = false;
};

// Moves path (a symbolic link as the link) to the trash of its file system,
// provided it is still the file stamped as seen.
TrashResult moveToTrash(const std::string& path, const FileStamp& seen);

// Puts a trashed file back at its original path and removes its info file.
// Refused with a reason when a file of that name exists there now, or the
// trashed file was changed or removed since.
Result restoreFromTrash(const TrashedFile& trashed);

// The home trash folder, whether or not it exists yet.
std::string homeTrashDir();

// The path encoded as the Path key of a .trashinfo writes it: every byte but
// unreserved URI characters and '/' as %XX.
std::string encodeTrashPath(const std::string& path);

}  // namespace fileops
