#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Path utilities: normalising a path, taking it apart, asking what it names and
// listing a folder in the order a file manager shows it.
//
// Paths are byte strings, exactly as the file system stores them: names that are
// not valid UTF-8 pass through unchanged. Every operation first passes its
// argument through trimpath(), so "file:///a/b.png" and "/a/b.png" are treated
// alike. An empty string names no file. Nothing here opens a file; no operation
// reports an error (see each one's failure result). Any thread.
class File {
public:
    File() = delete;

    // "file:///x" becomes "/x" (the "file://" prefix is dropped); any other
    // string, including "file://host/x", is returned unchanged.
    static std::string trimpath(std::string_view path);

    // The absolute, normalised form of a path: relative paths are taken against
    // the current directory; "." and ".." components and repeated or trailing
    // slashes are resolved lexically (symbolic links are not followed). A file
    // URL ("file:///...") is a URL: its percent-escapes are decoded and a "?" or
    // "#" ends its path. A plain path is taken literally ("100%25.png" is a
    // valid name). "" for "" or when the current directory cannot be had.
    static std::string fullpath(std::string_view path);

    // The extension of the last component without the dot, letter case kept:
    // "a.tar.GZ" -> "GZ"; "" for "a", "a." and hidden names like ".bashrc".
    static std::string extension(std::string_view path);
    // The last component, trailing slashes ignored: "/a/b/" -> "b"; "/" -> "/".
    static std::string basename(std::string_view path);
    // The path without its last component: "/a/b" -> "/a", "/a" -> "/",
    // "b.png" -> "".
    static std::string dirname(std::string_view path);

    // Whether the item itself (a symbolic link is not followed) is a directory /
    // a regular file. False when it does not exist or cannot be examined.
    static bool isdir(std::string_view path);
    static bool isfile(std::string_view path);

    // The names of the folder's entries, hidden ones included, "." and ".."
    // excluded, in the file system's order. None when the folder cannot be read.
    static std::optional<std::vector<std::string>> scandir(std::string_view path);
    // The entries of scandir(path) in file-manager order (case-insensitive,
    // digit runs by value, other characters by the locale's collation), as
    // "<path>/<name>" when fullpath is true, else as bare names. Empty when the
    // folder cannot be read.
    static std::vector<std::string> scandir(std::string_view path, bool fullpath);

    // The files of a folder that can be opened for reading as a whole: regular
    // files, and symbolic links that lead to one, as "<dir>/<name>" in
    // file-manager order. Sub-folders (whatever their names say), FIFOs,
    // sockets, devices and links that lead nowhere or round in a loop are
    // left out; no entry is opened. When the folder cannot be read the result
    // is empty and *error, when given, says why ("Permission denied", "No such
    // file or directory", "Not a directory"); otherwise *error is cleared.
    static std::vector<std::string> listFiles(std::string_view dir, std::string* error = nullptr);

    // Whether the name's extension is an image type: its MIME type is or inherits
    // image/*, or the extension is "svg". "pdf" and "ai" never are. Judged by the
    // name alone; the file is not opened.
    static bool isImage(std::string_view path);

    // Sorts names (or paths sharing one folder) in file-manager order, in place.
    static void sortNames(std::vector<std::string>& names);
};
