#include "export/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string_view>

namespace {

// The path made absolute against the working folder, without "." components and
// repeated slashes. ".." is kept: through a symbolic link it need not mean the
// parent, and the inode comparison covers such spellings.
std::string cleanAbsolute(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return path;
        absolute = std::string(cwd) + "/" + path;
    }
    std::string out;
    size_t i = 0;
    while (i < absolute.size()) {
        const size_t slash = absolute.find('/', i);
        const size_t end = slash == std::string::npos ? absolute.size() : slash;
        const std::string_view part(absolute.data() + i, end - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = end + 1;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::string> inputAtOutput(const std::string& output,
                                         const std::vector<std::string>& inputs) {
    const std::string outputPath = cleanAbsolute(output);
    struct stat out {};
    const bool outputExists = ::stat(output.c_str(), &out) == 0;
    for (const std::string& input : inputs) {
        if (cleanAbsolute(input) == outputPath) return input;
        struct stat in {};
        if (outputExists && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return input;
    }
    return std::nullopt;
}
