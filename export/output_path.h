#pragma once

#include <optional>
#include <string>
#include <vector>

// Guards a video's output path before anything is written to it.

// The input a video written at `output` would replace: one whose path names the
// same place (both made absolute, "." and repeated slashes dropped), or, when the
// output exists, one that is the same file (the same device and inode: a hard
// link, a symbolic link, another spelling of the path). None when the output is
// none of the inputs. Inputs that do not exist never match by inode. Any thread.
std::optional<std::string> inputAtOutput(const std::string& output,
                                         const std::vector<std::string>& inputs);
