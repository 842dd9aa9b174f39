/*
 * Exercises the static preference calls of PreferenceWindow against a throwaway config home, home
 * folder and resource root that the fixture builds for every test. Values go in through the
 * setters and are read back through the getters, and some are also checked in the INI file
 * mura/mura.conf under the config home. Other values are written straight into store() to see how
 * the getters treat hand-written text. The theme-based values (background file, font colour,
 * checker colours) come from files under res/themes/<name>, which the fixture helpers create. The
 * default-viewer tests edit mimeapps.list in the config home.
 */
#include "prefs/preference_store.h"
#include "prefs/preference_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "prefs/resources.h"
#include "tests/prefs/scoped_env.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

// Every test gets its own config home, home folder and resource folder, so the
// user's real preferences are never read or written.
class PreferenceWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir_ already exists when config_ and home_ use it
    // to point XDG_CONFIG_HOME and HOME at folders inside it.
    PreferenceWindowTest()
        : config_("XDG_CONFIG_HOME", dir_ / "config"), home_("HOME", dir_ / "home") {
        Resources::root(dir_ / "res");
    }
    // An empty root puts Resources back on its default, as the Resources tests show, so no later
    // test sees this test's folder.
    ~PreferenceWindowTest() override { Resources::root(""); }

    // Writes a file of the theme folder.
    void themeFile(const std::string& theme, const std::string& name, const std::string& content) {
        // The file is opened in binary mode and truncated, so content such as NUL bytes or a
        // second write of the same file arrives exactly as given.
        std::string p = dir_.touch("res/themes/" + theme + "/" + name);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    }
    // Builds the same path as themeFile without creating anything, for use as an expected value.
    std::string themePath(const std::string& theme, const std::string& name) {
        return dir_ / ("res/themes/" + theme + "/" + name);
    }
    // Reads the stored text behind a key without the getter's interpretation, for example "no"
    // rather than false.
    QString rawValue(const char* key) { return PreferenceWindow::store()->value(key).toString(); }

    TempDir dir_;
    // These must stay declared after dir_, because their initialisers take paths from it.
    ScopedEnv config_, home_;
};

// A tolerance of 1e-4 absorbs float rounding in values such as 128/255. The ASSERT leaves only
// this helper when the colour is missing, and the test goes on.
void expectColor(const std::optional<orra::Color>& c, float r, float g, float b, float a,
                 const std::string& what) {
    ASSERT_TRUE(c.has_value()) << what;
    EXPECT_NEAR(c->r, r, 1e-4) << what;
    EXPECT_NEAR(c->g, g, 1e-4) << what;
    EXPECT_NEAR(c->b, b, 1e-4) << what;
    EXPECT_NEAR(c->a, a, 1e-4) << what;
}

// With an empty config home every getter gives its built-in default.
TEST_F(PreferenceWindowTest, DefaultsWithNothingStored) {
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "default");
    EXPECT_EQ(PreferenceWindow::prefSlideEffect(), "Slide");
    EXPECT_FALSE(PreferenceWindow::permissionAlertPopped());
    EXPECT_TRUE(PreferenceWindow::prefCheckerboard());
    // Reading creates no file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config/mura/mura.conf"));
}

// Booleans are stored as the strings "yes" and "no", and the checkerboard flag as "checkerboard"
// or "theme", not as Qt bools.
TEST_F(PreferenceWindowTest, ValuesPersistInTheUserConfigFile) {
    PreferenceWindow::setPrefThemeName("dark");
    PreferenceWindow::setPrefSlideEffect("Fade");
    PreferenceWindow::setPermissionAlertPopped(true);
    EXPECT_EQ(PreferenceWindow::prefThemeName(), "dark");
    EXPECT_EQ(PreferenceWindow::prefSlideEffect(), "Fade");
    EXPECT_TRUE(PreferenceWindow::permissionAlertPopped());

    // A separate QSettings on the file shows that the values reached disk under
    // XDG_CONFIG_HOME/mura, not only the store in memory.
    QSettings file(QString::fromStdString(dir_ / "config/mura/mura.conf"), QSettings::IniFormat);
    EXPECT_EQ(file.value("theme").toString(), "dark");
    EXPECT_EQ(file.value("slideEffect").toString(), "Fade");
    EXPECT_EQ(file.value("permissionAlertPopped").toString(), "yes");

    PreferenceWindow::setPermissionAlertPopped(false);
    EXPECT_EQ(rawValue("permissionAlertPopped"), "no");
    EXPECT_FALSE(PreferenceWindow::permissionAlertPopped());

    PreferenceWindow::setPrefCheckerboard(false);
    EXPECT_EQ(rawValue("transparentBackground"), "theme");
    EXPECT_FALSE(PreferenceWindow::prefCheckerboard());
    PreferenceWindow::setPrefCheckerboard(true);
    EXPECT_EQ(rawValue("transparentBackground"), "checkerboard");
    EXPECT_TRUE(PreferenceWindow::prefCheckerboard());
}

