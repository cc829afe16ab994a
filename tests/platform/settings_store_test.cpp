/*
 * Tests a settings store that keeps string and integer values under slash-separated keys in a file
 * inside a given folder. Values are written through one store and read back through a second one
 * on the same folder, so they have to survive on disk. Other tests cover deleting, refused names
 * and values, and how the per-user folder is derived from the environment. Each test works in a
 * temporary folder of its own.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using platform::SettingsStore;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings_test_XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so pattern holds the real folder
        // name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SettingsStoreTest, ValuesRoundTripExactlyAcrossKeySpellings) {
    const std::string folder = (dir_ / "cfg" / "suite").string();
    {
        SettingsStore store(folder);
        EXPECT_FALSE(store.GetString("SOFTWARE/Vendor/OCX", "RecordPath").has_value());
        ASSERT_TRUE(store.SetString("SOFTWARE/Vendor/OCX", "RecordPath", "/home/u/Rec/")) << store.Error();
        // Outer spaces, quotes and a semicolon are what a text format could easily trim or
        // misread, so they must come back unchanged.
        ASSERT_TRUE(store.SetString("SOFTWARE/Vendor/OCX", "Odd", "  \"quoted\" ; not a comment  "));
        ASSERT_TRUE(store.SetString("SOFTWARE/Vendor/OCX", "Empty", ""));
        ASSERT_TRUE(store.SetInt("SOFTWARE/Vendor/OCX", "Count", -12));
        ASSERT_TRUE(store.SetString("SOFTWARE/Other", "RecordPath", "elsewhere"));
    }
    SettingsStore store(folder);
    // Key and value names match without regard to case, and backslashes, doubled separators and
    // separators at either end make no difference.
    EXPECT_EQ(store.GetString("\\software\\vendor\\ocx\\", "recordpath"), "/home/u/Rec/");
    EXPECT_EQ(store.GetString("SOFTWARE//Vendor/OCX", "Odd"), "  \"quoted\" ; not a comment  ");
    // An empty value is still a stored value, unlike a missing one, which reads as no value at
    // all.
    EXPECT_EQ(store.GetString("SOFTWARE/Vendor/OCX", "Empty"), "");
    EXPECT_EQ(store.GetInt("SOFTWARE/Vendor/OCX", "Count"), -12);
    EXPECT_EQ(store.GetString("SOFTWARE/Other", "RecordPath"), "elsewhere");
    // Text that is not a whole int32 is no integer value.
    EXPECT_FALSE(store.GetInt("SOFTWARE/Vendor/OCX", "RecordPath").has_value());
    // 4294967296 is 2^32, one past the largest unsigned 32-bit number. A parser that cut it to 32
    // bits would return 0 instead of nothing.
    ASSERT_TRUE(store.SetString("SOFTWARE/Vendor/OCX", "Big", "4294967296"));
    EXPECT_FALSE(store.GetInt("SOFTWARE/Vendor/OCX", "Big").has_value());

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. The folder and the file must be open to
    // their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(store.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::path(store.FilePath()).parent_path(), fs::path(folder));
}

TEST_F(SettingsStoreTest, DeletesAndRefusals) {
    SettingsStore store(dir_.string());
    ASSERT_TRUE(store.SetString("A/B", "x", "1"));
    ASSERT_TRUE(store.SetString("A/B", "y", "2"));
    ASSERT_TRUE(store.SetString("A/B/C", "z", "3"));
    ASSERT_TRUE(store.DeleteValue("a/b", "X"));
    EXPECT_FALSE(store.GetString("A/B", "x").has_value());
    EXPECT_EQ(store.GetString("A/B", "y"), "2");
    ASSERT_TRUE(store.DeleteKey("A/B"));
    EXPECT_FALSE(store.GetString("A/B", "y").has_value());
    EXPECT_EQ(store.GetString("A/B/C", "z"), "3");  // sub-keys stay

    // Refused in turn: an empty value name, an equals sign in the name, a line break in the value,
    // a key made of separators only, and a closing bracket in the key.
    EXPECT_FALSE(store.SetString("A", "", "v"));
    EXPECT_FALSE(store.SetString("A", "a=b", "v"));
    EXPECT_FALSE(store.SetString("A", "n", "line\nbreak"));
    EXPECT_FALSE(store.SetString("//", "n", "v"));
    EXPECT_FALSE(store.SetString("A]", "n", "v"));
    EXPECT_FALSE(store.Error().empty());
    EXPECT_FALSE(store.GetString("", "n").has_value());
}

TEST_F(SettingsStoreTest, UserFolderFollowsXdgConfigHome) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate the pointers from getenv; later those
    // are only compared with null.
    std::string savedConfig = oldConfig != nullptr ? oldConfig : "";
    std::string savedHome = oldHome != nullptr ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    ::setenv("HOME", "/x/home", 1);
    EXPECT_EQ(SettingsStore::UserFolder(), "/x/cfg/surveillance");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset, and the folder falls back to
    // .config under HOME.
    EXPECT_EQ(SettingsStore::UserFolder(), "/x/home/.config/surveillance");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::UserFolder(), "/x/home/.config/surveillance");

    // XDG_CONFIG_HOME is already unset here, so it needs restoring only if it had a value. HOME
    // still holds the test's path and must be restored or removed.
    if (oldConfig != nullptr) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (oldHome != nullptr) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
