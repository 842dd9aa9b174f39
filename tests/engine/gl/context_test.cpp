/*
 * Exercises Context against a headless GL context. A created context becomes current on its
 * thread, offers the compatibility profile's matrix stack, and stops being current once deleted.
 * Each thread has its own current context. A shared context wraps the already-current platform
 * context and leaves it alive when deleted. A last test checks isSoftwareRenderer against renderer
 * strings.
 */
#include "engine/gl/context.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/gl/gl.h"
#include "engine/gl/renderer_name.h"

namespace orra {
namespace {

TEST(Context, CreatesAHeadlessCompatibilityContext) {
    Context* context = Context::create();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Context::current(), context);
    EXPECT_FALSE(context->shared());
    ASSERT_NE(context->renderer(), nullptr);
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    // The fixed-function pipeline works: the matrix stack and its depth.
    GLint depth = 0;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The modelview stack starts at depth 1, so one push gives 2; reading it before the pop keeps
    // the stack balanced.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glPopMatrix();
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete context;
    // A destroyed context is no longer reported as current.
    EXPECT_EQ(Context::current(), nullptr);
}

TEST(Context, CurrentIsPerThread) {
    Context* main = Context::create();
    ASSERT_NE(main, nullptr);
    // Starts as main so the check below proves the other thread overwrote it with null.
    Context* seenByOther = main;
    bool otherWorked = false;
    std::thread other([&] {
        seenByOther = Context::current();
        Context* own = Context::create();
        otherWorked = own && Context::current() == own && glGetString(GL_VERSION) != nullptr;
        delete own;
    });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_TRUE(otherWorked);
    // Creating and deleting a context on the other thread must not change what is current on this
    // one.
    EXPECT_EQ(Context::current(), main);
    delete main;
}

TEST(Context, SharedWrapsTheCurrentContextWithoutOwningIt) {
    Context* owner = Context::create();
    ASSERT_NE(owner, nullptr);
    Context* shared = Context::createShared();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->shared());
    EXPECT_EQ(Context::current(), shared);
    // The wrapper has its own renderer object even though it drives the owner's platform context.
    EXPECT_NE(shared->renderer(), owner->renderer());
    delete shared;
    // The platform context survived: it is still current and usable.
    owner->makeCurrent();
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete owner;
}

}  // namespace
}  // namespace orra

namespace orra {
namespace {

TEST(RendererNameTest, SoftwareRasterizersAreToldFromHardware) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // A software rasteriser named inside another driver's string still counts as software, while
    // hardware names that only mention an LLVM shader compiler do not.
    for (const Case c : {
             Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             Case{"softpipe", true},
             Case{"Software Rasterizer", true},
             Case{"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
             Case{"Google SwiftShader", true},
             // Hardware drivers that name their LLVM shader compiler.
             Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
             Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             Case{"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
             Case{"", false},
         })
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << '"' << c.renderer << '"';
}

}  // namespace
}  // namespace orra
