#include <gtest/gtest.h>

#include "thumbs/file_uri.h"

namespace {

// The names other programs give the same file: one wrong byte and the shared
// thumbnail is never found.
TEST(FileUri, EscapesAsTheFileManagersDo) {
    struct Row {
        const char* path;
        const char* uri;
    } rows[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/tmp/a b#c?.jpg", "file:///tmp/a%20b%23c%3F.jpg"},
        {"/tmp/caf\xc3\xa9 100%.jpg", "file:///tmp/caf%C3%A9%20100%25.jpg"},
        {"/tmp/keep-._~!$&'()*+,=:@.png", "file:///tmp/keep-._~!$&'()*+,=:@.png"},
        {"relative/path.png", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(thumbs::fileUri(row.path), row.uri) << row.path;
}

// The example of the thumbnail standard itself.
TEST(FileUri, NamesThumbnailsByTheMd5OfTheUri) {
    EXPECT_EQ(thumbs::md5Hex("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
}

}  // namespace
