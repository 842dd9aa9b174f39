// The drawing backend chosen at start: what the machine offers, MURA_RENDERER,
// LIBGL_ALWAYS_SOFTWARE and the preference, and the probes that find what the
// machine offers without loading a GL library.
#include "engine/probe/renderer_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/probe/renderer_probe.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

using orra::Backend;
using orra::ChoiceReason;
using Display = orra::RendererProbe::Display;

constexpr auto Gl = Backend::Gl;
constexpr auto Raster = Backend::Raster;
constexpr std::optional<Backend> Automatic;

TEST(RendererChoice, Table) {
    struct Case {
        Display display;
        bool renderNode, dri3;
        const char* env;       // MURA_RENDERER
        const char* software;  // LIBGL_ALWAYS_SOFTWARE
        std::optional<Backend> preference;
        Backend backend;
        ChoiceReason reason;
    };
    const Case cases[] = {
        // Automatic: X11 needs DRI3 and a render node.
        {Display::X11, true, true, nullptr, nullptr, Automatic, Gl, ChoiceReason::Hardware},
        {Display::X11, true, false, nullptr, nullptr, Automatic, Raster, ChoiceReason::NoHardware},
        {Display::X11, false, true, nullptr, nullptr, Automatic, Raster, ChoiceReason::NoHardware},
        {Display::X11, false, false, "", "", Automatic, Raster, ChoiceReason::NoHardware},
        // Wayland, and the export without a display, need only a render node.
        {Display::Wayland, true, false, nullptr, nullptr, Automatic, Gl, ChoiceReason::Hardware},
        {Display::Wayland, false, false, nullptr, nullptr, Automatic, Raster, ChoiceReason::NoHardware},
        {Display::None, true, false, "auto", nullptr, Automatic, Gl, ChoiceReason::Hardware},
        {Display::None, false, false, nullptr, nullptr, Automatic, Raster, ChoiceReason::NoHardware},
        // Offscreen, VNC and other platforms have no hardware renderer.
        {Display::Other, true, true, nullptr, nullptr, Automatic, Raster, ChoiceReason::NoHardware},
        // LIBGL_ALWAYS_SOFTWARE turns the automatic choice to software; "0" does not.
        {Display::X11, true, true, nullptr, "1", Automatic, Raster, ChoiceReason::ForcedSoftware},
        {Display::Wayland, true, false, nullptr, "true", Automatic, Raster, ChoiceReason::ForcedSoftware},
        {Display::X11, true, true, nullptr, "0", Automatic, Gl, ChoiceReason::Hardware},
        // The preference wins over the automatic choice, and over LIBGL_ALWAYS_SOFTWARE.
        {Display::X11, false, false, nullptr, nullptr, Gl, Gl, ChoiceReason::Preference},
        {Display::X11, true, true, nullptr, nullptr, Raster, Raster, ChoiceReason::Preference},
        {Display::X11, true, true, "auto", "1", Gl, Gl, ChoiceReason::Preference},
        // The environment wins over both.
        {Display::X11, false, false, "gl", nullptr, Raster, Gl, ChoiceReason::Environment},
        {Display::X11, true, true, "raster", nullptr, Gl, Raster, ChoiceReason::Environment},
        {Display::X11, true, true, "gl", "1", Automatic, Gl, ChoiceReason::Environment},
        // An unknown value is "auto": the preference, then the machine, decide.
        {Display::X11, true, true, "vulkan", nullptr, Automatic, Gl, ChoiceReason::Hardware},
        {Display::X11, true, true, "GL", nullptr, Raster, Raster, ChoiceReason::Preference},
    };
    for (const Case& c : cases) {
        const orra::RendererProbe probe{c.display, c.renderNode, c.dri3};
        const orra::BackendChoice choice =
            orra::chooseBackend(probe, c.env, c.software, c.preference);
        const std::string label = std::string("display ") + std::to_string(int(c.display)) +
                                  " node " + std::to_string(c.renderNode) + " dri3 " +
                                  std::to_string(c.dri3) + " env '" + (c.env ? c.env : "(unset)") +
                                  "' software '" + (c.software ? c.software : "(unset)") + "'";
        EXPECT_EQ(choice.backend, c.backend) << label;
        EXPECT_EQ(choice.reason, c.reason) << label;
    }
}

