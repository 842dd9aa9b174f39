/*
 * Rewrites the default-application entries of a mimeapps.list and passes every other line through.
 * The text functions split the file into lines and rewrite the requested types' entries inside
 * "[Default Applications]" groups. Any type that had no entry goes to joinWithEntries, which puts
 * it after the last non-blank line of the first such group. withoutDefault is built from entries()
 * and withEntries(). setDefault and restoreDefault wrap these in a fixed order: resolve a link,
 * read the target, transform, compare, and replace through a temporary file only when the text
 * changed.
 */
#include "prefs/mime_apps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "prefs/config_home.h"

namespace {

constexpr std::string_view kGroup = "[Default Applications]";
// A mimeapps.list is a few kilobytes; anything past this is not one we edit.
constexpr off_t kMaxFileSize = 1 << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Only the end drops '\r', so a CRLF line's key and value compare without it; the callers that
    // rewrite such a line add it back.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Any bracketed line counts, such as "[Added Associations]": it ends the current group, and the
// callers then ask whether it is the one they edit.
bool isGroupHeader(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// "a.desktop;b.desktop;" with id first and no other copy of it.
std::string prepend(std::string_view id, std::string_view list) {
    std::string out = std::string(id) + ";";
    size_t i = 0;
    while (i < list.size()) {
        size_t j = list.find(';', i);
        if (j == std::string_view::npos) j = list.size();
        std::string_view item = trim(list.substr(i, j - i));
        // Empty items are dropped and id is kept only at the front, e.g. prepend("m.desktop",
        // "a.desktop; m.desktop;;") gives "m.desktop;a.desktop;".
        if (!item.empty() && item != id) out.append(item).push_back(';');
        i = j + 1;
    }
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t i = 0;
    // "a\n\nb" gives "a", "", "b", while a final newline adds no empty line, so joining with '\n'
    // after every line reproduces a file that ends in one; a file without a final newline gains
    // one.
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return lines;
}

bool readAll(int fd, std::string& out) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
        // The size is checked again while reading, since the file may have grown after its stat.
        if (out.size() > static_cast<size_t>(kMaxFileSize)) return false;
    }
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write leaves the rest of data for the next round; EINTR retries without losing
        // anything.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool makeDirs(const std::string& dir) {
    struct stat st;
    // An existing path succeeds only if it is a folder, and the empty path fails without st being
    // read.
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return !dir.empty() && S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    // Parents are made first, recursively; slash > 0 keeps "/x" from recursing into "".
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
    // EEXIST is accepted so a folder made meanwhile by another process still counts; new folders
    // get mode 0700.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes data to a new file beside target and renames it over target.
bool replaceAtomically(const std::string& target, std::string_view data, const struct stat* old) {
    std::string tmpl = target + ".XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file in target's own folder, so the rename stays
    // within that folder.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, data);
    // A replacement is given the old file's permission bits and, where allowed, its owner; a new
    // file gets 0666 less the umask instead of the mode mkstemp created it with.
    if (ok && old) {
        ::fchmod(fd, old->st_mode & 07777);
        // Keeps the owner when an administrator runs us on a user's file.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
        }
    } else if (ok) {
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    // fsync comes before close and rename, so the new text is on disk before it replaces target;
    // close runs even after a failure, so the descriptor is always released.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and target is left as it was.
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

// The lines joined into a file's text, with entries put at insertAt (the end of the
// first "[Default Applications]" group), or in a new group at the end when
// insertAt is negative (no such group).
std::string joinWithEntries(std::vector<std::string> out, std::ptrdiff_t insertAt,
                            const std::vector<std::string>& entries) {
    if (!entries.empty()) {
        if (insertAt < 0) {
            // A new group is set off from the last line by one blank line, unless the text already
            // ends in one.
            if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
            out.emplace_back(kGroup);
            insertAt = static_cast<std::ptrdiff_t>(out.size());
        }
        // insertAt indexes out, so entries land after the last non-blank line of the first group,
        // ahead of any blank lines that separate it from the next.
        out.insert(out.begin() + insertAt, entries.begin(), entries.end());
    }
    std::string result;
    for (const std::string& line : out) result.append(line).push_back('\n');
    return result;
}

}  // namespace

// "" when userConfigHome() knows no folder, so the callers' empty-file checks reject it.
std::string MimeApps::userFile() {
    std::string config = userConfigHome();
    return config.empty() ? std::string() : config + "/mimeapps.list";
}

std::string MimeApps::withDefault(std::string_view text, const std::vector<std::string>& types,
                                  std::string_view desktopId) {
    std::vector<std::string_view> lines = splitLines(text);
    std::vector<std::string> out;
    // The extra room covers the added entries plus the blank line and header that joinWithEntries
    // may add.
    out.reserve(lines.size() + types.size() + 2);
    std::set<std::string, std::less<>> seen;
    bool inGroup = false, inFirstGroup = false;
    int groupsSeen = 0;
    // Where missing entries go: after the last non-blank line of the first group.
    std::ptrdiff_t insertAt = -1;

    for (std::string_view line : lines) {
        if (isGroupHeader(line)) {
            // Every "[Default Applications]" group is edited, but only the first receives the
            // types missing from all of them.
            inGroup = trim(line) == kGroup;
            inFirstGroup = inGroup && ++groupsSeen == 1;
            out.emplace_back(line);
            if (inFirstGroup) insertAt = static_cast<std::ptrdiff_t>(out.size());
            continue;
        }
        size_t eq = line.find('=');
        std::string_view key =
            eq == std::string_view::npos ? std::string_view() : trim(line.substr(0, eq));
        // Lines with no '=' or an empty key, and any key outside the edited groups, pass through
        // unchanged.
        if (inGroup && !key.empty() && std::find(types.begin(), types.end(), key) != types.end()) {
            std::string entry =
                std::string(key) + "=" + prepend(desktopId, trim(line.substr(eq + 1)));
            // trim removed the '\r' of a CRLF line; putting it back keeps the file's line endings.
            if (line.ends_with('\r')) entry.push_back('\r');
            out.push_back(std::move(entry));
            seen.emplace(key);
        } else {
            out.emplace_back(line);
        }
        // Moves past each non-blank line of the first group, so trailing blank lines stay after
        // the added entries.
        if (inFirstGroup && !trim(line).empty()) insertAt = static_cast<std::ptrdiff_t>(out.size());
    }

    std::vector<std::string> missing;
    for (const std::string& type : types)
        if (!seen.contains(type)) missing.push_back(type + "=" + std::string(desktopId) + ";");
    return joinWithEntries(std::move(out), insertAt, missing);
}

namespace {

// Resolves a symbolic link (a managed dotfile) to its target, so that the link
// itself survives a replacement. False when a link leads nowhere.
bool resolve(const std::string& file, std::string& target) {
    // A path that is no link, or does not exist, is used as it stands; readTarget then tells those
    // two apart.
    target = file;
    struct stat lst;
    if (::lstat(file.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // realpath follows every link in the chain, so the file at its end is what gets replaced
        // and the links stay.
        char* real = ::realpath(file.c_str(), nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
    }
    return true;
}

// Reads the regular file target; exists is false (and text empty) when there is none.
bool readTarget(const std::string& target, std::string& text, bool& exists, struct stat& st) {
    text.clear();
    exists = ::lstat(target.c_str(), &st) == 0;
    // A missing file is fine and leaves text empty; any other lstat failure is an error.
    if (!exists) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return false;
    // O_NOFOLLOW makes open fail if target became a symbolic link after the lstat.
    int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = readAll(fd, text);
    ::close(fd);
    return ok;
}

// The list's items, trimmed, empty ones left out.
std::vector<std::string_view> items(std::string_view list) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < list.size()) {
        size_t j = list.find(';', i);
        if (j == std::string_view::npos) j = list.size();
        std::string_view item = trim(list.substr(i, j - i));
        if (!item.empty()) out.push_back(item);
        i = j + 1;
    }
    return out;
}

}  // namespace

bool MimeApps::read(const std::string& file, std::string& text) {
    std::string target;
    struct stat st;
    bool exists = false;
    // The exists flag and stat are discarded; a missing file reads as empty text and true.
    return !file.empty() && resolve(file, target) && readTarget(target, text, exists, st);
}

bool MimeApps::setDefault(const std::string& file, const std::vector<std::string>& types,
                          std::string_view desktopId, std::map<std::string, std::string>* previous) {
    if (file.empty()) return false;
    std::string target, text;
    struct stat st;
    bool exists = false;
    if (!resolve(file, target) || !readTarget(target, text, exists, st)) return false;
    // previous is filled before anything is written, so it holds the old entries even when making
    // the folder or replacing the file then fails.
    if (previous) *previous = entries(text, types);
    if (!exists) {
        size_t slash = target.rfind('/');
        if (slash != std::string::npos && slash > 0 && !makeDirs(target.substr(0, slash)))
            return false;
    }
    std::string updated = withDefault(text, types, desktopId);
    // A missing file is written even if updated is empty, as it is for an empty types list.
    if (exists && updated == text) return true;
    return replaceAtomically(target, updated, exists ? &st : nullptr);
}

bool MimeApps::restoreDefault(const std::string& file, const std::vector<std::string>& types,
                              std::string_view desktopId,
                              const std::map<std::string, std::string>& previous) {
    if (file.empty()) return false;
    std::string target, text;
    struct stat st;
    bool exists = false;
    if (!resolve(file, target) || !readTarget(target, text, exists, st)) return false;
    // There is nothing to undo in a file that is absent, and no file is created.
    if (!exists) return true;
    std::string updated = withoutDefault(text, types, desktopId, previous);
    if (updated == text) return true;
    return replaceAtomically(target, updated, &st);
}

std::map<std::string, std::string> MimeApps::entries(std::string_view text,
                                                     const std::vector<std::string>& types) {
    std::map<std::string, std::string> out;
    // Every requested type is seeded with "", so the map has exactly one key per type and lines
    // for other types miss the find below.
    for (const std::string& type : types) out[type];
    bool inGroup = false;
    for (std::string_view line : splitLines(text)) {
        if (isGroupHeader(line)) {
            inGroup = trim(line) == kGroup;
            continue;
        }
        size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos) continue;
        // Only an entry with a value claims a type: an empty first value leaves room for a later
        // entry of that type, in this group or a later one.
        auto it = out.find(std::string(trim(line.substr(0, eq))));
        // The first entry counts, as for the desktop's own lookup.
        if (it != out.end() && it->second.empty()) it->second = trim(line.substr(eq + 1));
    }
    return out;
}

