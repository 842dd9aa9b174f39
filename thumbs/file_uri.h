#pragma once

#include <string>

namespace thumbs {

// The file:// URI of an absolute local path, escaped as GLib (and so every
// GTK file manager) escapes it: the thumbnail cache names files by the MD5 of
// this text, so one byte of difference would miss the shared thumbnail.
// Empty when path is not absolute.
std::string fileUri(const std::string& path);

// The lower-case hex MD5 of text: a thumbnail's file name without ".png".
std::string md5Hex(const std::string& text);

}  // namespace thumbs