TEST(RendererChoice, OnlyAnUnknownValueIsNamed) {
    const orra::RendererProbe probe{Display::X11, false, false};
    for (const char* known : {"auto", "gl", "raster", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(orra::chooseBackend(probe, known, nullptr, Automatic).warning, "")
            << (known ? known : "(unset)");
    const std::string warning = orra::chooseBackend(probe, "opengl", nullptr, Automatic).warning;
    EXPECT_NE(warning.find("'opengl'"), std::string::npos) << warning;
    EXPECT_NE(warning.find("MURA_RENDERER"), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line: " << warning;
}

TEST(RendererChoice, DescriptionNamesTheBackendAndWhy) {
    struct Case {
        orra::BackendChoice choice;
        const char* text;
    };
    const Case cases[] = {
        {{Raster, ChoiceReason::NoHardware, ""}, "Drawing: software (automatic: no graphics card found)"},
        {{Gl, ChoiceReason::Hardware, ""}, "Drawing: OpenGL (automatic: graphics card found)"},
        {{Raster, ChoiceReason::ForcedSoftware, ""}, "Drawing: software (automatic: LIBGL_ALWAYS_SOFTWARE is set)"},
        {{Gl, ChoiceReason::Environment, ""}, "Drawing: OpenGL (set by MURA_RENDERER)"},
        {{Raster, ChoiceReason::Preference, ""}, "Drawing: software (set in Preferences)"},
    };
    for (const Case& c : cases) EXPECT_EQ(orra::describeChoice(c.choice), c.text);
}

TEST(RendererChoice, ApplyingSetsThePreferredBackend) {
    orra::applyChoice({Raster, ChoiceReason::Environment, ""});
    EXPECT_EQ(orra::preferredBackend(), Raster);
    ASSERT_TRUE(orra::appliedChoice());
    EXPECT_EQ(orra::appliedChoice()->reason, ChoiceReason::Environment);
    orra::applyChoice({Gl, ChoiceReason::Hardware, ""});
    EXPECT_EQ(orra::preferredBackend(), Gl);
}

TEST(RendererProbe, DisplayKindFollowsQtsOrder) {
    struct Case {
        const char *platform, *session, *wayland, *x11;
        Display display;
    };
    const Case cases[] = {
        {"xcb", "wayland", "wayland-0", ":0", Display::X11},
        {"wayland", nullptr, nullptr, ":0", Display::Wayland},
        {"wayland-egl", nullptr, "wayland-0", nullptr, Display::Wayland},
        {"wayland;xcb", nullptr, "wayland-0", ":0", Display::Wayland},
        {"xcb:display=:1", nullptr, nullptr, nullptr, Display::X11},
        {"offscreen", nullptr, nullptr, ":0", Display::Other},
        {"vnc", nullptr, "wayland-0", nullptr, Display::Other},
        {nullptr, "wayland", "wayland-0", ":0", Display::Wayland},
        {"", "x11", "wayland-0", ":0", Display::X11},
        {nullptr, "wayland", nullptr, ":0", Display::X11},
        {nullptr, nullptr, "wayland-0", nullptr, Display::Wayland},
        {nullptr, nullptr, "", "", Display::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orra::displayKind(c.platform, c.session, c.wayland, c.x11), c.display)
            << (c.platform ? c.platform : "(unset)") << " / " << (c.session ? c.session : "(unset)");
}

// Only a character device named renderD* that this user can open counts.
TEST(RendererProbe, RenderNodeMustBeAnOpenableDevice) {
    TempDir dir;
    EXPECT_FALSE(orra::renderNodeReachable(dir / "missing"));
    EXPECT_FALSE(orra::renderNodeReachable(dir.path()));
    // A device under another name (a primary node, card0) is not a render node.
    std::filesystem::create_symlink("/dev/null", dir / "card0");
    EXPECT_FALSE(orra::renderNodeReachable(dir.path()));
    // Neither a regular file nor a FIFO of the name counts, and a FIFO does not block.
    dir.touch("renderD128");
    ASSERT_EQ(::mkfifo((dir / "renderD129").c_str(), 0600), 0);
    EXPECT_FALSE(orra::renderNodeReachable(dir.path()));
    // A character device does (/dev/null stands in for the card).
    std::filesystem::create_symlink("/dev/null", dir / "renderD130");
    EXPECT_TRUE(orra::renderNodeReachable(dir.path()));
}

// The extension query reads the server's answer, and a display that cannot be
// reached is no graphics card.
TEST(RendererProbe, AsksTheXServerForExtensions) {
    EXPECT_TRUE(orra::x11HasExtension(nullptr, "RENDER"));
    EXPECT_FALSE(orra::x11HasExtension(nullptr, "NO-SUCH-EXTENSION"));
    EXPECT_FALSE(orra::x11HasExtension(":9999", "RENDER"));
}

}  // namespace
