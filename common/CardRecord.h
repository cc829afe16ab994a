#pragma once
// Records of the capture-card server protocol, shared by the card library, the
// simulated card server and the recording server's card client.
//
// A record is a decimal code, then fields each led by '^', ended by the
// 12-byte terminator "$$boundary\r\n". A binary payload is always the last
// field and runs up to the terminator, so it may hold '^' and "\r\n"; only the
// whole terminator ends a record.
//
// Formatters return the whole record, terminator included, or an empty
// string when a field would change the record's shape (an account holding
// '^', the terminator or a control character).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr std::string_view kCardTerminator = "$$boundary\r\n";
inline constexpr std::size_t kCardMaxRecord = 102400;    // longer records are dropped
inline constexpr std::size_t kCardReceiveBuffer = 204800;
inline constexpr std::size_t kCardMaxAccountBytes = 255;
inline constexpr std::size_t kCardDayMapLength = 2880;   // two characters per minute
inline constexpr int kCardDefaultPort = 5566;
inline constexpr int kCardMaxChannels = 32;

// Request codes.
enum CardCode : int {
    kCardLogin = 101,
    kCardListChannels = 102,
    kCardLiveVideoStart = 103,
    kCardLiveVideoStop = 104,
    kCardDayQuery = 105,
    kCardPlayVideoFrom = 106,
    kCardPlayAudioFrom = 107,
    kCardLiveAudioStart = 108,
    kCardLiveAudioStop = 109,
    kCardPtzOther = 156,
    kCardPlayStopVideo = 164,
    kCardPlayStopAudio = 165,
    // Replies.
    kCardLoginAccepted = 201,
    kCardLoggedIn = 202,
    kCardLiveVideo = 206,
    kCardDayMap = 208,
    kCardRecordedVideo = 209,
    kCardRecordedAudio = 210,
    kCardLiveAudio = 211,
    kCardPieceEnd = 235,
    kCardPieceConfirm = 237,
};

// True when text may travel as an account field: no '^', no terminator, no
// control character.
bool IsCardAccountText(std::string_view text);

// "101^user^password": each cut to 255 bytes on a character boundary; empty
// when either is not account text.
std::string CardLoginRecord(std::string_view user, std::string_view password);
// "102" (the channel list).
std::string CardListRecord();
// "code^ch": 103, 104, 108, 109, 110 to 117, 156, 168, 169.
std::string CardChannelRecord(int code, int channel);
// "code^ch^value": 161 to 163.
std::string CardChannelValueRecord(int code, int channel, int value);
// "105^ch^day" with day as "%Y-%m-%d".
std::string CardDayQueryRecord(int channel, std::string_view day);
// "code^ch^minute^id\tt": 106 and 107; minute as "%Y-%m-%d-%H-%M".
std::string CardPlayFromRecord(int code, int channel, std::string_view minute, int id, std::int64_t time);
// "code^ch^id": 164 and 165.
std::string CardStopRecord(int code, int channel, int id);

// Local-time texts of the day and minute fields.
std::string CardDayText(std::time_t time);
std::string CardMinuteText(std::time_t time);

// PTZ: the code of a PTZ type (110..117, 161..163, 168, 169, else 156).
// highTypes false maps 14 and 15 to 156 too (the multi-channel live
// session's own PtzControl).
int CardPtzCode(int type, bool highTypes = true);
// The whole PTZ record: types 11, 12 and 13 carry the value.
std::string CardPtzRecord(int channel, int type, int value, bool highTypes = true);

// Why a record was dropped; every drop is counted.
enum class CardDrop : int {
    Oversized,         // longer than 102400 bytes, or cut off by a full buffer
    Unparsable,        // no code, or fields that do not scan
    ChannelOutOfRange, // channel at or above the connection's channel count
    UnknownId,         // a reply id of no slot or job
    UnknownCode,       // a code the receiver does not handle
    NotServed,         // data for a channel or slot that nobody shows
};
inline constexpr int kCardDropKinds = 6;
const char* CardDropName(CardDrop drop);

class CCardDropCounter {
public:
    void Count(CardDrop drop) { counts_[static_cast<std::size_t>(drop)].fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t Get(CardDrop drop) const { return counts_[static_cast<std::size_t>(drop)].load(std::memory_order_relaxed); }
    std::uint64_t Total() const;
    void Reset();

private:
    std::array<std::atomic<std::uint64_t>, kCardDropKinds> counts_{};
};

// Splits the byte stream of one connection into records. The caller reads
// into WriteSpace() (never more than FreeSpace(), so the buffer is never
// written past), calls Commit(), then takes records with Next(). The search
// for the terminator resumes where the last one stopped, so a long record
// arriving in many reads is not rescanned.
class CCardRecordSplitter {
public:
    explicit CCardRecordSplitter(CCardDropCounter* drops = nullptr);

    // Room for the next read: at most 102400 bytes and never past the buffer.
    std::size_t FreeSpace() const;
    char* WriteSpace() { return buffer_.data() + fill_; }
    void Commit(std::size_t bytes);
    // Copies as much of data as fits (a read into WriteSpace() in one step);
    // returns the bytes taken.
    std::size_t Append(const void* data, std::size_t size);

    // The next complete record without its terminator, valid until the next
    // call of any method. Oversized records are skipped and counted. When the
    // buffer is full without a terminator, its first 102400 bytes are dropped
    // (counted once) and the search goes on.
    std::optional<std::string_view> Next();

    std::size_t Buffered() const { return fill_; }
    void Clear();

private:
    void Compact();

    CCardDropCounter* drops_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;   // first byte not yet handed out
    std::size_t fill_ = 0;    // bytes in use from 0
    std::size_t scanned_ = 0; // terminator search resumes here
};

// Field readers, with the C scanner's rules: "%d" skips blanks and takes an
// optional sign and digits; literals must match. Numbers that overflow fail.
std::optional<int> CardRecordCode(std::string_view record);

struct CardLoginReply {
    int a = 0, b = 0, c = 0, d = 0;
};
std::optional<CardLoginReply> ParseCardLoginReply(std::string_view record);  // 201

struct CardLiveData {  // 206, 211
    int code = 0;
    int channel = 0;
    std::string_view payload;
};
std::optional<CardLiveData> ParseCardLiveData(std::string_view record);

struct CardRecordedData {  // 209, 210
    int code = 0;
    int channel = 0;
    int id = 0;
    int n = 0;
    std::string_view payload;
};
std::optional<CardRecordedData> ParseCardRecordedData(std::string_view record);

struct CardPieceEnd {  // 235, 237
    int code = 0;
    int x = 0;
    int id = 0;
};
std::optional<CardPieceEnd> ParseCardPieceEnd(std::string_view record);

struct CardDayMap {  // 208
    int channel = 0;
    int year = 0, month = 0, day = 0;
    std::string map;  // exactly 2880 characters
};
std::optional<CardDayMap> ParseCardDayMap(std::string_view record);

}  // namespace common
