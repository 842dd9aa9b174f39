// The registry of granted folders and its stored list under "permission".
#include "prefs/permission_manager.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariantList>
#include <filesystem>
#include <string>
#include <vector>

#include "prefs/preference_window.h"
#include "tests/prefs/scoped_env.h"
#include "tests/viewer/util/temp_dir.h"

namespace {

// Each test points XDG_CONFIG_HOME at a fresh temporary folder, so the preference store starts
// empty. The destructor releases the registry and clears the error handler, so the static state of
// MuraPermissionManager does not leak into the next test.
class PermissionManagerTest : public ::testing::Test {
protected:
    // dir_ is declared before config_, so it already exists when its path is used here.
    PermissionManagerTest() : config_("XDG_CONFIG_HOME", dir_ / "config") {}
    ~PermissionManagerTest() override {
        MuraPermissionManager::releaseAll();
        MuraPermissionManager::setErrorHandler(nullptr);
    }

    // Sorting the stored paths keeps the comparisons independent of the order the store keeps them
    // in.
    std::vector<std::string> stored() {
        std::vector<std::string> out;
        for (const QVariant& v : PreferenceWindow::store()->value("permission").toList())
            out.push_back(v.toByteArray().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A null urls(), as before accquireAll or after releaseAll, gives an empty list.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        if (const auto* urls = MuraPermissionManager::urls())
            for (const auto& [path, token] : *urls) out.push_back(path);
        return out;
    }
    // Runs f and returns what Mura's own log (standard output) received.
    template <typename F>
    std::string logOf(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // Each search restarts one character past the last match, so overlapping occurrences are
    // counted too.
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    TempDir dir_;
    ScopedEnv config_;
};

}  // namespace

TEST_F(PermissionManagerTest, NothingStoredGivesAnEmptyRegistryAndWritesNothing) {
    // urls() stays null until accquireAll loads the registry.
    EXPECT_EQ(MuraPermissionManager::urls(), nullptr);
    MuraPermissionManager::accquireAll();
    ASSERT_NE(MuraPermissionManager::urls(), nullptr);
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(PreferenceWindow::store()->contains("permission"));
    MuraPermissionManager::releaseAll();
    EXPECT_EQ(MuraPermissionManager::urls(), nullptr);
}

TEST_F(PermissionManagerTest, AddedFoldersSurviveARelaunchAndAreAddedOnce) {
    const std::string photos = dir_.mkdir("photos"), scans = dir_.mkdir("scans");
    MuraPermissionManager::accquireAll();
    std::string log = logOf([&] {
        MuraPermissionManager::addPath(photos);
        // A trailing slash and a ".." detour name the same folder, so only the first of these
        // calls may log an addition.
        MuraPermissionManager::addPath(photos + "/");
        MuraPermissionManager::addPath(photos + "/../photos");
        MuraPermissionManager::addPath(scans + "/");
    });
    EXPECT_EQ(count(log, "add permission for path: " + photos), 1) << log;
    EXPECT_EQ(listed(), (std::vector<std::string>{photos, scans}))
        << "stored under the normal form";
    EXPECT_EQ(stored(), (std::vector<std::string>{photos, scans}));

    MuraPermissionManager::releaseAll();
    // Releasing and then acquiring reloads the registry from the store, as a new launch would.
    MuraPermissionManager::accquireAll();  // the next start
    EXPECT_EQ(listed(), (std::vector<std::string>{photos, scans}));

    log = logOf([&] { MuraPermissionManager::removePath(photos + "/"); });
    EXPECT_EQ(count(log, "stopAccess: " + photos), 1) << log;
    EXPECT_EQ(listed(), (std::vector<std::string>{scans}));
    EXPECT_EQ(stored(), (std::vector<std::string>{scans}))
        << "removed from the store in the same call";
    log = logOf([&] { MuraPermissionManager::removePath(photos); });
    EXPECT_TRUE(log.empty()) << "an unknown folder changes nothing";
}

TEST_F(PermissionManagerTest, AddingBeforeTheFirstLoadKeepsTheStoredFolders) {
    const std::string a = dir_.mkdir("a"), b = dir_.mkdir("b");
    // The store already holds a before the registry is ever loaded, and addPath must add b next to
    // it rather than replace it.
    PreferenceWindow::store()->setValue("permission", QVariantList{QByteArray::fromStdString(a)});
    MuraPermissionManager::addPath(b);  // no accquireAll yet
    EXPECT_EQ(stored(), (std::vector<std::string>{a, b}));
}

TEST_F(PermissionManagerTest, VanishedFoldersAreSkippedAndDroppedAtTheNextSave) {
    const std::string kept = dir_.mkdir("kept"), gone = dir_.mkdir("gone");
    // A folder removed from disk, a relative path and an empty entry are stored next to kept; only
    // kept may be loaded.
    PreferenceWindow::store()->setValue(
        "permission", QVariantList{QByteArray::fromStdString(gone), QByteArray("relative/path"),
                                   QByteArray(), QByteArray::fromStdString(kept)});
    std::filesystem::remove(gone);
    MuraPermissionManager::accquireAll();
    EXPECT_EQ(listed(), (std::vector<std::string>{kept}));

    // A folder that disappears while listed cannot be stored: logged and reported.
    const std::string brief = dir_.mkdir("brief");
    MuraPermissionManager::addPath(brief);
    // brief vanishes while listed, so the save made by removePath cannot record it. The error is
    // logged once and passed once to the handler, the store ends up empty, and brief remains in
    // the registry.
    std::filesystem::remove(brief);
    std::vector<std::string> reported;
    MuraPermissionManager::setErrorHandler([&](const std::string& m) { reported.push_back(m); });
    const std::string log = logOf([&] { MuraPermissionManager::removePath(kept); });
    EXPECT_EQ(count(log, "Error creating bookmark for URL (file://" + brief + "): "), 1) << log;
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(stored(), std::vector<std::string>{});
    EXPECT_EQ(listed(), (std::vector<std::string>{brief})) << "it stays in the registry";
}