std::string MimeApps::withEntries(std::string_view text,
                                  const std::map<std::string, std::string>& values) {
    std::vector<std::string_view> lines = splitLines(text);
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    bool inGroup = false, inFirstGroup = false;
    int groupsSeen = 0;
    std::ptrdiff_t insertAt = -1;
    // The current group's header in out, and whether it kept or gained any entry.
    std::ptrdiff_t header = -1;
    // removedSome and keptSome describe only the current group and are reset by closeGroup.
    bool removedSome = false, keptSome = false;
    auto closeGroup = [&] {
        // A group this edit emptied goes with its header and blank lines.
        if (header >= 0 && removedSome && !keptSome) {
            bool blank = true;
            for (size_t k = static_cast<size_t>(header) + 1; k < out.size(); ++k)
                blank = blank && trim(out[k]).empty();
            if (blank) {
                out.erase(out.begin() + header, out.end());
                // If the dropped group was the first, insertAt pointed into the erased lines, so
                // new entries then go into a new group at the end.
                if (insertAt > header) insertAt = -1;
            }
        }
        header = -1;
        removedSome = keptSome = false;
    };

    for (std::string_view line : lines) {
        if (isGroupHeader(line)) {
            // Closing before this header is pushed keeps the erase from reaching it.
            closeGroup();
            inGroup = trim(line) == kGroup;
            inFirstGroup = inGroup && ++groupsSeen == 1;
            out.emplace_back(line);
            // Any matching group, not only the first, can be removed once emptied; other groups
            // leave header at -1.
            if (inGroup) header = static_cast<std::ptrdiff_t>(out.size()) - 1;
            if (inFirstGroup) insertAt = static_cast<std::ptrdiff_t>(out.size());
            continue;
        }
        size_t eq = line.find('=');
        std::string_view key =
            eq == std::string_view::npos ? std::string_view() : trim(line.substr(0, eq));
        auto it = inGroup && !key.empty() ? values.find(std::string(key)) : values.end();
        if (it != values.end()) {
            seen.emplace(key);
            // An empty value drops the line, and the type still counts as seen, so it is not added
            // again below.
            if (it->second.empty()) {
                removedSome = true;
                continue;
            }
            std::string entry = std::string(key) + "=" + it->second;
            if (line.ends_with('\r')) entry.push_back('\r');
            out.push_back(std::move(entry));
        } else {
            out.emplace_back(line);
        }
        // Unmatched lines count as kept too, so a comment or a foreign key keeps the group and its
        // header.
        if (inGroup && !trim(line).empty()) keptSome = true;
        if (inFirstGroup && !trim(line).empty()) insertAt = static_cast<std::ptrdiff_t>(out.size());
    }
    // The last group is closed here, since no further header ends it.
    closeGroup();

    std::vector<std::string> missing;
    for (const auto& [type, value] : values)
        if (!seen.contains(type) && !value.empty()) missing.push_back(type + "=" + value);
    return joinWithEntries(std::move(out), insertAt, missing);
}

