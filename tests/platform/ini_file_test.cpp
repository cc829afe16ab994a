#include "platform/IniFile.h"
#include "tests/common/FailingSync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::IniFile;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ini_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Put(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(IniFileTest, ReadsNamesCaseInsensitivelyWithTrimAndDefaults) {
    Put("; a comment = not a key\n"
        "orphan=before any section\n"
        "[Live_Set]\n"
        "  MAXCH  =  16  \n"
        "Move Log Information=Welcome to the system\n"
        "Quoted=\"  padded  \"\n"
        "Single='x'\n"
        "Half=\"open\n"
        "Empty=\n"
        "no equals sign\n"
        ";Commented=1\n"
        "[ Snapshot_Set ]\r\n"
        "Path=/srv/pic\r\n");
    IniFile ini(path_);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // null: absent
    } cases[] = {
        {"live_set", "maxch", "16"},
        {"LIVE_SET", "MAXCH", "16"},
        {"Live_Set", "Move Log Information", "Welcome to the system"},
        {"Live_Set", "Quoted", "  padded  "},
        {"Live_Set", "Single", "x"},
        {"Live_Set", "Half", "\"open"},
        {"Live_Set", "Empty", ""},
        {"Live_Set", "no equals sign", nullptr},
        {"Live_Set", ";Commented", nullptr},
        {"Live_Set", "Commented", nullptr},
        {"Live_Set", "Path", nullptr},
        {"snapshot_set", "path", "/srv/pic"},
        {"", "orphan", nullptr},
        {"Missing", "MAXCH", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        std::optional<std::string> found = ini.Find(c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_FALSE(found.has_value());
            EXPECT_EQ(ini.GetString(c.section, c.key, "dflt", 260), "dflt");
        } else {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, c.expected);
            EXPECT_EQ(ini.GetString(c.section, c.key, "dflt", 260), c.expected);
        }
    }
    // The default loses trailing blanks, as the Windows function strips them.
    EXPECT_EQ(ini.GetString("Missing", "k", "  dflt  ", 260), "  dflt");
}

