// Snapshot files: a picture appears under its name only when it is whole,
// and a write that cannot finish leaves nothing behind.

#include "player/PictureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PictureFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pictures-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        picture_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0x80);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<unsigned char> Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static constexpr int kWidth = 64, kHeight = 48;
    fs::path dir_;
    std::vector<std::uint8_t> picture_;
};

TEST_F(PictureFilesTest, AWholePictureUnderItsNameAndNothingElse) {
    ASSERT_TRUE(player::SaveJpeg((dir_ / "a.jpg").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    ASSERT_TRUE(player::SaveBmp((dir_ / "a.bmp").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.bmp", "a.jpg"}));
    const auto jpeg = Bytes(dir_ / "a.jpg");
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    EXPECT_EQ(Bytes(dir_ / "a.bmp").size(), 54u + kWidth * 3 * kHeight);
    // A second snapshot of the same name replaces the first whole.
    ASSERT_TRUE(player::SaveJpeg((dir_ / "a.jpg").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    EXPECT_EQ(Bytes(dir_ / "a.jpg"), jpeg);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.bmp", "a.jpg"}));
}

TEST_F(PictureFilesTest, AWriteThatCannotFinishLeavesNothing) {
    // The name is taken by a folder: the picture is written, then cannot
    // take its name.
    fs::create_directory(dir_ / "taken.jpg");
    fs::create_directory(dir_ / "taken.bmp");
    EXPECT_FALSE(player::SaveJpeg((dir_ / "taken.jpg").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    EXPECT_FALSE(player::SaveBmp((dir_ / "taken.bmp").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    // No folder at all.
    EXPECT_FALSE(player::SaveJpeg((dir_ / "none" / "b.jpg").string(), picture_.data(), kWidth, kHeight, kWidth * 4));
    EXPECT_EQ(Names(), (std::vector<std::string>{"taken.bmp", "taken.jpg"}));
}

}  // namespace