std::string MimeApps::withoutDefault(std::string_view text, const std::vector<std::string>& types,
                                     std::string_view desktopId,
                                     const std::map<std::string, std::string>& previous) {
    // now has every type, with "" where there is no entry, so such types fall to the continue
    // below.
    std::map<std::string, std::string> now = entries(text, types);
    std::map<std::string, std::string> values;
    for (const auto& [type, value] : now) {
        const std::vector<std::string_view> list = items(value);
        // Only lists still headed by desktopId are reverted; "gimp.desktop;m.desktop;" is left as
        // the user set it.
        if (list.empty() || list.front() != desktopId) continue;  // not ours (any more)
        auto before = previous.find(type);
        if (before != previous.end()) {
            // A previous value of "" means the type had no entry before, so withEntries removes
            // the line.
            values[type] = before->second;
        } else {
            std::string rest;
            for (std::string_view item : list)
                if (item != desktopId) rest.append(item).push_back(';');
            // With no previous entry, "m.desktop;eog.desktop;" becomes "eog.desktop;", and a list
            // of desktopId alone becomes "", which removes the entry.
            values[type] = rest;
        }
    }
    // With nothing to revert the text is returned byte for byte, so restoreDefault writes nothing.
    return values.empty() ? std::string(text) : withEntries(text, values);
}

bool MimeApps::isDefault(std::string_view text, const std::vector<std::string>& types,
                         std::string_view desktopId) {
    for (const auto& [type, value] : entries(text, types)) {
        const std::vector<std::string_view> list = items(value);
        // A type with no entry, or with an empty list, is not ours; an empty types list gives
        // true.
        if (list.empty() || list.front() != desktopId) return false;
    }
    return true;
}
