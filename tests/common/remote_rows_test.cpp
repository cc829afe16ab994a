// Record-server rows: the cases where a reader or writer is most easily
// wrong. Byte-exact layouts of every row are checked by remote_rows_check.py.

#include "common/RemoteProtocol.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace common;

namespace {

// Checks record-server rows at the edges of their fixed-width text fields, where a missing
// terminator or a cut in the wrong place would spoil the neighbouring field. Some tests decode
// hand-made bytes, others encode a row and look at raw offsets, and the round trips compare whole
// rows. FieldBytes returns a field at its full width, zero bytes included, so padding can be
// compared as well as text.
std::string FieldBytes(const std::uint8_t* data, std::size_t offset, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(data) + offset, width);
}

TEST(RemoteRows, RequestBytesAreLittleEndianAndRoundTrip) {
    RemoteRequest request = RemoteRequest::Make(RemoteCommand::SeekFrame, 0x01020304);
    request.mode = 2;
    request.wrap = 1;
    const RemoteRequest::Bytes expected{67, 1, 2, 1, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(request.Encode(), expected);
    EXPECT_EQ(RemoteRequest::Decode(expected), request);
}

TEST(RemoteRows, FullWidthNameDoesNotRunIntoPassword) {
    UserRow::Bytes bytes{};
    // The name fills bytes 8 to 57 with no zero byte, so the decoder must stop at the field's
    // width; the password starts directly at 58.
    std::memset(bytes.data() + 8, 'n', 50);
    std::memcpy(bytes.data() + 58, "pw", 2);
    const UserRow row = UserRow::Decode(bytes);
    EXPECT_EQ(row.USER_UserName, std::string(50, 'n'));
    EXPECT_EQ(row.USER_PassWord, "pw");
}

TEST(RemoteRows, CameraAccountIsCutToNineteenBytes) {
    CameraRow camera;
    camera.CameraUserName = "user";
    camera.CameraPassword = "abcdefghijklmnopqrstuvwxy";
    const auto bytes = camera.Encode();
    // The zero is added as a character because one inside the literal would end the text early. 19
    // letters and the zero fill the 20-byte field.
    EXPECT_EQ(FieldBytes(bytes.data(), 192, 20), std::string("abcdefghijklmnopqrs") + '\0');
    EXPECT_EQ(CameraRow::Decode(bytes).CameraPassword, "abcdefghijklmnopqrs");
}

TEST(RemoteRows, FiftyCharacterNameKeepsFortyNineBytes) {
    GroupRow group{1, std::string(50, 'a'), -1, -1, -1};
    const auto bytes = group.Encode();
    // The name starts after the 4-byte ID, so this is its last byte, kept for the terminator.
    EXPECT_EQ(bytes[4 + 49], 0);
    EXPECT_EQ(GroupRow::Decode(bytes).GroupName, std::string(49, 'a'));
}

TEST(RemoteRows, CameraRowRoundTrips) {
    CameraRow camera;
    camera.ID = 9;
    camera.GroupID = -1;
    camera.CameraPos = -3;
    camera.CameraIP = "cam.example";
    camera.CameraPort = 40000;
    camera.CmdPort = 8000;
    // A two-byte UTF-8 character, which must come back unchanged.
    camera.CameraName = "Hall \xc3\xa9";
    camera.CameraMac = "00-11-22-33-44-55";
    camera.CameraUserName = "u";
    camera.CameraPassword = "p";
    camera.CameraType = 6;
    camera.CameraFrameRate = 30;
    camera.CameraDVRCH = 7;
    camera.CameraRecordType = 2;
    camera.CameraScheduleClock = "0 1 ";
    camera.CameraDurationClock = 60;
    camera.CameraPTZProtocol = 1;
    camera.CameraPTZBaudRate = 38400;
    camera.CameraPTZAddress = 3;
    camera.CameraPTZType = 4;
    camera.CameraPTZDirect = 1;
    camera.CameraEMapLevel = 1;
    camera.CameraEMapX = 2;
    camera.CameraEMapY = 3;
    EXPECT_EQ(CameraRow::Decode(camera.Encode()), camera);
}

TEST(RemoteRows, LoginReplyNeverCarriesThePassword) {
    LoginReply reply;
    reply.user = UserRow{3, 0, "admin", "$argon2id$v=19$m=65536"};
    reply.maxCameraCount = 16;
    reply.transferPort = 10002;
    reply.dvrTransferPort = 10003;
    const auto bytes = reply.Encode();
    EXPECT_EQ(DecodeInt32(std::span<const std::uint8_t, 4>(bytes.data(), 4)), 1);
    // The user row follows the 4-byte status and its password starts at 58 in the row. All 50
    // bytes must be zero, so not even part of the hash goes out.
    EXPECT_EQ(FieldBytes(bytes.data(), 4 + 58, 50), std::string(50, '\0'));
    // 120 bytes are the 108 of the user row (8 + 50 + 50) and three 4-byte numbers.
    const auto decoded = LoginReply::DecodeAfterStatus(std::span<const std::uint8_t, 120>(bytes.data() + 4, 120));
    EXPECT_EQ(decoded.user.USER_UserName, "admin");
    EXPECT_EQ(decoded.user.USER_PassWord, "");
    EXPECT_EQ(decoded.dvrTransferPort, 10003);
}

TEST(RemoteRows, EmptyTableReplyIsFourZeroBytes) {
    EXPECT_EQ(EncodeRowList(std::vector<GroupRow>{}), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    const auto two = EncodeRowList(std::vector<PermissionRow>{{1, 2}, {3, 4}});
    // A 4-byte count, then the rows without gaps: 4 + 2 x 8 = 20 bytes.
    EXPECT_EQ(two, (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(RemoteRows, StreamEndMarkIsToldFromFrameMagic) {
    const auto end = RecordStreamEndHeader::Encode();
    EXPECT_TRUE(RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4>(end.data(), 4)));
    // IsEnd has to decide from four bytes alone, before the rest of a header is read.
    const std::uint8_t frameMagic[4] = {0x00, 0x00, 0x01, 0xA5};
    EXPECT_FALSE(RecordStreamEndHeader::IsEnd(frameMagic));
}

}  // namespace
