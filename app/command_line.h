#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer/util/sort_order.h"

// What the command line asks of mura. Parsed before Qt starts, so that --help,
// --version and option errors work without a display.
struct CommandLine {
    enum class Action { Open, Help, Version, Error };

    Action action = Action::Open;
    // The paths to open, as the bytes given (they need not be UTF-8).
    std::vector<std::string> paths;
    // Qt's own options (-platform NAME, -style NAME, ...), kept for QApplication.
    std::vector<std::string> qtArguments;
    // Started by the desktop entry (--from-desktop): the only start that may ask
    // whether Mura should become the default image viewer.
    bool fromDesktop = false;
    // --sort KEY, --reverse, --recursive: the order of the lists of this launch;
    // none when none of them was given (the preferences' order holds).
    std::optional<ListOptions> listOptions;
    // For Action::Error: one line saying what is wrong.
    std::string error;
};

// Reads argv: --help/-h, --version/-v, --from-desktop, --sort KEY, --reverse, --recursive, Qt's
// own options, "--" (every later argument is a path), paths. Any other argument beginning with
// "-" is an error, and so is a sort key other than name, taken, modified, size and type.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text --help prints.
std::string usageText();
