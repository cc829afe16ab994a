#pragma once
// The record server's TCP protocol: 8-byte requests, the bytes that follow
// some of them, and the fixed-size rows of the replies.
//
// Every integer is little-endian. Text fields are fixed-width, zero-padded
// UTF-8: encoding stores at most width - 1 bytes (cut at a character
// boundary) so a field always ends with a zero; decoding takes the bytes up to
// the first zero or the full width and never reads past the field. Padding
// and reserved fields are written as zero and ignored when read.
//
// The structs below are the in-memory rows; they hold no pointers and no
// run-time fields of either side. Encode/Decode are the only way to and from
// the wire bytes, so struct layout and wire layout never depend on each other.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

enum class RemoteCommand : std::uint8_t {
    ListRecordFiles = 5,
    OpenRecordFile = 17,
    CloseRecordFile = 18,
    Login = 32,
    GetGroups = 33,
    GetCameras = 34,
    GetPermissions = 35,
    GetEMaps = 36,
    NextFrame = 65,
    PreviousFrame = 66,
    SeekFrame = 67,
    StartRecordStream = 81,
    StopRecordStream = 82,
    Quit = 127,
};

// Longest path text an OpenRecordFile request may carry (the peer's buffer
// holds 260 bytes with the terminating zero).
inline constexpr std::int32_t kMaxRecordPathLength = 259;

// RemoteRequest, 8 bytes:
//   off size field
//     0    1 command  RemoteCommand code
//     1    1 kind     clients send 1; reader kind of OpenRecordFile (1, 17, 18)
//     2    1 mode     step mode; OpenRecordFile reply: 1 = opened
//     3    1 wrap     1 = wrap around; OpenRecordFile reply: 1 = has index
//     4    4 value    int32: camera id, path length, seconds, time or size
struct RemoteRequest {
    static constexpr std::size_t kSize = 8;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::uint8_t command = 0;
    std::uint8_t kind = 1;
    std::uint8_t mode = 0;
    std::uint8_t wrap = 0;
    std::int32_t value = 0;

    static RemoteRequest Make(RemoteCommand command, std::int32_t value = 0);

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static RemoteRequest Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const RemoteRequest&, const RemoteRequest&) = default;
};

// UserRow, 108 bytes:
//   off size field
//     0    4 ID              int32
//     4    4 USER_Group      int32, 0 administrator
//     8   50 USER_UserName   text
//    58   50 USER_PassWord   text: the typed password in a Login request,
//                            all zero in the Login reply
struct UserRow {
    static constexpr std::size_t kSize = 108;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t ID = 0;
    std::int32_t USER_Group = 0;
    std::string USER_UserName;
    std::string USER_PassWord;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static UserRow Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const UserRow&, const UserRow&) = default;
};

// GroupRow, 80 bytes:
//   off size field
//     0    4 ID              int32
//     4   50 GroupName       text
//    54    2 padding
//    56    4 reserved, 0
//    60    4 GroupEMapLevel  int32, -1 not placed
//    64    4 GroupEMapX      int32, -1 not placed
//    68    4 GroupEMapY      int32, -1 not placed
//    72    8 reserved, 0
struct GroupRow {
    static constexpr std::size_t kSize = 80;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t ID = 0;
    std::string GroupName;
    std::int32_t GroupEMapLevel = -1;
    std::int32_t GroupEMapX = -1;
    std::int32_t GroupEMapY = -1;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static GroupRow Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const GroupRow&, const GroupRow&) = default;
};

// CameraRow, 320 bytes:
//   off size field
//     0    4 ID                   int32
//     4    4 GroupID              int32
//     8    4 CameraPos            int32, negative: not placed yet
//    12   50 CameraIP             text
//    62    2 padding
//    64    4 CameraPort           int32
//    68    4 CmdPort              int32
//    72   50 CameraName           text
//   122   50 CameraMac            text
//   172   20 CameraUserName       text, at most 19 bytes
//   192   20 CameraPassword       text in the clear, at most 19 bytes
//   212    4 CameraType           int32, source kind 0-7
//   216    4 CameraFrameRate      int32
//   220    4 reserved, 0
//   224    4 CameraDVRCH          int32
//   228    4 CameraRecordType     int32
//   232   50 CameraScheduleClock  text
//   282    2 padding
//   284    4 CameraDurationClock  int32, seconds
//   288    4 CameraPTZProtocol    int32
//   292    4 CameraPTZBaudRate    int32
//   296    4 CameraPTZAddress     int32
//   300    4 CameraPTZType        int32
//   304    4 CameraPTZDirect      int32
//   308    4 CameraEMapLevel      int32, -1 not placed
//   312    4 CameraEMapX          int32, -1 not placed
//   316    4 CameraEMapY          int32, -1 not placed
struct CameraRow {
    static constexpr std::size_t kSize = 320;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t ID = 0;
    std::int32_t GroupID = 0;
    std::int32_t CameraPos = 0;
    std::string CameraIP;
    std::int32_t CameraPort = 0;
    std::int32_t CmdPort = 0;
    std::string CameraName;
    std::string CameraMac;
    std::string CameraUserName;
    std::string CameraPassword;
    std::int32_t CameraType = 0;
    std::int32_t CameraFrameRate = 0;
    std::int32_t CameraDVRCH = 0;
    std::int32_t CameraRecordType = 0;
    std::string CameraScheduleClock;
    std::int32_t CameraDurationClock = 0;
    std::int32_t CameraPTZProtocol = 0;
    std::int32_t CameraPTZBaudRate = 0;
    std::int32_t CameraPTZAddress = 0;
    std::int32_t CameraPTZType = 0;
    std::int32_t CameraPTZDirect = 0;
    std::int32_t CameraEMapLevel = -1;
    std::int32_t CameraEMapX = -1;
    std::int32_t CameraEMapY = -1;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static CameraRow Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const CameraRow&, const CameraRow&) = default;
};

