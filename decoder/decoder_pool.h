#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoder/protocol.h"
#include "engine/platform/remote_decoding.h"

namespace mura::decoder {

// A pool of warm mura-decode helpers that decodes images for ImageSource
// (install() makes every later ImageSource::createWithFile use it). Each
// request goes to an idle helper, the one that read the same file last when
// it is idle, else a new one when all are busy (up to maxHelpers; beyond
// that it waits for one). The warm helpers are light ones, without the
// HEIF, AVIF and JPEG XL libraries, which start quickly; those files go to
// full helpers, started at the first such file as the in-process decoder
// loads those libraries at the first such file. A helper that crashes, is killed, breaks the
// filter's rules, answers nonsense or does not answer within stuckMs is
// killed and replaced; the request fails with the reason, and the next one
// goes to a fresh helper. A cancelled request kills its helper.
class DecoderPool : public orra::RemoteDecoder,
                    public std::enable_shared_from_this<DecoderPool> {
public:
    struct Options {
        std::string helperPath;  // empty: helperPath()
        int helpers = 0;         // kept warm; 0: one per core, at least two
        int maxHelpers = 0;      // 0: twice helpers, plus four
        int decodesPerHelper = 200;
        int stuckMs = 5000;
    };

    // Starts options.helpers helpers now, without waiting for them to be ready;
    // null (with the reason in *error) when the helper cannot be found.
    static std::shared_ptr<DecoderPool> create(Options options, std::string* error = nullptr);
    ~DecoderPool() override;

    orra::RemoteResult decode(const orra::RemoteRequest& request) override;

    // The helper next to this program (the build), else the installed one;
    // empty when neither exists.
    static std::string helperPath();

    // A test build's helper then does this fault instead of the next request.
    void injectFault(Fault fault);
    // The helpers alive now, busy or idle (for tests and benchmarks).
    std::vector<pid_t> helperPids() const;
    // How many helpers were started since the pool was made.
    int helpersStarted() const;
    // How many helpers were lost to a fault (crashed, killed, stopped by the
    // filter, stuck, answering nonsense); cancelled ones are not counted.
    int helperFaults() const;

private:
    struct Helper;
    explicit DecoderPool(Options options);
    std::unique_ptr<Helper> spawn(bool full);
    std::unique_ptr<Helper> acquire(dev_t dev, ino_t ino, bool full);
    void release(std::unique_ptr<Helper> helper, bool healthy);
    void retire(std::unique_ptr<Helper> helper);
    orra::RemoteResult exchange(Helper& helper, const orra::RemoteRequest& request,
                                bool* healthy, bool* needsFull);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable idleChanged_;
    std::vector<std::unique_ptr<Helper>> idle_;
    std::vector<pid_t> busy_;
    int live_ = 0;
    int liveLight_ = 0;
    int started_ = 0;
    int faults_ = 0;
    uint32_t nextId_ = 1;
    Fault fault_ = Fault::None;
};

// Installs a pool as the image sources' decoder when MURA_SANDBOX=1 (or on,
// yes) asks for it and the helper can be found (else said in one line on
// stderr); otherwise the viewer decodes in-process. Returns the pool, or null.
std::shared_ptr<DecoderPool> installSandbox();

// Whether MURA_SANDBOX asks for the sandbox.
bool sandboxWantedByEnvironment();

}  // namespace mura::decoder
