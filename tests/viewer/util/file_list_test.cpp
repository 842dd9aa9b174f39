/*
 * Tests FileList, an ordered list of paths that refuses PDF and Illustrator files and stores each
 * file once under its normalised full path. Lookups, remove and contains normalise their argument
 * the same way add does, so any spelling of a listed file finds it. Missing positions and paths
 * give nullopt or -1.
 */
#include "viewer/util/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/util/temp_dir.h"

namespace {

using Paths = std::vector<std::string>;

TEST(FileList, ExcludesPdfAndIllustratorFiles) {
    FileList list;
    // All four are refused because the extension is matched without regard to case, and a file URL
    // is reduced to its path before the match.
    for (const char* p : {"/p/A.PDF", "/p/b.Ai", "/p/c.pdf", "file:///p/d.ai"}) list.add(p);
    EXPECT_EQ(list.count(), 0);
    // Only a whole last extension counts, so "pdfx", a bare name "pdf" and "ai" followed by
    // another extension all stay.
    list.add("/p/d.pdfx");
    list.add("/p/pdf");
    list.add("/p/x.ai.png");
    EXPECT_EQ(list.all(), (Paths{"/p/d.pdfx", "/p/pdf", "/p/x.ai.png"}));
}

TEST(FileList, OneEntryPerFullPath) {
    TempDir dir;
    std::filesystem::path old = std::filesystem::current_path();
    // With this folder as the working directory, the bare "a.png" below resolves to the same file
    // as the absolute spellings.
    std::filesystem::current_path(dir.path());
    std::string here = std::filesystem::current_path().native();

    FileList list;
    // These six spellings are a repeat, a file URL, a relative name, a doubled slash with a dot
    // segment and a percent-escaped URL, and together they leave one entry.
    for (const std::string& p :
         {here + "/a.png", here + "/a.png", "file://" + here + "/a.png", std::string("a.png"),
          here + "//./a.png", "file://" + here + "/%61.png"})
        list.add(p);
    // A name that differs only in case is a separate entry.
    list.add(here + "/A.png");
    EXPECT_EQ(list.all(), (Paths{here + "/a.png", here + "/A.png"}));
    EXPECT_EQ(list.indexOf("a.png"), 0);
    EXPECT_EQ(list.indexOf("file://" + here + "/A.png"), 1);
    EXPECT_TRUE(list.contains("./A.png"));
    std::filesystem::current_path(old);
}

TEST(FileList, LookupsOutsideTheListAreMissing) {
    FileList empty;
    EXPECT_EQ(empty.first(), std::nullopt);
    EXPECT_EQ(empty.last(), std::nullopt);
    EXPECT_EQ(empty.get(0), std::nullopt);
    EXPECT_EQ(empty.indexOf(""), -1);

    FileList list;
    for (const char* p : {"/p/1.png", "/p/2.png", "/p/3.png"}) list.add(p);
    // An empty path is not added, so the count stays at 3.
    list.add("");
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.get(2), "/p/3.png");
    EXPECT_EQ(list.get(3), std::nullopt);
    // The largest unsigned index is treated as out of range, not wrapped round.
    EXPECT_EQ(list.get(~0u), std::nullopt);
    EXPECT_EQ(list.first(), "/p/1.png");
    EXPECT_EQ(list.last(), "/p/3.png");
    EXPECT_EQ(list.indexOf("/p/4.png"), -1);
    EXPECT_EQ(list.indexOf(""), -1);
    EXPECT_FALSE(list.contains(""));
}

TEST(FileList, RemoveAndClearKeepDuplicateTestsTrue) {
    FileList list;
    for (const char* p : {"/p/1.png", "/p/2.png", "/p/3.png"}) list.add(p);
    list.remove("file:///p/2.png");
    list.remove("/p/9.png");
    EXPECT_EQ(list.all(), (Paths{"/p/1.png", "/p/3.png"}));
    EXPECT_EQ(list.indexOf("/p/3.png"), 1);
    // A removed path may come back, at the end.
    list.add("/p/2.png");
    EXPECT_EQ(list.all(), (Paths{"/p/1.png", "/p/3.png", "/p/2.png"}));

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.contains("/p/1.png"));
    list.add("/p/1.png");
    EXPECT_EQ(list.count(), 1);
}

TEST(FileList, SettingFilesAppliesTheListRules) {
    FileList list;
    list.add("/old.png");
    // Passing a vector replaces the whole list, and each entry goes through the add rules: the PDF
    // is dropped, "/p//b.png" repeats "/p/b.png", and the trailing slash is removed.
    list.files({"/p/b.png", "/p/x.pdf", "/p//b.png", "/p/a.png/"});
    EXPECT_EQ(list.files(), (Paths{"/p/b.png", "/p/a.png"}));
    EXPECT_FALSE(list.contains("/old.png"));
}

TEST(FileList, DescriptionQuotesEachEntry) {
    FileList list;
    EXPECT_EQ(list.description(), "()");
    list.add("/p/a \"b\".png");
    list.add("/p/new\nline.png");
    // Each entry is double-quoted with its quotes and newline escaped, and the entries are joined
    // by ", " inside parentheses.
    EXPECT_EQ(list.description(), R"(("/p/a \"b\".png", "/p/new\nline.png"))");
}

}  // namespace