TEST_F(IniFileTest, GetStringCutsAtBufferSizeMinusOne) {
    std::string long300(300, 'a');
    // "é" is one character, "😀" two UTF-16 units as the Windows buffer counts them.
    Put("[S]\nLong=" + long300 + "\nAccent=ab\xC3\xA9" "cd\nEmoji=a\xF0\x9F\x98\x80" "b\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.GetString("S", "Long", "", 260), std::string(259, 'a'));
    EXPECT_EQ(ini.GetString("S", "Long", "", 1), "");
    EXPECT_EQ(ini.GetString("S", "Long", "", 0), "");
    EXPECT_EQ(ini.GetString("S", "Accent", "", 4), "ab\xC3\xA9");
    EXPECT_EQ(ini.GetString("S", "Accent", "", 3), "ab");
    EXPECT_EQ(ini.GetString("S", "Emoji", "", 4), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(ini.GetString("S", "Emoji", "", 3), "a");  // no half of the pair
    EXPECT_EQ(ini.GetString("S", "Absent", long300, 260), std::string(259, 'a'));
}

TEST(IniParseInt, ReadsNumbersLikeGetPrivateProfileInt) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42},
        {"  42", 42},
        {"\t42", 42},
        {"-7", -7},
        {"+8", 8},
        {"12abc", 12},
        {"12 34", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0x", 0},
        {"0xg", 0},
        {"010", 10},  // a leading zero is no octal prefix
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"0xFFFFFFFF", INT_MAX},
        {"1.5", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniFile::ParseInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(IniFileTest, GetIntGivesDefaultOnlyWhenAbsent) {
    Put("[Live_Set]\nMAXCH=  9\nColor=abc\nEmpty=\nHex=0x1F\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.GetInt("live_set", "maxch", 16), 9);
    EXPECT_EQ(ini.GetInt("Live_Set", "Color", 255), 0);  // present but not a number
    EXPECT_EQ(ini.GetInt("Live_Set", "Empty", 255), 0);
    EXPECT_EQ(ini.GetInt("Live_Set", "Hex", 0), 31);
    EXPECT_EQ(ini.GetInt("Live_Set", "FlipTime", 5), 5);
    EXPECT_EQ(ini.GetInt("Nowhere", "FlipTime", -3), -3);
}

TEST_F(IniFileTest, FirstOfDuplicateSectionsAndKeysWins) {
    Put("[A]\nk=first\nk=second\n[B]\nk=b\n[a]\nk=third\nonly=later\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.Find("A", "k"), "first");
    EXPECT_FALSE(ini.Find("A", "only").has_value());  // later duplicate section ignored

    // A write changes the first occurrence and leaves the ignored ones be.
    ASSERT_TRUE(ini.WriteString("A", "K", "new"));
    EXPECT_EQ(Contents(), "[A]\nk=new\nk=second\n[B]\nk=b\n[a]\nk=third\nonly=later\n");
    // Deleting the key must not uncover its later duplicate.
    ASSERT_TRUE(ini.DeleteKey("a", "k"));
    EXPECT_FALSE(ini.Find("A", "k").has_value());
    EXPECT_EQ(Contents(), "[A]\n[B]\nk=b\n[a]\nk=third\nonly=later\n");
    // Deleting the section removes every section of that name.
    ASSERT_TRUE(ini.DeleteSection("A"));
    EXPECT_EQ(Contents(), "[B]\nk=b\n");
    EXPECT_FALSE(ini.Find("A", "k").has_value());
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    const std::string original =
        "; settings of the client\r\n"
        "[Language]\r\n"
        "Language=2\r\n"
        "; pick by system\r\n"
        "SelectLang = 0   \r\n"
        "\r\n"
        "[Live_Set]\r\n"
        "  Color = 255\r\n"
        "weird line\r\n"
        "\r\n"
        "[Tail]\r\n"
        "x=1";  // no final line break
    Put(original);
    IniFile ini(path_);

    ASSERT_TRUE(ini.WriteString("live_set", "COLOR", "65280"));
    ASSERT_TRUE(ini.WriteInt("Language", "MAXCH", 16));          // new key after the last entry
    ASSERT_TRUE(ini.WriteString("Motion_Sound", "File_Path", "/a b/MOTION.wav"));  // new section
    EXPECT_EQ(Contents(),
              "; settings of the client\r\n"
              "[Language]\r\n"
              "Language=2\r\n"
              "; pick by system\r\n"
              "SelectLang = 0   \r\n"
              "MAXCH=16\r\n"
              "\r\n"
              "[Live_Set]\r\n"
              "Color=65280\r\n"
              "weird line\r\n"
              "\r\n"
              "[Tail]\r\n"
              "x=1\r\n"
              "\r\n"
              "[Motion_Sound]\r\n"
              "File_Path=/a b/MOTION.wav\r\n");
    EXPECT_EQ(ini.GetInt("Live_Set", "Color", 0), 65280);
    EXPECT_EQ(ini.GetString("motion_sound", "file_path", "", 260), "/a b/MOTION.wav");

    ASSERT_TRUE(ini.DeleteKey("Language", "selectlang"));
    ASSERT_TRUE(ini.DeleteSection("live_set"));
    ASSERT_TRUE(ini.DeleteKey("Language", "absent"));
    ASSERT_TRUE(ini.DeleteSection("absent"));
    EXPECT_EQ(Contents(),
              "; settings of the client\r\n"
              "[Language]\r\n"
              "Language=2\r\n"
              "; pick by system\r\n"
              "MAXCH=16\r\n"
              "\r\n"
              "[Tail]\r\n"
              "x=1\r\n"
              "\r\n"
              "[Motion_Sound]\r\n"
              "File_Path=/a b/MOTION.wav\r\n");
}

TEST_F(IniFileTest, WritesCreateTheFileAtomicallyWithoutLeftovers) {
    IniFile ini(path_, 0600);
    EXPECT_FALSE(ini.Find("S", "k").has_value());
    ASSERT_TRUE(ini.WriteString("S", "k", "v"));
    ASSERT_TRUE(ini.WriteString("S", "k2", "v2"));
    EXPECT_EQ(Contents(), "[S]\nk=v\nk2=v2\n");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file keeps its mode across the replacement.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(ini.WriteString("S", "k", "w"));
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"});

    // A write the disk did not take (fsync fails) is reported and leaves the
    // file as it was, with no temporary file beside it.
    media_test::SyncFails() = true;
    EXPECT_FALSE(ini.WriteString("S", "k", "lost"));
    media_test::SyncFails() = false;
    EXPECT_EQ(Contents(), "[S]\nk=w\nk2=v2\n");
    names.clear();
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"});
}

TEST_F(IniFileTest, RefusesWritesThatWouldChangeOtherLines) {
    Put("[S]\nk=v\n");
    IniFile ini(path_);
    EXPECT_FALSE(ini.WriteString("S", "k", "v\n[Other]\nx=1"));
    EXPECT_FALSE(ini.WriteString("S", "k", std::string("a\0b", 3)));
    EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
    EXPECT_FALSE(ini.WriteString("S", ";k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "[k", "v"));
    EXPECT_FALSE(ini.WriteString("S", " ", "v"));
    EXPECT_FALSE(ini.WriteString("S]x", "k", "v"));
    EXPECT_FALSE(ini.WriteString("", "k", "v"));
    EXPECT_FALSE(ini.Error().empty());
    EXPECT_EQ(Contents(), "[S]\nk=v\n");
}

TEST_F(IniFileTest, MissingUnreadableAndOverlongInputDoNotHurt) {
    IniFile missing((dir_ / "none.ini").string());
    EXPECT_EQ(missing.GetString("S", "k", "d", 10), "d");
    EXPECT_EQ(missing.GetInt("S", "k", 7), 7);
    EXPECT_TRUE(missing.DeleteKey("S", "k"));
    EXPECT_FALSE(fs::exists(dir_ / "none.ini"));

    // A folder in place of the file: defaults, and writes refused.
    IniFile folder(dir_.string());
    EXPECT_EQ(folder.GetString("S", "k", "d", 10), "d");
    EXPECT_FALSE(folder.WriteString("S", "k", "v"));
    EXPECT_FALSE(folder.Error().empty());

    // A file without read access is left as it is (root may read it anyway).
    Put("[S]\nk=v\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
    IniFile locked(path_);
    if (!locked.Find("S", "k").has_value()) {
        EXPECT_FALSE(locked.WriteString("S", "other", "x"));
        ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
        EXPECT_EQ(Contents(), "[S]\nk=v\n");
    }
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);

    // A file over the size cap reads as absent and is never rewritten.
    Put("[S]\nk=v\n");
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(IniFile::kMaxFileSize + 1)), 0);
    IniFile oversized(path_);
    EXPECT_EQ(oversized.GetString("S", "k", "d", 10), "d");
    EXPECT_EQ(oversized.GetInt("S", "k", 3), 3);
    EXPECT_FALSE(oversized.WriteString("S", "k", "w"));
    EXPECT_FALSE(oversized.DeleteSection("S"));
    EXPECT_EQ(fs::file_size(path_), IniFile::kMaxFileSize + 1);

    // An overlong line is no key, but survives a write untouched.
    std::string huge = "big=" + std::string(IniFile::kMaxLineLength + 10, 'x');
    Put("[S]\n" + huge + "\nafter=1\n");
    IniFile ini(path_);
    EXPECT_FALSE(ini.Find("S", "big").has_value());
    EXPECT_EQ(ini.Find("S", "after"), "1");
    ASSERT_TRUE(ini.WriteString("S", "after", "2"));
    EXPECT_EQ(Contents(), "[S]\n" + huge + "\nafter=2\n");
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedAndKept) {
    Put("\xEF\xBB\xBF[S]\nk=v\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.Find("s", "K"), "v");
    ASSERT_TRUE(ini.WriteString("S", "k", "w"));
    EXPECT_EQ(Contents(), "\xEF\xBB\xBF[S]\nk=w\n");
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites) {
    IniFile a(path_);
    IniFile b(path_);
    ASSERT_TRUE(a.WriteString("S", "k", "1"));
    EXPECT_EQ(b.Find("S", "k"), "1");
    ASSERT_TRUE(b.WriteString("S", "k", "2"));
    EXPECT_EQ(a.GetInt("S", "k", 0), 2);
}

}  // namespace
