/*
 * Turns argv into a CommandLine without starting Qt. Each argument is matched in turn against
 * fixed option names. The first help, version or error case ends the scan and returns what was
 * parsed so far. Paths keep their raw bytes. List options are gathered into an optional
 * ListOptions only when one of them appears. Qt's own options and their values are copied aside so
 * QApplication can be given them later.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Options QApplication takes out of argv itself; they pass through untouched.
constexpr std::array<std::string_view, 11> kQtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-display",
    "-session"};
// Qt options that take no value; each is copied alone into qtArguments.
constexpr std::array<std::string_view, 2> kQtFlags = {"-reverse", "-nograb"};

// A linear search; N lets the one template serve both the 11-entry and the 2-entry list.
template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    bool onlyPaths = false;
    // Starts at 1 so the program name in argv[0] is never taken as a path.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An argument is a path when "--" came before it, when it is empty, when it does not start
        // with '-', or when it is a lone "-". For example, "-" and "photo.jpg" are both paths,
        // while "-x" falls through to the option checks.
        if (onlyPaths || arg.empty() || arg.front() != '-' || arg == "-") {
            cl.paths.emplace_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help returns at once and later arguments are never looked at, so "mura -h --bogus"
            // prints help rather than an error.
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (arg == "--version" || arg == "-v") {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (arg == "--from-desktop") {
            cl.fromDesktop = true;
        } else if (arg == "--sort") {
            // The key is the next argument; at the end of argv there is none. Both cases reach the
            // error branch through the empty optional, and its message tells a missing value from
            // an unknown one.
            const std::optional<SortKey> key = i + 1 < argc ? sortKeyNamed(argv[i + 1]) : std::nullopt;
            if (!key) {
                cl.action = CommandLine::Action::Error;
                cl.error = i + 1 < argc ? "unknown sort order '" + std::string(argv[i + 1]) +
                                              "' (name, taken, modified, size or type)"
                                        : "option '--sort' needs a value";
                return cl;
            }
            // Consumes the key so it is not read again as a path.
            ++i;
            // The first list option creates ListOptions with its defaults; later ones only change
            // their own field, and a repeated --sort keeps the last key.
            if (!cl.listOptions) cl.listOptions.emplace();
            cl.listOptions->order.key = *key;
        } else if (arg == "--reverse") {
            if (!cl.listOptions) cl.listOptions.emplace();
            cl.listOptions->order.reverse = true;
        } else if (arg == "--recursive") {
            if (!cl.listOptions) cl.listOptions.emplace();
            cl.listOptions->recursive = true;
        } else if (contains(kQtOptionsWithValue, arg)) {
            // A Qt option that ends argv without its value is reported here rather than left to
            // QApplication.
            if (i + 1 >= argc) {
                cl.action = CommandLine::Action::Error;
                cl.error = "option '" + std::string(arg) + "' needs a value";
                return cl;
            }
            cl.qtArguments.emplace_back(arg);
            // The value follows its name directly in qtArguments, so a lookup can read them as a
            // pair.
            cl.qtArguments.emplace_back(argv[++i]);
        } else if (contains(kQtFlags, arg)) {
            cl.qtArguments.emplace_back(arg);
        } else {
            // Any other argument starting with a dash is an error, including a Qt option that is
            // not in the two lists.
            cl.action = CommandLine::Action::Error;
            cl.error = "unknown option '" + std::string(arg) + "'";
            return cl;
        }
    }
    return cl;
}

// Only text; main prints it for --help and after an argument error.
std::string usageText() {
    return "Usage: mura [OPTION]... [--] [IMAGE-OR-FOLDER]...\n"
           "Shows images: an image opens with the other images of its folder, a folder with\n"
           "its images, several images as exactly those.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -v, --version  print the version and exit\n"
           "  --from-desktop started from the desktop entry: the first such start asks\n"
           "                 whether Mura should be the default image viewer\n"
           "  --sort name|taken|modified|size|type\n"
           "                 list the images by name (the default), date taken (else\n"
           "                 modified), date modified, size or type\n"
           "  --reverse      list them in the reverse order\n"
           "  --recursive    list the images of sub-folders too\n"
           "  --             take every later argument as a path\n"
           "\n"
           "  --export OUT.mp4 [--size 480p|720p|1080p] [--transition none|slide|fade]\n"
           "           [--background FILE] [--clip-duration S] FILES-OR-FOLDERS...\n"
           "                 write the images as an H.264 slideshow video, without a window\n"
           "\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are accepted.\n"
           "When Mura already runs in this session, the paths open in it.\n";
}