// PermissionRow, 8 bytes:
//   off size field
//     0    4 UserID   int32
//     4    4 GroupID  int32
struct PermissionRow {
    static constexpr std::size_t kSize = 8;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t UserID = 0;
    std::int32_t GroupID = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static PermissionRow Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const PermissionRow&, const PermissionRow&) = default;
};

// EMapRow, 84 bytes:
//   off size field
//     0    4 ID         int32, also the number of its picture file
//     4    4 ParentID   int32
//     8   50 EMapName   text
//    58    2 padding
//    60    4 EMapLevel  int32, 1 for a top-level map
//    64    4 EMapX      int32
//    68    4 EMapY      int32
//    72   12 reserved, 0
struct EMapRow {
    static constexpr std::size_t kSize = 84;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t ID = 0;
    std::int32_t ParentID = 0;
    std::string EMapName;
    std::int32_t EMapLevel = 0;
    std::int32_t EMapX = 0;
    std::int32_t EMapY = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static EMapRow Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const EMapRow&, const EMapRow&) = default;
};

// RecordFileEntry, 280 bytes:
//   off size field
//     0    4 reserved, 0
//     4  260 REC_FilePath   text, full path on the server
//   264    4 REC_StartTime  int32 seconds since 1970 UTC
//   268    4 REC_EndTime    int32 seconds since 1970 UTC
//   272    4 REC_Size       int32 bytes
//   276    4 reserved, 0
struct RecordFileEntry {
    static constexpr std::size_t kSize = 280;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::string REC_FilePath;
    std::int32_t REC_StartTime = 0;
    std::int32_t REC_EndTime = 0;
    std::int32_t REC_Size = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static RecordFileEntry Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const RecordFileEntry&, const RecordFileEntry&) = default;
};

// Body of StartRecordStream, 12 bytes:
//   off size field
//     0    4 camera id   int32
//     4    4 start time  int32 seconds since 1970 UTC
//     8    4 end time    int32 seconds since 1970 UTC
struct RecordStreamRange {
    static constexpr std::size_t kSize = 12;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::int32_t cameraId = 0;
    std::int32_t startTime = 0;
    std::int32_t endTime = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const;
    Bytes Encode() const;
    static RecordStreamRange Decode(std::span<const std::uint8_t, kSize> in);

    friend bool operator==(const RecordStreamRange&, const RecordStreamRange&) = default;
};

// End of a record stream, 16 bytes: word 0 = 0x11111111, words 1-3 = 0. Its
// first word differs from the frame header magic, so word 0 tells them apart.
struct RecordStreamEndHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t kMark = 0x11111111;
    using Bytes = std::array<std::uint8_t, kSize>;

    static Bytes Encode();
    // True when the first word is the end mark.
    static bool IsEnd(std::span<const std::uint8_t, 4> firstWord);
};

// Successful Login reply, 124 bytes:
//   off size field
//     0    4 status             int32 1
//     4  108 UserRow            the user, password field all zero
//   112    4 MaxCameraCount     int32
//   116    4 transfer port      int32
//   120    4 DVR transfer port  int32
// A refused login is the status int32 0 alone (kRefusedSize bytes).
struct LoginReply {
    static constexpr std::size_t kSize = 124;
    static constexpr std::size_t kRefusedSize = 4;
    using Bytes = std::array<std::uint8_t, kSize>;

    UserRow user;
    std::int32_t maxCameraCount = 0;
    std::int32_t transferPort = 0;
    std::int32_t dvrTransferPort = 0;

    // The user's password never leaves the server: the field goes out zero.
    Bytes Encode() const;
    // Decodes the 120 bytes that follow a status of 1.
    static LoginReply DecodeAfterStatus(std::span<const std::uint8_t, kSize - 4> in);

    friend bool operator==(const LoginReply&, const LoginReply&) = default;
};

// The little-endian int32 counts and statuses that open most replies.
std::array<std::uint8_t, 4> EncodeInt32(std::int32_t value);
std::int32_t DecodeInt32(std::span<const std::uint8_t, 4> in);

// A whole table reply: int32 n, then n rows.
template <typename Row>
std::vector<std::uint8_t> EncodeRowList(const std::vector<Row>& rows) {
    std::vector<std::uint8_t> out(4 + rows.size() * Row::kSize);
    const auto count = EncodeInt32(static_cast<std::int32_t>(rows.size()));
    std::copy(count.begin(), count.end(), out.begin());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].Encode(std::span<std::uint8_t, Row::kSize>(out.data() + 4 + i * Row::kSize, Row::kSize));
    }
    return out;
}

}  // namespace common
