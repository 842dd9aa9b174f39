// Peak resident memory of opening and decoding large HEIF, AVIF and JPEG XL
// files as the viewer does (the first image, decoded to fit 1920 x 1080), each
// in a process of its own, beside the formats' own decoders (djxl, avifdec,
// heif-convert writing PPM or Y4M) on the same file in the same run: an 8-bit
// 8192 x 8192 JPEG XL, a 10-bit 8192 x 8192 AVIF and a small HEIC followed by
// a 1.5 GiB tail. The inputs are made in a temporary folder first (the 8192^2
// encodes take minutes on a loaded machine). Prints MiB and ours/theirs ratios,
// and what our decode said.
//   decode_memory_bench              every row
//   decode_memory_bench --probe FILE one decode, printing its peak in kB

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/image.h"
#include "engine/platform/image_source.h"

extern char** environ;

namespace {

long long peakKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%lld", &kb);
    std::fclose(f);
    return kb;
}

int probe(const char* file) {
    std::string error;
    std::unique_ptr<orra::ImageSource> src(orra::ImageSource::createWithFile(file, &error));
    std::unique_ptr<orra::Image> img;
    if (src) {
        src->decodeToFit(1920, 1080);
        img.reset(src->createImageAtIndex(0));
        if (!img) error = src->error();
    }
    if (img)
        std::printf("%lld decoded %dx%d\n", peakKb(), img->width(), img->height());
    else
        std::printf("%lld %s\n", peakKb(), error.c_str());
    return 0;
}

// Runs argv, its output into *out when given; its peak resident size in kB (-1 on failure).
long long run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(pipefd[0]);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

bool tool(const std::vector<std::string>& args) { return run(args) >= 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return probe(argv[2]);
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    std::fprintf(stderr, "making the inputs in %s ...\n", d.c_str());
    const std::string flat8 = d + "flat8.png", flat16 = d + "flat16.png";
    if (!tool({"convert", "-size", "8192x8192", "xc:#336699", "-define", "png:color-type=2",
               "-depth", "8", flat8}) ||
        !tool({"convert", "-size", "8192x8192", "gradient:#336699-#993366", "-depth", "16",
               flat16}) ||
        !tool({"cjxl", "-e", "1", flat8, d + "big8.jxl"}) ||
        !tool({"avifenc", "-s", "10", "-d", "10", flat16, d + "big10.avif"})) {
        std::fprintf(stderr, "could not make the 8192 x 8192 inputs\n");
        return 1;
    }
    QImage small(64, 32, QImage::Format_RGB32);
    small.fill(Qt::blue);
    if (!small.save(QString::fromStdString(d + "small.png")) ||
        !tool({"heif-enc", "-q", "80", d + "small.png", "-o", d + "tail.heic"})) {
        std::fprintf(stderr, "could not make the HEIC\n");
        return 1;
    }
    {
        QFile f(QString::fromStdString(d + "tail.heic"));
        if (!f.open(QIODevice::ReadWrite) || !f.resize(f.size() + (1536LL << 20))) return 1;
    }
    struct Row {
        const char* what;
        std::string file;
        std::vector<std::string> theirs;
    } rows[] = {
        {"JPEG XL 8192x8192 8-bit", d + "big8.jxl", {"djxl", d + "big8.jxl", d + "out.ppm"}},
        {"AVIF 8192x8192 10-bit", d + "big10.avif", {"avifdec", d + "big10.avif", d + "out.y4m"}},
        {"HEIC with a 1.5 GiB tail", d + "tail.heic",
         {"heif-convert", d + "tail.heic", d + "out.y4m"}},
    };
    std::printf("%-26s %12s %14s %8s  %s\n", "file", "ours MiB", "theirs MiB", "ratio",
                "our result");
    for (const Row& row : rows) {
        std::string said;
        const long long ours = run({argv[0], "--probe", row.file}, &said);
        const long long theirs = run(row.theirs);
        const size_t space = said.find(' ');
        std::string result = space == std::string::npos ? said : said.substr(space + 1);
        while (!result.empty() && result.back() == '\n') result.pop_back();
        std::printf("%-26s %12.0f %14s %8s  %s\n", row.what, ours / 1024.0,
                    theirs < 0 ? "failed" : std::to_string(theirs / 1024).c_str(),
                    theirs <= 0 ? "-" : std::to_string(double(ours) / double(theirs)).substr(0, 5).c_str(),
                    result.c_str());
        std::remove((d + "out.ppm").c_str());
        std::remove((d + "out.y4m").c_str());
    }
    return 0;
}
