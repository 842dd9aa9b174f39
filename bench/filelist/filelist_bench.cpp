// Lists a folder the way the viewer does when an image is opened: read the
// entries, sort them in file-manager order, keep the images in a FileList.
//
//   filelist_bench <folder> [benchmark flags]   in-process figures
//   filelist_bench --list <folder>              prints the viewer's listing
//                                               (for comparing whole runs with
//                                               ls -v and sort -V)
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "viewer/util/file.h"
#include "viewer/util/file_list.h"

namespace {

std::string folder;

// What the node manager does for a folder: sorted full paths, hidden entries
// skipped, images kept.
FileList viewerListing(const std::string& dir) {
    FileList list;
    for (const std::string& path : File::scandir(dir, true)) {
        std::string name = File::basename(path);
        if (!name.empty() && name[0] != '.' && File::isImage(path)) list.add(path);
    }
    return list;
}

// Reference floor: reading the entries, nothing else.
void BM_Readdir(benchmark::State& state) {
    for (auto _ : state) {
        DIR* d = ::opendir(folder.c_str());
        size_t n = 0;
        while (::readdir(d)) ++n;
        ::closedir(d);
        benchmark::DoNotOptimize(n);
    }
}

void BM_ScandirSorted(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) {
        std::vector<std::string> paths = File::scandir(folder, true);
        n = paths.size();
        benchmark::DoNotOptimize(paths.data());
    }
    state.counters["entries"] = static_cast<double>(n);
}

void BM_ViewerListing(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        FileList list = viewerListing(folder);
        n = list.count();
        benchmark::DoNotOptimize(list.all().data());
    }
    state.counters["images"] = n;
}

BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScandirSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerListing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        FileList list = viewerListing(argv[2]);
        for (const std::string& p : list.all()) std::printf("%s\n", p.c_str());
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s <folder> [benchmark flags] | --list <folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
