#include "platform/CreateDirEx.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class CreateDirExTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "create_dir_ex_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "plainfile") << "x";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(CreateDirExTest, CreatesTheFolderPartOnly) {
    struct Case {
        std::string relative;  // appended to the test folder
        bool result;
        std::string folderMade;  // empty: none to check
        std::string notMade;     // must not exist afterwards
    };
    const Case cases[] = {
        {"/a/b/c/file.av", true, "a/b/c", "a/b/c/file.av"},
        {"/a/b/c/other.av", true, "a/b/c", ""},  // already there
        {"/d\\e\\f.av", true, "d/e", "d/e/f.av"},   // backslashes separate folders too
        {"/g/h/", true, "g/h", ""},                  // the whole path is the folder
        {"/mixed/one\\two/x.jpg", true, "mixed/one/two", ""},
        {"/plainfile/sub/x.av", false, "", "plainfile/sub"},  // a file stands in the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(platform::CreateDirEx(root_.string() + c.relative), c.result);
        if (!c.folderMade.empty()) {
            EXPECT_TRUE(fs::is_directory(root_ / c.folderMade));
        }
        if (!c.notMade.empty()) {
            EXPECT_FALSE(fs::exists(root_ / c.notMade));
        }
    }
}

TEST_F(CreateDirExTest, PathsWithoutFolderPartNeedNothing) {
    EXPECT_TRUE(platform::CreateDirEx(""));
    EXPECT_TRUE(platform::CreateDirEx("file.av"));
    EXPECT_TRUE(platform::CreateDirEx("/file.av"));
}

}  // namespace
