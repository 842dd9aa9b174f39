/*
 * Implements the sort keys and sortedFiles(). The paths are first put in file-manager order. For
 * every key but Name, each path then gets a key value, either a MIME type name or a number from
 * stat or the EXIF date. orderBy() stable-sorts by that value, so ties keep file-manager order.
 * Numeric keys are read on several threads, each filling its own slots of one vector. The cancel
 * flag is checked between steps and between files, and once it is set no result is returned.
 */
#include "viewer/util/sort_order.h"

#include <sys/stat.h>

#include <QMimeDatabase>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <thread>
#include <unordered_map>

#include "viewer/metadata/metadata_reader.h"
#include "viewer/util/file.h"

namespace {

// Indexed by SortKey's value, so this order must match the enum's: "name" is Name (0), "type" is
// Type (4).
constexpr std::string_view kNames[] = {"name", "taken", "modified", "size", "type"};

bool stopped(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

std::int64_t modifiedOf(const std::string& path) {
    struct stat st {};
    // Nanoseconds since the epoch, e.g. 2 s and 500 ns give 2000000500; a file stat cannot read
    // gives 0 and sorts first.
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                                          : 0;
}

// The number a file sorts by under key (Name and Type sort by text).
std::int64_t numberOf(const std::string& path, SortKey key) {
    switch (key) {
        case SortKey::Taken:
            // Scaled by 10^9 onto modifiedOf's nanosecond scale, so files with and without a taken
            // date interleave correctly.
            if (std::optional<std::int64_t> taken = metadata::readDateTaken(path))
                return *taken * 1000000000;
            return modifiedOf(path);
        case SortKey::Modified:
            return modifiedOf(path);
        case SortKey::Size: {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
        }
        default:
            return 0;
    }
}

// Reorders paths by their keys (same positions), ties keeping their order.
template <class Key>
void orderBy(std::vector<std::string>& paths, const std::vector<Key>& keys) {
    // Sorts positions rather than strings so each key stays paired with its path, then moves every
    // string once into its new place.
    std::vector<size_t> index(paths.size());
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(),
                     [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (size_t i : index) sorted.push_back(std::move(paths[i]));
    paths = std::move(sorted);
}

}  // namespace

std::optional<SortKey> sortKeyNamed(std::string_view name) {
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == name) return static_cast<SortKey>(i);
    return std::nullopt;
}

std::string_view sortKeyName(SortKey key) { return kNames[static_cast<size_t>(key)]; }

std::optional<std::vector<std::string>> sortedFiles(std::vector<std::string> paths, SortOrder order,
                                                    const std::atomic<bool>* cancelled,
                                                    int maxThreads) {
    // File-manager order first: the order of the name key, and of every tie.
    File::sortNames(paths);
    if (stopped(cancelled)) return std::nullopt;
    const size_t n = paths.size();
    if (order.key == SortKey::Type) {
        QMimeDatabase mimes;
        std::vector<std::string> types(n);
        for (size_t i = 0; i < n; ++i) {
            const QString name = QString::fromStdString(File::basename(paths[i]));
            // Matched by the base name's extension alone, so no file is opened; an unknown
            // extension gets the database's default type.
            types[i] = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toStdString();
        }
        orderBy(paths, types);
    } else if (order.key != SortKey::Name) {
        // Reading an EXIF date waits on the disk more than on the processor:
        // a few threads read side by side, each its own stride of the list.
        std::vector<std::int64_t> numbers(n);
        // One thread per 64 paths, at least one and at most maxThreads (one when maxThreads is
        // below 1): 300 paths with maxThreads 4 give 4 threads, 100 paths give 1.
        const int threads = std::clamp<int>(int(n / 64), 1, std::max(1, maxThreads));
        const auto work = [&](int first) {
            // Thread t handles indices t, t+threads, t+2·threads and so on; the slots never
            // overlap, so the writes need no lock, and each thread stops early once cancelled.
            for (size_t i = size_t(first); i < n && !stopped(cancelled); i += size_t(threads))
                numbers[i] = numberOf(paths[i], order.key);
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t) helpers.emplace_back(work, t);
        // The calling thread does stride 0 itself, and every helper is joined before numbers is
        // read.
        work(0);
        for (std::thread& h : helpers) h.join();
        // A cancelled read leaves some numbers at 0, so that partial result is dropped rather than
        // sorted.
        if (stopped(cancelled)) return std::nullopt;
        orderBy(paths, numbers);
    }
    // Reversing after the stable sort also turns ties round, so reverse Name is exactly reverse
    // file-manager order.
    if (order.reverse) std::reverse(paths.begin(), paths.end());
    if (stopped(cancelled)) return std::nullopt;
    return paths;
}
