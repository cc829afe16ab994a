// Helper of remote_rows_check.py, which reads and writes the record-server
// rows with its own layout tables:
//   remote_rows_tool encode        writes the sample rows' bytes to stdout
//   remote_rows_tool decode FILE   decodes FILE (the same sequence of rows)
//                                  and prints one "Row.field=value" per line,
//                                  texts as hex

#include "common/RemoteProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace common;

namespace {

// Turns record-server rows into bytes and back so that a separate script can compare them with its
// own layout tables. For encode, EncodeSamples appends each row to this shared buffer and main
// writes it out in one go. For decode, main loads the file and Decode walks it with one offset,
// which Take moves on by a row at a time. Nothing in the bytes names a row's type, so the order of
// the calls is the format. The exit status is 1 for wrong usage, 2 for input that is too short and
// 3 for bytes left over.
std::vector<std::uint8_t> g_out;

// N is deduced from the array that Encode returns, so rows of different sizes share this one
// function. No length or padding is put between them.
template <std::size_t N>
void Append(const std::array<std::uint8_t, N>& bytes) {
    g_out.insert(g_out.end(), bytes.begin(), bytes.end());
}

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: with a signed char, a byte such as 0xC3 would be negative and c
    // >> 4 would index before the table. Here it gives "c3". Hex also keeps line breaks and zero
    // bytes in a text from disturbing the one-value-per-line output.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The sample values; remote_rows_check.py holds the same list.
void EncodeSamples() {
    RemoteRequest request = RemoteRequest::Make(RemoteCommand::OpenRecordFile, 37);
    request.kind = 17;
    request.mode = 2;
    request.wrap = 1;
    Append(request.Encode());
    // A negative value, with kind, mode and wrap left as Make sets them.
    Append(RemoteRequest::Make(RemoteCommand::ListRecordFiles, -5).Encode());

    Append(UserRow{7, 1, "operator", "secret"}.Encode());
    // 60 bytes of two-byte characters: cut to 48 bytes, never mid-character.
    std::string accents;
    // 30 characters make 60 bytes. With one byte of the 50 kept for the terminator 49 would fit,
    // but the 49th is the first half of a character, so the cut falls at 48.
    for (int i = 0; i < 30; ++i) accents += "\xc3\xa9";
    Append(UserRow{-1, 0, accents, std::string(55, 'p')}.Encode());

    Append(GroupRow{3, "Lobby", -1, -1, -1}.Encode());
    // Covers both ends of the 32-bit range. The lowest value is written as a subtraction because
    // 2147483648 does not fit an int.
    Append(GroupRow{2147483647, std::string(50, 'g'), 4, 120, -2147483647 - 1}.Encode());

    CameraRow camera;
    camera.ID = 12;
    camera.GroupID = 3;
    camera.CameraPos = -1;
    camera.CameraIP = "192.168.0.20";
    camera.CameraPort = 40000;
    camera.CmdPort = 8000;
    camera.CameraName = "Gate";
    camera.CameraMac = "00:0F:7C:01:02:03";
    camera.CameraUserName = "admin";
    camera.CameraPassword = "abcdefghijklmnopqrstuvwxy";  // 25 bytes: 19 go out
    camera.CameraType = 4;
    camera.CameraFrameRate = 25;
    camera.CameraDVRCH = 2;
    camera.CameraRecordType = 1;
    camera.CameraScheduleClock = "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ";
    camera.CameraDurationClock = 300;
    camera.CameraPTZProtocol = 1;
    camera.CameraPTZBaudRate = 9600;
    camera.CameraPTZAddress = 5;
    camera.CameraPTZType = 2;
    camera.CameraPTZDirect = 1;
    camera.CameraEMapLevel = 2;
    camera.CameraEMapX = 310;
    camera.CameraEMapY = -1;
    Append(camera.Encode());

    Append(PermissionRow{7, 3}.Encode());
    Append(EMapRow{4, 1, "Floor 2", 2, 100, 200}.Encode());
    // The times lie 600 seconds apart and the size is 100 MiB.
    Append(RecordFileEntry{"/rec/Record/00-0F-7C-01-02-03/2024-04-06/09-05-07-0.av", 1712394307,
                           1712394907, 104857600}
               .Encode());
    Append(RecordFileEntry{std::string(300, 'x'), -1, 0, 0}.Encode());
    Append(RecordStreamRange{12, 1200000000, 1200003600}.Encode());
    Append(RecordStreamEndHeader::Encode());
    LoginReply reply;
    // This password must not appear in the encoded reply; a recognisable text makes it easy to
    // search for.
    reply.user = UserRow{7, 1, "operator", "must-not-leak"};
    reply.maxCameraCount = 16;
    reply.transferPort = 10002;
    reply.dvrTransferPort = 10003;
    Append(reply.Encode());
    Append(EncodeInt32(-2));
}

// Works for any row type with a kSize constant and a static Decode. The offset is taken by
// reference and moves only after a full row was there, so successive calls read adjacent rows.
// Short input ends the process with status 2, which spares the callers a check.
template <typename Row>
Row Take(const std::vector<std::uint8_t>& in, std::size_t& at) {
    if (at + Row::kSize > in.size()) {
        std::fprintf(stderr, "short input\n");
        std::exit(2);
    }
    // A span of fixed extent must be given exactly that many elements, so the size check above has
    // to come first.
    Row row = Row::Decode(std::span<const std::uint8_t, Row::kSize>(in.data() + at, Row::kSize));
    at += Row::kSize;
    return row;
}

// Reads one row of each kind. EncodeSamples writes two of several kinds and a final number, so its
// output is not input for this function. A row added here needs its place in the script's sequence
// too, or every later row is read from the wrong offset.
int Decode(const std::vector<std::uint8_t>& in) {
    std::size_t at = 0;
    auto& out = std::cout;
    const auto request = Take<RemoteRequest>(in, at);
    // Without int() a field of a byte type would be streamed as a character, 65 as A.
    out << "RemoteRequest.command=" << int(request.command) << "\nRemoteRequest.kind=" << int(request.kind)
        << "\nRemoteRequest.mode=" << int(request.mode) << "\nRemoteRequest.wrap=" << int(request.wrap)
        << "\nRemoteRequest.value=" << request.value << "\n";
    const auto user = Take<UserRow>(in, at);
    out << "UserRow.ID=" << user.ID << "\nUserRow.USER_Group=" << user.USER_Group
        << "\nUserRow.USER_UserName=" << Hex(user.USER_UserName)
        << "\nUserRow.USER_PassWord=" << Hex(user.USER_PassWord) << "\n";
    const auto group = Take<GroupRow>(in, at);
    out << "GroupRow.ID=" << group.ID << "\nGroupRow.GroupName=" << Hex(group.GroupName)
        << "\nGroupRow.GroupEMapLevel=" << group.GroupEMapLevel << "\nGroupRow.GroupEMapX=" << group.GroupEMapX
        << "\nGroupRow.GroupEMapY=" << group.GroupEMapY << "\n";
    const auto c = Take<CameraRow>(in, at);
    out << "CameraRow.ID=" << c.ID << "\nCameraRow.GroupID=" << c.GroupID << "\nCameraRow.CameraPos=" << c.CameraPos
        << "\nCameraRow.CameraIP=" << Hex(c.CameraIP) << "\nCameraRow.CameraPort=" << c.CameraPort
        << "\nCameraRow.CmdPort=" << c.CmdPort << "\nCameraRow.CameraName=" << Hex(c.CameraName)
        << "\nCameraRow.CameraMac=" << Hex(c.CameraMac) << "\nCameraRow.CameraUserName=" << Hex(c.CameraUserName)
        << "\nCameraRow.CameraPassword=" << Hex(c.CameraPassword) << "\nCameraRow.CameraType=" << c.CameraType
        << "\nCameraRow.CameraFrameRate=" << c.CameraFrameRate << "\nCameraRow.CameraDVRCH=" << c.CameraDVRCH
        << "\nCameraRow.CameraRecordType=" << c.CameraRecordType
        << "\nCameraRow.CameraScheduleClock=" << Hex(c.CameraScheduleClock)
        << "\nCameraRow.CameraDurationClock=" << c.CameraDurationClock
        << "\nCameraRow.CameraPTZProtocol=" << c.CameraPTZProtocol
        << "\nCameraRow.CameraPTZBaudRate=" << c.CameraPTZBaudRate
        << "\nCameraRow.CameraPTZAddress=" << c.CameraPTZAddress << "\nCameraRow.CameraPTZType=" << c.CameraPTZType
        << "\nCameraRow.CameraPTZDirect=" << c.CameraPTZDirect << "\nCameraRow.CameraEMapLevel=" << c.CameraEMapLevel
        << "\nCameraRow.CameraEMapX=" << c.CameraEMapX << "\nCameraRow.CameraEMapY=" << c.CameraEMapY << "\n";
    const auto permission = Take<PermissionRow>(in, at);
    out << "PermissionRow.UserID=" << permission.UserID << "\nPermissionRow.GroupID=" << permission.GroupID << "\n";
    const auto map = Take<EMapRow>(in, at);
    out << "EMapRow.ID=" << map.ID << "\nEMapRow.ParentID=" << map.ParentID << "\nEMapRow.EMapName="
        << Hex(map.EMapName) << "\nEMapRow.EMapLevel=" << map.EMapLevel << "\nEMapRow.EMapX=" << map.EMapX
        << "\nEMapRow.EMapY=" << map.EMapY << "\n";
    const auto entry = Take<RecordFileEntry>(in, at);
    out << "RecordFileEntry.REC_FilePath=" << Hex(entry.REC_FilePath)
        << "\nRecordFileEntry.REC_StartTime=" << entry.REC_StartTime
        << "\nRecordFileEntry.REC_EndTime=" << entry.REC_EndTime << "\nRecordFileEntry.REC_Size=" << entry.REC_Size
        << "\n";
    const auto range = Take<RecordStreamRange>(in, at);
    out << "RecordStreamRange.cameraId=" << range.cameraId << "\nRecordStreamRange.startTime=" << range.startTime
        << "\nRecordStreamRange.endTime=" << range.endTime << "\n";
    // Only the four bytes that IsEnd looks at are checked here; the step below covers the whole
    // 16-byte header.
    if (at + 4 > in.size()) return 2;
    out << "RecordStreamEndHeader.isEnd="
        << RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4>(in.data() + at, 4)) << "\n";
    at += 16;
    // Also catches a header cut short: the offset may then already be past the end, and since the
    // test adds rather than subtracts, the unsigned values cannot wrap below zero.
    if (at + LoginReply::kSize > in.size()) return 2;
    const auto status = DecodeInt32(std::span<const std::uint8_t, 4>(in.data() + at, 4));
    // The status was read separately because this decoder starts behind it. The literal 120 must
    // equal kSize - 4, so both change together if the reply grows.
    const auto reply =
        LoginReply::DecodeAfterStatus(std::span<const std::uint8_t, LoginReply::kSize - 4>(in.data() + at + 4, 120));
    // The password is left out of the printed fields, unlike for the plain user row.
    out << "LoginReply.status=" << status << "\nLoginReply.user.ID=" << reply.user.ID
        << "\nLoginReply.user.USER_Group=" << reply.user.USER_Group
        << "\nLoginReply.user.USER_UserName=" << Hex(reply.user.USER_UserName)
        << "\nLoginReply.maxCameraCount=" << reply.maxCameraCount << "\nLoginReply.transferPort=" << reply.transferPort
        << "\nLoginReply.dvrTransferPort=" << reply.dvrTransferPort << "\n";
    at += LoginReply::kSize;
    // Leftover bytes mean that the two sides disagree about some row's size, even if every value
    // printed looks plausible.
    return at == in.size() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument the mode is empty, matches neither command and ends in the usage text.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "encode") {
        EncodeSamples();
        // Written by count, since the rows are full of zero bytes that would end a C string.
        std::fwrite(g_out.data(), 1, g_out.size(), stdout);
        return 0;
    }
    if (mode == "decode" && argc > 2) {
        std::ifstream file(argv[2], std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened gives an empty vector, which the first Take reports as short input.
        std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return Decode(in);
    }
    std::fprintf(stderr, "usage: remote_rows_tool encode | decode FILE\n");
    return 1;
}
