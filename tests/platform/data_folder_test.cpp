#include "platform/DataFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::DataFolder;

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "data_folder_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
        }
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
        }
        fs::remove_all(dir_);
    }
    static std::optional<std::string> Choose(std::vector<const char*> args, std::string* error = nullptr) {
        return DataFolder::Choose(std::span<const char* const>(args), "Kelvasto", error);
    }

    fs::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DataFolderTest, ChoosesHomeOptionThenXdgThenHome) {
    const std::string xdg = (dir_ / "xdg").string();
    const std::string home = (dir_ / "home").string();
    EXPECT_EQ(Choose({"prog", "--home", "/srv/data/"}), "/srv/data");
    EXPECT_EQ(Choose({"prog", "--home=/srv/a", "-x", "--home", "/srv/b"}), "/srv/b");
    EXPECT_EQ(Choose({"prog", "--other", "v"}), xdg + "/Kelvasto");
    EXPECT_EQ(Choose({"prog"}), xdg + "/Kelvasto");

    // A relative --home is taken from the current folder.
    EXPECT_EQ(Choose({"prog", "--home", "rel/dir"}), (fs::current_path() / "rel/dir").string());

    ::setenv("XDG_DATA_HOME", "relative/xdg", 1);  // not absolute: ignored
    EXPECT_EQ(Choose({"prog"}), home + "/.local/share/Kelvasto");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Choose({"prog"}), home + "/.local/share/Kelvasto");

    std::string error;
    ::unsetenv("HOME");
    EXPECT_FALSE(Choose({"prog"}, &error).has_value());
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(Choose({"prog", "--home"}, &error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Choose({"prog", "--home="}).has_value());
    EXPECT_FALSE(Choose({"prog", "--home", ""}).has_value());
    EXPECT_FALSE(DataFolder::Choose(std::span<const char* const>(), "a/b").has_value());
}

TEST_F(DataFolderTest, OpenCreatesThePrivateFolder) {
    const std::string target = (dir_ / "deep" / "data").string();
    const char* argv[] = {"prog", "--home", target.c_str()};
    std::string error;
    std::optional<DataFolder> folder = DataFolder::Open(3, argv, "Kelvasto", &error);
    ASSERT_TRUE(folder.has_value()) << error;
    EXPECT_EQ(folder->Path(), target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(folder->Create(&error)) << error;  // again: accepted as it is

    std::ofstream((dir_ / "file").string()) << "x";
    EXPECT_FALSE(DataFolder((dir_ / "file").string()).Create(&error));
    EXPECT_FALSE(DataFolder((dir_ / "file" / "sub").string()).Create(&error));
}

TEST_F(DataFolderTest, JoinRefusesNamesLeavingTheFolder) {
    DataFolder folder("/srv/data");
    EXPECT_EQ(folder.Join("config.ini"), "/srv/data/config.ini");
    EXPECT_EQ(folder.Join("lang/en.lang"), "/srv/data/lang/en.lang");
    EXPECT_EQ(folder.Join("..hidden"), "/srv/data/..hidden");
    EXPECT_EQ(folder.Join("a../b"), "/srv/data/a../b");
    for (std::string_view bad : {"", "..", "../x", "a/../../x", "a/..", "/etc/passwd", "a//..//b"}) {
        EXPECT_FALSE(folder.Join(bad).has_value()) << bad;
    }
    EXPECT_FALSE(folder.Join(std::string_view("a\0/../b", 7)).has_value());
}

}  // namespace