// Only a JSON object whose "checker" is an array of exactly two valid hex strings gives those
// colours. Every other shape, including empty input, one or three entries, a word colour or a
// top-level array, gives the grey pair of 0.8 and 0.6.
TEST(CheckerColorsFromConfig, TwoColoursOrTheGreyPair) {
    const std::pair<orra::Color, orra::Color> grey{orra::Color(0.8f, 0.8f, 0.8f, 1),
                                                   orra::Color(0.6f, 0.6f, 0.6f, 1)};
    struct Row {
        const char* json;
        bool valid;
    } rows[] = {
        {R"({"checker": ["#ff0000", "#0000ff"]})", true},
        {R"({"color": "#ffffff"})", false},
        {R"({"checker": ["#ff0000"]})", false},
        {R"({"checker": ["#ff0000", "#0000ff", "#00ff00"]})", false},
        {R"({"checker": ["#ff0000", "blue"]})", false},
        {R"({"checker": "#ff0000"})", false},
        {R"(["#ff0000", "#0000ff"])", false},
        {"", false},
    };
    // "#ff0000" and "#0000ff" parse to opaque red and opaque blue, which the valid row expects in
    // that order.
    for (const Row& row : rows) {
        const auto pair = PreferenceWindow::checkerColorsFromConfig(QByteArray(row.json));
        if (row.valid) {
            EXPECT_EQ(pair.first, orra::Color(1, 0, 0, 1)) << row.json;
            EXPECT_EQ(pair.second, orra::Color(0, 0, 1, 1)) << row.json;
        } else {
            EXPECT_EQ(pair, grey) << row.json;
        }
    }
}

// Quotes, a newline, INI-like separators, non-ASCII bytes, 300 characters and the empty string
// must all come back unchanged through the store's file encoding.
TEST_F(PreferenceWindowTest, UnusualStringsRoundTrip) {
    for (const std::string& s : {std::string("a \"quoted\" name"), std::string("new\nline"),
                                 std::string("semi;colon=x, y"), std::string("\xC3\xA9t\xC3\xA9"),
                                 std::string(300, 'n'), std::string()}) {
        PreferenceWindow::setPrefSlideEffect(s);
        EXPECT_EQ(PreferenceWindow::prefSlideEffect(), s);
    }
}

// Only the exact lowercase text "yes" counts. Other case, a trailing space, other true-looking
// spellings and the empty string all read as false.
TEST_F(PreferenceWindowTest, PermissionAlertPoppedOnlyForYes) {
    for (const char* stored : {"no", "YES", "yes ", "true", "1", ""}) {
        PreferenceWindow::store()->setValue("permissionAlertPopped", stored);
        EXPECT_FALSE(PreferenceWindow::permissionAlertPopped()) << "stored: " << stored;
    }
    // A QVariant bool converts to the text "true", which is not "yes", so a stored bool also reads
    // as false.
    PreferenceWindow::store()->setValue("permissionAlertPopped", true);
    EXPECT_FALSE(PreferenceWindow::permissionAlertPopped()) << "stored: bool true";
    PreferenceWindow::store()->setValue("permissionAlertPopped", "yes");
    EXPECT_TRUE(PreferenceWindow::permissionAlertPopped());
}

// Accepted forms are 3, 4, 6 or 8 hex digits with at most one leading '#', in either letter case,
// plus lowercase "none" for fully transparent. In the 4 and 8 digit forms alpha comes first:
// "8000ff00" gives a=0x80, r=0, g=0xff, b=0, and "#8f00" doubles each digit to a=0x88, r=0xff,
// g=0, b=0.
TEST(ColorFromHex, Cases) {
    struct Case {
        const char* text;
        bool valid;
        float r = 0, g = 0, b = 0, a = 0;
    };
    const Case cases[] = {
        {"#fff", true, 1, 1, 1, 1},
        {"fff", true, 1, 1, 1, 1},
        {"8000ff00", true, 0, 1, 0, 128 / 255.f},
        {"#8000FF00", true, 0, 1, 0, 128 / 255.f},
        {"none", true, 0, 0, 0, 0},
        {"#f00", true, 1, 0, 0, 1},
        {"#8f00", true, 1, 0, 0, 0x88 / 255.f},
        {"#336699", true, 0x33 / 255.f, 0x66 / 255.f, 0x99 / 255.f, 1},
        {"#12345", false},
        {"", false},
        {"#", false},
        {"##fff", false},
        {"#ggg", false},
        {"#12 456", false},
        {"#fffffffff", false},
        {"NONE", false},
        {" #fff", false},
    };
    // Invalid text gives no colour rather than a fallback; the fallback belongs to callers such as
    // fontColor.
    for (const Case& c : cases) {
        std::optional<orra::Color> color = PreferenceWindow::colorFromHex(c.text);
        if (c.valid)
            expectColor(color, c.r, c.g, c.b, c.a, std::string("text: ") + c.text);
        else
            EXPECT_FALSE(color.has_value()) << "text: " << c.text;
    }
}

// bg.png is preferred over bg.jpg, a folder named bg.png falls through to bg.jpg, and a theme with
// neither gives nothing.
TEST_F(PreferenceWindowTest, ThemeBackgroundPrefersPng) {
    themeFile("both", "bg.png", "p");
    themeFile("both", "bg.jpg", "j");
    themeFile("jpg", "bg.jpg", "j");
    themeFile("bare", "other.png", "o");
    // A folder with a file's name checks that only regular files count as a background.
    dir_.mkdir("res/themes/dirbg/bg.png");
    themeFile("dirbg", "bg.jpg", "j");

    struct Case {
        std::string theme;
        std::optional<std::string> background;
    };
    // Names containing ".." or empty names give nothing, even "../themes/both", which would reach
    // a real theme.
    const Case cases[] = {
        {"both", themePath("both", "bg.png")},
        {"jpg", themePath("jpg", "bg.jpg")},
        {"dirbg", themePath("dirbg", "bg.jpg")},
        {"bare", std::nullopt},
        {"missing", std::nullopt},
        {"../themes/both", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        PreferenceWindow::setPrefThemeName(c.theme);
        EXPECT_EQ(PreferenceWindow::backgroundFile(), c.background) << "theme: " << c.theme;
    }
}

// fontColor takes "color" from the theme's config.json and falls back to opaque black (0, 0, 0, 1)
// on any failure. The failures are a non-object document, a non-string value, bad hex, text that
// is not JSON, binary bytes, an oversized file, a folder, a FIFO, a missing theme and a name
// leaving the themes folder.
TEST_F(PreferenceWindowTest, FontColorFallsBackToBlack) {
    themeFile("good", "config.json", R"({"color": "#8000ff00", "other": 1})");
    themeFile("fragment", "config.json", R"("#ffffff")");
    themeFile("array", "config.json", R"([{"color": "#ffffff"}])");
    themeFile("number", "config.json", R"({"color": 16777215})");
    themeFile("badhex", "config.json", R"({"color": "#12345"})");
    themeFile("notjson", "config.json", "color: #fff");
    themeFile("binary", "config.json", std::string("\xff\xfe\0{", 4));
    // The colour here is valid, and the file's only difference from "good" is more than 100 KiB of
    // padding, so size alone must cause the fallback.
    themeFile("huge", "config.json",
              R"({"color": "#ffffff", "pad": ")" + std::string(100 * 1024, 'x') + "\"}");
    dir_.mkdir("res/themes/dir/config.json");
    dir_.mkdir("res/themes/fifo");
    // No process ever writes to this FIFO, so a plain blocking read would wait forever. The test
    // expects a prompt black fallback.
    ASSERT_EQ(::mkfifo(themePath("fifo", "config.json").c_str(), 0600), 0);

    PreferenceWindow::setPrefThemeName("good");
    expectColor(PreferenceWindow::fontColor(), 0, 1, 0, 128 / 255.f, "good");
    for (const char* theme : {"fragment", "array", "number", "badhex", "notjson", "binary", "huge",
                              "dir", "fifo", "missing", "../good"}) {
        PreferenceWindow::setPrefThemeName(theme);
        expectColor(PreferenceWindow::fontColor(), 0, 0, 0, 1, std::string("theme: ") + theme);
    }
}

TEST_F(PreferenceWindowTest, ShippedThemesAreComplete) {
    // This replaces the fixture's temporary root, and the fixture's destructor still resets it
    // afterwards.
    Resources::root(MURA_SOURCE_DIR "/resources");
    std::string folder = PreferenceWindow::themesFolder();
    ASSERT_TRUE(std::filesystem::is_directory(folder + "/default")) << folder;
    int themes = 0;
    // Every entry in the themes folder is treated as a theme, so a stray file there would fail the
    // background assertion.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        PreferenceWindow::setPrefThemeName(name);
        std::optional<std::string> bg = PreferenceWindow::backgroundFile();
        ASSERT_TRUE(bg.has_value()) << "theme: " << name;
        EXPECT_LT(std::filesystem::file_size(*bg), 100u * 1024) << "theme: " << name;
        // The theme's own colour, not the black fallback.
        QFile config(QString::fromStdString(folder + "/" + name + "/config.json"));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << "theme: " << name;
        const QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
        QJsonValue hex = json.value("color");
        std::optional<orra::Color> expected =
            PreferenceWindow::colorFromHex(hex.toString().toStdString());
        ASSERT_TRUE(expected.has_value()) << "theme: " << name;
        EXPECT_EQ(PreferenceWindow::fontColor(), *expected) << "theme: " << name;
        // Its own checkerboard, two colours that can be told apart.
        const QJsonArray checker = json.value("checker").toArray();
        ASSERT_EQ(checker.size(), 2) << "theme: " << name;
        const auto [first, second] = PreferenceWindow::checkerColors();
        EXPECT_EQ(first, PreferenceWindow::colorFromHex(checker[0].toString().toStdString()))
            << "theme: " << name;
        EXPECT_NE(first, second) << "theme: " << name;
        ++themes;
    }
    EXPECT_GE(themes, 3);
}

// Reads the whole file as raw bytes so that comparisons are byte for byte.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ticking puts the app's desktop id in front of the existing image/png handler and adds entries
// for image types that had none, such as image/jxl. text/plain is left alone. Unticking restores
// the original bytes and clears the "defaultViewerPrevious" record.
TEST_F(PreferenceWindowTest, DefaultViewerOnlyWhenAskedAndUntickingRestores) {
    const std::string list = dir_ / "config/mimeapps.list";
    const std::string mine =
        "[Default Applications]\nimage/png=org.gnome.eog.desktop;\ntext/plain=vim.desktop;\n";
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(list, std::ios::binary) << mine;
    // A list that names other handlers means Mura is neither the default nor marked as asked.
    EXPECT_FALSE(PreferenceWindow::isDefaultViewer());
    EXPECT_FALSE(PreferenceWindow::defaultViewerAsked());

    ASSERT_TRUE(PreferenceWindow::setDefaultViewer(true));
    EXPECT_TRUE(PreferenceWindow::isDefaultViewer());
    const std::string ticked = readText(list);
    EXPECT_NE(ticked.find("image/png=io.github.mura_viewer.Mura.desktop;org.gnome.eog.desktop;\n"),
              std::string::npos)
        << ticked;
    EXPECT_NE(ticked.find("image/jxl=io.github.mura_viewer.Mura.desktop;\n"), std::string::npos);
    // Ticking again (or at another start) keeps the record of what was there first.
    ASSERT_TRUE(PreferenceWindow::setDefaultViewer(true));
    EXPECT_EQ(readText(list), ticked);

    ASSERT_TRUE(PreferenceWindow::setDefaultViewer(false));
    EXPECT_EQ(readText(list), mine);
    EXPECT_FALSE(PreferenceWindow::isDefaultViewer());
    // Once the original is restored, the saved copy of what was there first is emptied.
    EXPECT_TRUE(rawValue("defaultViewerPrevious").isEmpty());
}

// When the folder is read-only, setDefaultViewer must report false and leave both the list and the
// default state untouched.
TEST_F(PreferenceWindowTest, DefaultViewerInAReadOnlyFolderFailsAndChangesNothing) {
    std::filesystem::create_directories(dir_ / "config");
    const std::string list = dir_ / "config/mimeapps.list";
    const std::string mine = "[Default Applications]\nimage/png=eog.desktop;\n";
    std::ofstream(list, std::ios::binary) << mine;
    ::chmod((dir_ / "config").c_str(), 0500);
    // Root ignores mode bits, so a folder that is still writable here means the failure case
    // cannot happen and the test is skipped.
    if (::access((dir_ / "config").c_str(), W_OK) == 0) {
        ::chmod((dir_ / "config").c_str(), 0700);
        GTEST_SKIP() << "running as root: a read-only folder is writable";
    }
    // The write mode is restored right after this call so that the temporary folder can still be
    // removed.
    EXPECT_FALSE(PreferenceWindow::setDefaultViewer(true));
    ::chmod((dir_ / "config").c_str(), 0700);
    EXPECT_EQ(readText(list), mine);
    EXPECT_FALSE(PreferenceWindow::isDefaultViewer());
}

// How Mura draws is kept by name in mura.conf; a value Mura does not write means
// Automatic.
TEST_F(PreferenceWindowTest, DrawingRoundTripsThroughTheFile) {
    // With nothing stored, the drawing choice is nullopt, meaning Automatic.
    EXPECT_EQ(PreferenceWindow::prefDrawing(), std::nullopt);
    struct Case {
        std::optional<orra::Backend> set;
        const char* stored;
    };
    for (const Case& c : {Case{orra::Backend::Gl, "gl"}, Case{orra::Backend::Raster, "raster"},
                          Case{std::nullopt, "auto"}}) {
        // Gl is stored as "gl", Raster as "raster" and nullopt as "auto".
        PreferenceWindow::setPrefDrawing(c.set);
        QSettings file(QString::fromStdString(dir_ / "config/mura/mura.conf"), QSettings::IniFormat);
        EXPECT_EQ(file.value("drawing").toString(), c.stored);
    }
    // Read back from the file at the next start (a new config folder is a new load).
    struct Read {
        const char* line;
        std::optional<orra::Backend> backend;
    };
    // Only the exact lowercase names map to a backend. "GL", an unknown name, an empty value and a
    // number all read as Automatic.
    const Read reads[] = {{"drawing=gl", orra::Backend::Gl},
                          {"drawing=raster", orra::Backend::Raster},
                          {"drawing=auto", std::nullopt},
                          {"drawing=GL", std::nullopt},
                          {"drawing=vulkan", std::nullopt},
                          {"drawing=", std::nullopt},
                          {"drawing=1", std::nullopt}};
    int n = 0;
    for (const Read& r : reads) {
        // Each row gets its own folder, start0, start1 and so on, so that no row reads a file an
        // earlier row loaded.
        const std::string folder = dir_ / ("start" + std::to_string(n++));
        std::filesystem::create_directories(folder + "/mura");
        std::ofstream(folder + "/mura/mura.conf") << "[General]\n" << r.line << "\n";
        // This restores XDG_CONFIG_HOME at the end of each pass, so the fixture's config home is
        // back afterwards.
        ScopedEnv config("XDG_CONFIG_HOME", folder);
        EXPECT_EQ(PreferenceWindow::prefDrawing(), r.backend) << r.line;
    }
}

// The default is 2. The setter clamps 0 up to 1, while stored text that is negative, too large or
// not a number reads back as the default 2, not clamped.
TEST_F(PreferenceWindowTest, SlideshowIntervalKeepsToItsRange) {
    EXPECT_EQ(PreferenceWindow::prefSlideshowInterval(), 2);
    PreferenceWindow::setPrefSlideshowInterval(7);
    EXPECT_EQ(PreferenceWindow::prefSlideshowInterval(), 7);
    PreferenceWindow::setPrefSlideshowInterval(0);
    EXPECT_EQ(PreferenceWindow::prefSlideshowInterval(), 1);
    for (const char* bad : {"-3", "99999", "soon"}) {
        PreferenceWindow::store()->setValue("slideshowInterval", bad);
        EXPECT_EQ(PreferenceWindow::prefSlideshowInterval(), 2) << bad;
    }
}

}  // namespace
