#pragma once

#include <string>

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config ($HOME, else the password database's home). "" when no
// home folder is known. Read afresh on every call.
std::string userConfigHome();
