/*
 * Converts the protocol's requests, table rows and replies between structs and fixed-size byte
 * layouts. Each layout has its offsets in a small namespace or inline in its methods, and Encode
 * and Decode must use the same ones. The Encode overload that returns an array passes through
 * EncodeToArray to the one that fills a caller's span, while the integer and text helpers do the
 * actual byte work. Decoding takes integers as they come, so range checks on received values are
 * up to the caller.
 */
#include "common/RemoteProtocol.h"

#include "platform/FixedText.h"

#include <cstring>

namespace common {
namespace {

// Field placement of each layout, checked against the sizes at compile time
// so that a moved field cannot go unnoticed.
namespace user {
// Two integers and two 50-byte texts without gaps: 58 + 50 = 108 bytes, the size LoginReply also
// embeds.
constexpr std::size_t kId = 0, kGroup = 4, kName = 8, kPassword = 58, kText = 50;
static_assert(kPassword + kText == UserRow::kSize);
}  // namespace user
namespace group {
// The name ends at 4 + 50 = 54, and two filler bytes bring the next integer to offset 56, a
// multiple of 4. The three reserved words are not in the struct: they go out as zero and are
// skipped on reading.
constexpr std::size_t kId = 0, kName = 4, kText = 50, kReserved1 = 56, kLevel = 60, kX = 64, kY = 68,
                      kReserved2 = 72, kReserved3 = 76;
static_assert(kName + kText + 2 == kReserved1);
static_assert(kY + 4 == kReserved2 && kReserved2 + 4 == kReserved3);
static_assert(kReserved3 + 4 == GroupRow::kSize);
}  // namespace group
namespace camera {
// Both 50-byte texts that are followed by an integer need two filler bytes: the address ends at 62
// and the port starts at 64, the schedule ends at 282 and the duration starts at 284. The name and
// MAC texts adjoin, and so do the two account texts, so no filler is needed there.
constexpr std::size_t kId = 0, kGroup = 4, kPos = 8, kIp = 12, kPort = 64, kCmdPort = 68, kName = 72,
                      kMac = 122, kUser = 172, kPassword = 192, kType = 212, kFrameRate = 216,
                      kReserved = 220, kDvrCh = 224, kRecordType = 228, kSchedule = 232,
                      kDuration = 284, kPtzProtocol = 288, kPtzBaud = 292, kPtzAddress = 296,
                      kPtzType = 300, kPtzDirect = 304, kEMapLevel = 308, kEMapX = 312, kEMapY = 316;
// The camera's user name and password have 20-byte fields, not the 50 bytes of the other texts, so
// passing kText for them would overrun the next field.
constexpr std::size_t kText = 50, kAccount = 20;
static_assert(kIp + kText + 2 == kPort);
static_assert(kName + kText == kMac && kMac + kText == kUser);
static_assert(kUser + kAccount == kPassword && kPassword + kAccount == kType);
static_assert(kSchedule + kText + 2 == kDuration);
static_assert(kFrameRate + 4 == kReserved && kReserved + 4 == kDvrCh);
static_assert(kEMapY + 4 == CameraRow::kSize);
}  // namespace camera
namespace permission {
constexpr std::size_t kUser = 0, kGroup = 4;
static_assert(kGroup + 4 == PermissionRow::kSize);
}  // namespace permission
namespace emap {
// The name ends at 58 and the level starts at 60 after two filler bytes. The last 12 bytes, from
// 72 to 84, are reserved and stay zero.
constexpr std::size_t kId = 0, kParent = 4, kName = 8, kText = 50, kLevel = 60, kX = 64, kY = 68,
                      kReserved = 72;
static_assert(kName + kText + 2 == kLevel);
static_assert(kReserved + 12 == EMapRow::kSize);
}  // namespace emap
namespace record {
// Here kSize is the offset of the file size field, not the length of the entry. Outside this
// namespace it has to be written record::kSize, because a plain kSize in the entry's methods is
// the class constant.
constexpr std::size_t kReserved1 = 0, kPath = 4, kPathWidth = 260, kStart = 264, kEnd = 268,
                      kSize = 272, kReserved2 = 276;
static_assert(kReserved1 + 4 == kPath && kPath + kPathWidth == kStart);
static_assert(kReserved2 + 4 == RecordFileEntry::kSize);
}  // namespace record
namespace login {
// The user row fills the space from 4 to 4 + 108 = 112, so a change in UserRow's size moves every
// field after it, and the assertion below catches that.
constexpr std::size_t kStatus = 0, kUser = 4, kMax = 112, kTransfer = 116, kDvrTransfer = 120;
static_assert(kUser + UserRow::kSize == kMax);
static_assert(kDvrTransfer + 4 == LoginReply::kSize);
}  // namespace login

// Writes the lowest byte first whatever the host order: 258 becomes 2, 1, 0, 0, and -1 becomes
// four bytes of 255. Going byte by byte also means the offset needs no alignment. The caller must
// leave room for four bytes from offset, as there is no bounds check.
void PutInt32(std::uint8_t* out, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    out[offset] = static_cast<std::uint8_t>(bits);
    out[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
    out[offset + 2] = static_cast<std::uint8_t>(bits >> 16);
    out[offset + 3] = static_cast<std::uint8_t>(bits >> 24);
}

std::int32_t GetInt32(const std::uint8_t* in, std::size_t offset) {
    // Each byte is widened to unsigned before the shift. As a plain int, a top byte of 128 or more
    // shifted by 24 would run into the sign bit.
    const std::uint32_t bits = static_cast<std::uint32_t>(in[offset]) |
                               (static_cast<std::uint32_t>(in[offset + 1]) << 8) |
                               (static_cast<std::uint32_t>(in[offset + 2]) << 16) |
                               (static_cast<std::uint32_t>(in[offset + 3]) << 24);
    return static_cast<std::int32_t>(bits);
}

// The width must be the full field width from the layout, since it is the only limit on how much
// of the buffer is written.
void PutText(std::uint8_t* out, std::size_t offset, std::size_t width, const std::string& text) {
    platform::FixedText::Write(std::span<std::uint8_t>(out + offset, width), text);
}

std::string GetText(const std::uint8_t* in, std::size_t offset, std::size_t width) {
    return platform::FixedText::Read(std::span<const std::uint8_t>(in + offset, width));
}

// Shared by the rows' array overloads. The array starts out zeroed, so bytes that a row's Encode
// does not write still have a fixed value.
template <typename Row>
typename Row::Bytes EncodeToArray(const Row& row) {
    typename Row::Bytes bytes{};
    row.Encode(bytes);
    return bytes;
}

}  // namespace

// RemoteRequest ------------------------------------------------------------

RemoteRequest RemoteRequest::Make(RemoteCommand command, std::int32_t value) {
    // Only command and value are set; kind, mode and wrap keep the struct's defaults until the
    // caller changes them.
    RemoteRequest request;
    // The command travels as a single byte, so a command value above 255 would lose its upper bits
    // here.
    request.command = static_cast<std::uint8_t>(command);
    request.value = value;
    return request;
}

void RemoteRequest::Encode(std::span<std::uint8_t, kSize> out) const {
    // The four single bytes fill offsets 0 to 3 and the value offsets 4 to 7, so these eight bytes
    // need no clearing beforehand.
    out[0] = command;
    out[1] = kind;
    out[2] = mode;
    out[3] = wrap;
    PutInt32(out.data(), 4, value);
}

RemoteRequest::Bytes RemoteRequest::Encode() const { return EncodeToArray(*this); }

RemoteRequest RemoteRequest::Decode(std::span<const std::uint8_t, kSize> in) {
    RemoteRequest request;
    // The command stays a raw byte and is not checked against RemoteCommand, so an unknown one
    // reaches the caller as it was received.
    request.command = in[0];
    request.kind = in[1];
    request.mode = in[2];
    request.wrap = in[3];
    request.value = GetInt32(in.data(), 4);
    return request;
}

// UserRow ------------------------------------------------------------------

void UserRow::Encode(std::span<std::uint8_t, kSize> out) const {
    // The caller's buffer may hold old data. Clearing it first keeps leftovers out of bytes that
    // the writes below do not set.
    std::memset(out.data(), 0, kSize);
    PutInt32(out.data(), user::kId, ID);
    PutInt32(out.data(), user::kGroup, USER_Group);
    PutText(out.data(), user::kName, user::kText, USER_UserName);
    PutText(out.data(), user::kPassword, user::kText, USER_PassWord);
}

UserRow::Bytes UserRow::Encode() const { return EncodeToArray(*this); }

UserRow UserRow::Decode(std::span<const std::uint8_t, kSize> in) {
    UserRow row;
    row.ID = GetInt32(in.data(), user::kId);
    row.USER_Group = GetInt32(in.data(), user::kGroup);
    row.USER_UserName = GetText(in.data(), user::kName, user::kText);
    row.USER_PassWord = GetText(in.data(), user::kPassword, user::kText);
    return row;
}

// GroupRow -----------------------------------------------------------------

void GroupRow::Encode(std::span<std::uint8_t, kSize> out) const {
    // Gives the filler after the name and the three reserved words their zero value, as nothing
    // below writes them.
    std::memset(out.data(), 0, kSize);
    PutInt32(out.data(), group::kId, ID);
    PutText(out.data(), group::kName, group::kText, GroupName);
    PutInt32(out.data(), group::kLevel, GroupEMapLevel);
    PutInt32(out.data(), group::kX, GroupEMapX);
    PutInt32(out.data(), group::kY, GroupEMapY);
}

GroupRow::Bytes GroupRow::Encode() const { return EncodeToArray(*this); }

GroupRow GroupRow::Decode(std::span<const std::uint8_t, kSize> in) {
    GroupRow row;
    row.ID = GetInt32(in.data(), group::kId);
    row.GroupName = GetText(in.data(), group::kName, group::kText);
    row.GroupEMapLevel = GetInt32(in.data(), group::kLevel);
    row.GroupEMapX = GetInt32(in.data(), group::kX);
    row.GroupEMapY = GetInt32(in.data(), group::kY);
    return row;
}

// CameraRow ----------------------------------------------------------------

void CameraRow::Encode(std::span<std::uint8_t, kSize> out) const {
    using namespace camera;
    // The using directive brings in the camera offsets, but kSize still means the class constant
    // of 320, because class members are found before names from a namespace.
    std::uint8_t* p = out.data();
    // Needed for the reserved word at 220 and the filler after the address and the schedule, which
    // have no write of their own.
    std::memset(p, 0, kSize);
    PutInt32(p, kId, ID);
    PutInt32(p, kGroup, GroupID);
    PutInt32(p, kPos, CameraPos);
    PutText(p, kIp, kText, CameraIP);
    PutInt32(p, kPort, CameraPort);
    PutInt32(p, kCmdPort, CmdPort);
    PutText(p, kName, kText, CameraName);
    PutText(p, kMac, kText, CameraMac);
    PutText(p, kUser, kAccount, CameraUserName);
    PutText(p, kPassword, kAccount, CameraPassword);
    PutInt32(p, kType, CameraType);
    PutInt32(p, kFrameRate, CameraFrameRate);
    // Offset 220 between the frame rate and this field is reserved, so the channel goes to 224 and
    // not straight after the frame rate's four bytes.
    PutInt32(p, kDvrCh, CameraDVRCH);
    PutInt32(p, kRecordType, CameraRecordType);
    PutText(p, kSchedule, kText, CameraScheduleClock);
    PutInt32(p, kDuration, CameraDurationClock);
    PutInt32(p, kPtzProtocol, CameraPTZProtocol);
    PutInt32(p, kPtzBaud, CameraPTZBaudRate);
    PutInt32(p, kPtzAddress, CameraPTZAddress);
    PutInt32(p, kPtzType, CameraPTZType);
    PutInt32(p, kPtzDirect, CameraPTZDirect);
    PutInt32(p, kEMapLevel, CameraEMapLevel);
    PutInt32(p, kEMapX, CameraEMapX);
    PutInt32(p, kEMapY, CameraEMapY);
}

CameraRow::Bytes CameraRow::Encode() const { return EncodeToArray(*this); }

CameraRow CameraRow::Decode(std::span<const std::uint8_t, kSize> in) {
    using namespace camera;
    const std::uint8_t* p = in.data();
    // The reads follow the order of the writes in Encode. A field added to one must be added to
    // the other at the same offset, because nothing at compile time compares the two methods.
    CameraRow row;
    row.ID = GetInt32(p, kId);
    row.GroupID = GetInt32(p, kGroup);
    row.CameraPos = GetInt32(p, kPos);
    row.CameraIP = GetText(p, kIp, kText);
    row.CameraPort = GetInt32(p, kPort);
    row.CmdPort = GetInt32(p, kCmdPort);
    row.CameraName = GetText(p, kName, kText);
    row.CameraMac = GetText(p, kMac, kText);
    // Both account fields are read with the 20-byte width. With 50, the name would run on into the
    // password field at 192.
    row.CameraUserName = GetText(p, kUser, kAccount);
    row.CameraPassword = GetText(p, kPassword, kAccount);
    row.CameraType = GetInt32(p, kType);
    row.CameraFrameRate = GetInt32(p, kFrameRate);
    row.CameraDVRCH = GetInt32(p, kDvrCh);
    row.CameraRecordType = GetInt32(p, kRecordType);
    row.CameraScheduleClock = GetText(p, kSchedule, kText);
    row.CameraDurationClock = GetInt32(p, kDuration);
    row.CameraPTZProtocol = GetInt32(p, kPtzProtocol);
    row.CameraPTZBaudRate = GetInt32(p, kPtzBaud);
    row.CameraPTZAddress = GetInt32(p, kPtzAddress);
    row.CameraPTZType = GetInt32(p, kPtzType);
    row.CameraPTZDirect = GetInt32(p, kPtzDirect);
    row.CameraEMapLevel = GetInt32(p, kEMapLevel);
    row.CameraEMapX = GetInt32(p, kEMapX);
    row.CameraEMapY = GetInt32(p, kEMapY);
    return row;
}

// PermissionRow ------------------------------------------------------------

void PermissionRow::Encode(std::span<std::uint8_t, kSize> out) const {
    // The two integers cover all 8 bytes of the row, so unlike the rows with gaps it is not
    // cleared first.
    PutInt32(out.data(), permission::kUser, UserID);
    PutInt32(out.data(), permission::kGroup, GroupID);
}

PermissionRow::Bytes PermissionRow::Encode() const { return EncodeToArray(*this); }

PermissionRow PermissionRow::Decode(std::span<const std::uint8_t, kSize> in) {
    PermissionRow row;
    row.UserID = GetInt32(in.data(), permission::kUser);
    row.GroupID = GetInt32(in.data(), permission::kGroup);
    return row;
}

// EMapRow ------------------------------------------------------------------

void EMapRow::Encode(std::span<std::uint8_t, kSize> out) const {
    // Zeroes the two filler bytes at 58 and the 12 reserved bytes at the end.
    std::memset(out.data(), 0, kSize);
    PutInt32(out.data(), emap::kId, ID);
    PutInt32(out.data(), emap::kParent, ParentID);
    PutText(out.data(), emap::kName, emap::kText, EMapName);
    PutInt32(out.data(), emap::kLevel, EMapLevel);
    PutInt32(out.data(), emap::kX, EMapX);
    PutInt32(out.data(), emap::kY, EMapY);
}

EMapRow::Bytes EMapRow::Encode() const { return EncodeToArray(*this); }

EMapRow EMapRow::Decode(std::span<const std::uint8_t, kSize> in) {
    EMapRow row;
    row.ID = GetInt32(in.data(), emap::kId);
    row.ParentID = GetInt32(in.data(), emap::kParent);
    row.EMapName = GetText(in.data(), emap::kName, emap::kText);
    row.EMapLevel = GetInt32(in.data(), emap::kLevel);
    row.EMapX = GetInt32(in.data(), emap::kX);
    row.EMapY = GetInt32(in.data(), emap::kY);
    return row;
}

// RecordFileEntry ----------------------------------------------------------

void RecordFileEntry::Encode(std::span<std::uint8_t, kSize> out) const {
    // Covers the reserved words at 0 and 276. The path starts at offset 4, after the first of
    // them.
    std::memset(out.data(), 0, kSize);
    PutText(out.data(), record::kPath, record::kPathWidth, REC_FilePath);
    PutInt32(out.data(), record::kStart, REC_StartTime);
    PutInt32(out.data(), record::kEnd, REC_EndTime);
    // The qualifier matters: record::kSize is offset 272, while a bare kSize would be the entry
    // length of 280, just past the end of the buffer.
    PutInt32(out.data(), record::kSize, REC_Size);
}

RecordFileEntry::Bytes RecordFileEntry::Encode() const { return EncodeToArray(*this); }

RecordFileEntry RecordFileEntry::Decode(std::span<const std::uint8_t, kSize> in) {
    RecordFileEntry row;
    row.REC_FilePath = GetText(in.data(), record::kPath, record::kPathWidth);
    row.REC_StartTime = GetInt32(in.data(), record::kStart);
    row.REC_EndTime = GetInt32(in.data(), record::kEnd);
    row.REC_Size = GetInt32(in.data(), record::kSize);
    return row;
}

// RecordStreamRange --------------------------------------------------------

void RecordStreamRange::Encode(std::span<std::uint8_t, kSize> out) const {
    // Three integers back to back at 0, 4 and 8. The offsets are written out here and again in
    // Decode, so the two have to change together.
    PutInt32(out.data(), 0, cameraId);
    PutInt32(out.data(), 4, startTime);
    PutInt32(out.data(), 8, endTime);
}

RecordStreamRange::Bytes RecordStreamRange::Encode() const { return EncodeToArray(*this); }

RecordStreamRange RecordStreamRange::Decode(std::span<const std::uint8_t, kSize> in) {
    RecordStreamRange range;
    range.cameraId = GetInt32(in.data(), 0);
    range.startTime = GetInt32(in.data(), 4);
    range.endTime = GetInt32(in.data(), 8);
    return range;
}

// RecordStreamEndHeader ----------------------------------------------------

RecordStreamEndHeader::Bytes RecordStreamEndHeader::Encode() {
    // Only the first word carries meaning. Any bytes after the mark stay zero from the
    // initialiser.
    Bytes bytes{};
    PutInt32(bytes.data(), 0, static_cast<std::int32_t>(kMark));
    return bytes;
}

bool RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4> firstWord) {
    // Compared as unsigned, the type Encode converted the mark from, so the test also holds for a
    // mark with its top bit set. Four bytes are enough, so a reader can decide before it has the
    // rest of the header.
    return static_cast<std::uint32_t>(GetInt32(firstWord.data(), 0)) == kMark;
}

// LoginReply ---------------------------------------------------------------

LoginReply::Bytes LoginReply::Encode() const {
    Bytes bytes{};
    // The status is fixed at 1 and is not a member of the struct, so every reply built here
    // carries it.
    PutInt32(bytes.data(), login::kStatus, 1);
    // A copy is changed, so the caller's reply keeps its password. The cleared text leaves the
    // password field of the sent row empty.
    UserRow sent = user;
    sent.USER_PassWord.clear();
    // UserRow::Encode clears and fills just its own 108 bytes, so the status already written at
    // offset 0 is not touched.
    sent.Encode(std::span<std::uint8_t, UserRow::kSize>(bytes.data() + login::kUser, UserRow::kSize));
    PutInt32(bytes.data(), login::kMax, maxCameraCount);
    PutInt32(bytes.data(), login::kTransfer, transferPort);
    PutInt32(bytes.data(), login::kDvrTransfer, dvrTransferPort);
    return bytes;
}

// For a reader that has already taken the 4 status bytes from the stream and judged them. It gets
// the remaining 120 bytes and does not see the status.
LoginReply LoginReply::DecodeAfterStatus(std::span<const std::uint8_t, kSize - 4> in) {
    // Offsets below are those of the whole reply less the 4 status bytes.
    LoginReply reply;
    reply.user = UserRow::Decode(std::span<const std::uint8_t, UserRow::kSize>(in.data(), UserRow::kSize));
    // 112 - 4 = 108, directly after the user row, which starts at 0 in this shorter buffer.
    reply.maxCameraCount = GetInt32(in.data(), login::kMax - 4);
    reply.transferPort = GetInt32(in.data(), login::kTransfer - 4);
    reply.dvrTransferPort = GetInt32(in.data(), login::kDvrTransfer - 4);
    return reply;
}

// Counts -------------------------------------------------------------------

std::array<std::uint8_t, 4> EncodeInt32(std::int32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    PutInt32(bytes.data(), 0, value);
    return bytes;
}

std::int32_t DecodeInt32(std::span<const std::uint8_t, 4> in) { return GetInt32(in.data(), 0); }

}  // namespace common
