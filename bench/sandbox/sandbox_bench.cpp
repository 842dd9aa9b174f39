// Images decoded in this process beside the same images decoded by the
// sandboxed helpers (decoder/), in one run, alternating so that both see the
// same machine: the first image after start-up, a 24-megapixel JPEG's decode
// throughput, stepping through photos decoded to fit the screen, and the
// memory the helpers hold.
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/decoder_pool.h"
#include "engine/platform/image.h"
#include "engine/platform/image_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A photo-like picture: smooth gradients with grain, which JPEG compresses
// about as much as a camera's.
QImage photo(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    std::vector<int> noise(65536);
    for (int& n : noise) n = grain(rng);
    const int hue = int(seed * 37 % 255);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const int* grainRow = noise.data() + (size_t(y) * 977 + seed) % 32768;
        for (int x = 0; x < w; ++x) {
            const int n = grainRow[x & 32767];
            row[x] = qRgb(std::clamp(x * 255 / w + n, 0, 255), std::clamp(y * 255 / h + n, 0, 255),
                          std::clamp(hue + n, 0, 255));
        }
    }
    return img;
}

// Opens and decodes path as the viewer does (fitted to the box unless it is
// empty) and reads one byte of every page, as the texture upload would.
bool decode(const std::string& path, int fitW, int fitH) {
    std::string error;
    std::unique_ptr<orra::ImageSource> src(orra::ImageSource::createWithFile(path.c_str(), &error));
    if (!src) {
        std::fprintf(stderr, "sandbox_bench: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    src->decodeToFit(fitW, fitH);
    std::unique_ptr<orra::Image> img(src->createImageAtIndex(0));
    if (!img) {
        std::fprintf(stderr, "sandbox_bench: %s: %s\n", path.c_str(), src->error().c_str());
        return false;
    }
    const QImage& q = img->qimage();
    const uchar* bits = q.constBits();
    volatile unsigned sum = 0;
    for (qsizetype i = 0; i < q.sizeInBytes(); i += 4096) sum = sum + bits[i];
    return true;
}

std::shared_ptr<mura::decoder::DecoderPool> startPool() {
    mura::decoder::DecoderPool::Options options;
    options.helperPath = MURA_DECODE_HELPER;
    std::string error;
    auto pool = mura::decoder::DecoderPool::create(options, &error);
    if (!pool) {
        std::fprintf(stderr, "sandbox_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return pool;
}

// Runs work over items on threads threads; the milliseconds it took.
template <class Work>
double timed(int threads, int items, Work work) {
    const auto t0 = Clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < items;) (void)work(i);
        });
    for (auto& t : pool) t.join();
    return msSince(t0);
}

long long kbField(const std::string& file, const char* field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int photos = 200, rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--photos")) photos = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[++i]));
    }
    const int cores = std::max(2, int(std::thread::hardware_concurrency()));
    QTemporaryDir dir;
    const std::string big = dir.filePath("24mp.jpg").toStdString();
    if (!photo(6000, 4000, 1).save(QString::fromStdString(big), "jpeg", 90)) return 1;
    std::vector<std::string> files;
    std::fprintf(stderr, "writing %d 12-megapixel photos...\n", photos);
    for (int i = 0; i < photos; ++i) {
        files.push_back(dir.filePath(QString("photo%1.jpg").arg(i, 3, 10, QChar('0'))).toStdString());
        if (!photo(4000, 3000, unsigned(i + 2)).save(QString::fromStdString(files.back()), "jpeg", 85))
            return 1;
    }
    std::printf("sandbox_bench: %d cores; in-process beside the helpers, alternating, median of %d\n",
                cores, rounds);

    // 1. The first image: the helpers are started at the same moment the
    // decode is asked for (the worst case: in Mura the window is made in between).
    std::vector<double> firstHere, firstSandbox, warmSandbox;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        decode(big, 1920, 1080);
        firstHere.push_back(msSince(t0));
        t0 = Clock::now();
        auto pool = startPool();
        orra::remoteDecoder(pool);
        decode(big, 1920, 1080);
        firstSandbox.push_back(msSince(t0));
        t0 = Clock::now();
        decode(big, 1920, 1080);
        warmSandbox.push_back(msSince(t0));
        orra::remoteDecoder(nullptr);
    }
    std::printf("first image (24 MP JPEG fitted to 1920x1080): in-process %.1f ms, helpers started "
                "with it %.1f ms (%+.1f ms), warm helper %.1f ms (%+.1f ms)\n",
                median(firstHere), median(firstSandbox), median(firstSandbox) - median(firstHere),
                median(warmSandbox), median(warmSandbox) - median(firstHere));

    auto pool = startPool();
    orra::remoteDecoder(pool);
    decode(big, 0, 0);  // warm
    orra::remoteDecoder(nullptr);

    // 2. Throughput of full-size 24 MP decodes, one at a time and on every core.
    for (int threads : {1, cores}) {
        std::vector<double> here, sandbox;
        const int n = threads * 2;
        for (int r = 0; r < rounds; ++r) {
            here.push_back(timed(threads, n, [&](int) { return decode(big, 0, 0); }));
            orra::remoteDecoder(pool);
            sandbox.push_back(timed(threads, n, [&](int) { return decode(big, 0, 0); }));
            orra::remoteDecoder(nullptr);
        }
        const double mpHere = n * 24.0 / (median(here) / 1000), mpSandbox = n * 24.0 / (median(sandbox) / 1000);
        std::printf("24 MP JPEG full size, %d thread%s: in-process %.0f MP/s, helpers %.0f MP/s, ratio %.3f\n",
                    threads, threads == 1 ? "" : "s", mpHere, mpSandbox, mpSandbox / mpHere);
    }

    // 3. Stepping: every photo decoded to fit 1920x1080, in order; one at a
    // time (the current image) and on every core (the current one and its neighbours).
    for (int threads : {1, cores}) {
        orra::remoteDecoder(nullptr);
        const double here = timed(threads, photos, [&](int i) { return decode(files[size_t(i)], 1920, 1080); });
        orra::remoteDecoder(pool);
        const double sandbox = timed(threads, photos, [&](int i) { return decode(files[size_t(i)], 1920, 1080); });
        orra::remoteDecoder(nullptr);
        std::printf("stepping through %d 12 MP photos, %d thread%s: in-process %.1f ms a photo, helpers "
                    "%.1f ms a photo, ratio %.3f (time, lower is faster)\n",
                    photos, threads, threads == 1 ? "" : "s", here / photos, sandbox / photos,
                    sandbox / here);
    }

    // 4. Memory: what the warm helpers hold after all that.
    long long pss = 0, rss = 0;
    const std::vector<pid_t> pids = pool->helperPids();
    for (pid_t pid : pids) {
        pss += kbField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
        rss += kbField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    }
    std::printf("helpers: %zu alive, %d started; together %.1f MiB PSS (%.1f MiB RSS), %.1f MiB PSS each; "
                "this process %.1f MiB RSS\n",
                pids.size(), pool->helpersStarted(), pss / 1024.0, rss / 1024.0,
                pids.empty() ? 0 : pss / 1024.0 / double(pids.size()),
                kbField("/proc/self/status", "VmRSS:") / 1024.0);
    return 0;
}
