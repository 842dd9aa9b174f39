// Installs the decoding helpers for every test of the program it is linked
// into, and fails the run when a test leaves one of them dead by a fault.
#include <gtest/gtest.h>

#include "decoder/decoder_pool.h"

namespace {

class Sandboxed : public ::testing::Environment {
public:
    void SetUp() override {
        mura::decoder::DecoderPool::Options options;
        options.helperPath = MURA_DECODE_HELPER;
        std::string error;
        pool_ = mura::decoder::DecoderPool::create(options, &error);
        ASSERT_NE(pool_, nullptr) << error;
        orra::remoteDecoder(pool_);
    }
    void TearDown() override {
        orra::remoteDecoder(nullptr);
        // A file that crashed a helper fails as the test expects, but the
        // decoder it went through must not have crashed.
        EXPECT_EQ(pool_->helperFaults(), 0);
        pool_.reset();
    }

private:
    std::shared_ptr<mura::decoder::DecoderPool> pool_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Sandboxed);

}  // namespace
