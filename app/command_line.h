#pragma once

#include <string>
#include <vector>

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
    // For Action::Error: one line saying what is wrong.
    std::string error;
};

// Reads argv: --help/-h, --version/-v, --from-desktop, Qt's own options, "--" (every later argument
// is a path), paths. Any other argument beginning with "-" is an error.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text --help prints.
std::string usageText();
