/*
 * Builds the text requests for a capture-card server and turns its byte stream back into typed
 * replies. Received bytes enter CCardRecordSplitter, which cuts them at the terminator;
 * CardRecordCode then reads a record's code, by which a caller can pick the matching parser. The
 * parsers walk the leading fields with FieldScanner and return nullopt when one does not scan.
 * Payload views point into the splitter's buffer when the record came from there, so they must be
 * used or copied before the splitter is called again.
 */
#include "common/CardRecord.h"

#include "platform/FixedText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace common {

namespace {

std::string WithTerminator(std::string record) {
    record.append(kCardTerminator);
    return record;
}

// Reads fields the way the C scanner does with "%d" and literal characters.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text) : text_(text) {}

    // The sign is handled by hand because from_chars rejects a leading '+'. On failure value is
    // untouched and pos_ has moved past blanks at most.
    bool Int(int& value) {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
        size_t at = pos_;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
        const size_t digits = at;
        while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9') ++at;
        if (at == digits) return false;
        long long parsed = 0;
        const char* first = text_.data() + digits;
        const auto result = std::from_chars(first, text_.data() + at, parsed);
        // This bound lets 2147483648 through so that "-2147483648" can be negated into range;
        // without the minus the same digits fail the next check.
        if (result.ec != std::errc() || parsed > 2147483648LL) return false;
        if (text_[pos_] == '-') parsed = -parsed;
        if (parsed > 2147483647LL || parsed < -2147483648LL) return false;
        value = static_cast<int>(parsed);
        pos_ = at;
        return true;
    }

    // A blank succeeds even when the text has none at this place. Any other character must match
    // exactly, and a mismatch leaves pos_ where it was.
    bool Literal(char c) {
        if (IsBlank(c)) {  // a blank in the format matches any run of blanks
            while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
            return true;
        }
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // "%s": a run of non-blank bytes after blanks.
    bool Word(std::string_view& word) {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
        const size_t begin = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
        word = text_.substr(begin, pos_ - begin);
        return !word.empty();
    }

    size_t Position() const { return pos_; }

private:
    static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    std::string_view text_;
    size_t pos_ = 0;
};

// Position just after the n-th '^' (1-based), or npos.
size_t AfterCaret(std::string_view record, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        // For "206^5^abc" and n = 2 the carets are at 3 and 5, so the result is 6. A caret in last
        // place gives record.size(), which means an empty payload.
        at = record.find('^', at);
        if (at == std::string_view::npos) return at;
        ++at;
    }
    return at;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool IsCardAccountText(std::string_view text) {
    if (text.find('^') != std::string_view::npos || text.find(kCardTerminator) != std::string_view::npos) return false;
    // Bytes from 0x80 up pass, so UTF-8 names are accepted; empty text passes too.
    return std::none_of(text.begin(), text.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

std::string CardLoginRecord(std::string_view user, std::string_view password) {
    // Both texts are checked whole before the cut, so a forbidden character beyond byte 255 still
    // refuses the login.
    if (!IsCardAccountText(user) || !IsCardAccountText(password)) return {};
    const auto cut = [](std::string_view text) {
        return text.substr(0, platform::FixedText::CutLength(text, kCardMaxAccountBytes));
    };
    std::string record = "101^";
    record.append(cut(user));
    record += '^';
    record.append(cut(password));
    return WithTerminator(std::move(record));
}

std::string CardListRecord() { return WithTerminator("102"); }

std::string CardChannelRecord(int code, int channel) {
    return WithTerminator(std::to_string(code) + "^" + std::to_string(channel));
}

std::string CardChannelValueRecord(int code, int channel, int value) {
    return WithTerminator(std::to_string(code) + "^" + std::to_string(channel) + "^" + std::to_string(value));
}

std::string CardDayQueryRecord(int channel, std::string_view day) {
    return WithTerminator("105^" + std::to_string(channel) + "^" + std::string(day));
}

std::string CardPlayFromRecord(int code, int channel, std::string_view minute, int id, std::int64_t time) {
    return WithTerminator(std::to_string(code) + "^" + std::to_string(channel) + "^" + std::string(minute) + "^" +
                          std::to_string(id) + "\t" + std::to_string(time));
}

std::string CardStopRecord(int code, int channel, int id) {
    return WithTerminator(std::to_string(code) + "^" + std::to_string(channel) + "^" + std::to_string(id));
}

namespace {
std::string LocalText(std::time_t time, const char* format) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}
}  // namespace

std::string CardDayText(std::time_t time) { return LocalText(time, "%Y-%m-%d"); }
std::string CardMinuteText(std::time_t time) { return LocalText(time, "%Y-%m-%d-%H-%M"); }

// The codes do not follow the order of the types: 8 and 9 give 114 and 115, below the 116 and 117
// of 5 and 6, while 12 and 13 are crossed to 163 and 162. Types 7 and 10 fall to the default.
int CardPtzCode(int type, bool highTypes) {
    switch (type) {
    case 1: return 110;
    case 2: return 111;
    case 3: return 112;
    case 4: return 113;
    case 5: return 116;
    case 6: return 117;
    case 8: return 114;
    case 9: return 115;
    case 11: return 161;
    case 12: return 163;
    case 13: return 162;
    case 14: return highTypes ? 168 : kCardPtzOther;
    case 15: return highTypes ? 169 : kCardPtzOther;
    default: return kCardPtzOther;
    }
}

std::string CardPtzRecord(int channel, int type, int value, bool highTypes) {
    const int code = CardPtzCode(type, highTypes);
    // Type 11 on channel 2 with value 5 gives "161^2^5"; type 1 gives "110^2" and the value is
    // ignored.
    if (type == 11 || type == 12 || type == 13) return CardChannelValueRecord(code, channel, value);
    return CardChannelRecord(code, channel);
}

const char* CardDropName(CardDrop drop) {
    switch (drop) {
    case CardDrop::Oversized: return "oversized";
    case CardDrop::Unparsable: return "unparsable";
    case CardDrop::ChannelOutOfRange: return "channel out of range";
    case CardDrop::UnknownId: return "unknown id";
    case CardDrop::UnknownCode: return "unknown code";
    case CardDrop::NotServed: return "not served";
    }
    return "?";
}

std::uint64_t CCardDropCounter::Total() const {
    std::uint64_t total = 0;
    for (const auto& count : counts_) total += count.load(std::memory_order_relaxed);
    return total;
}

void CCardDropCounter::Reset() {
    for (auto& count : counts_) count.store(0, std::memory_order_relaxed);
}

CCardRecordSplitter::CCardRecordSplitter(CCardDropCounter* drops) : drops_(drops), buffer_(kCardReceiveBuffer) {}

std::size_t CCardRecordSplitter::FreeSpace() const {
    // Bytes before start_ count as free because Compact() reclaims them. They do not lie behind
    // WriteSpace(), so a direct read must wait until Next() has returned nullopt, which leaves
    // start_ at 0.
    return std::min(kCardMaxRecord, buffer_.size() - (fill_ - start_));
}

// Moves the unread bytes to the front and shifts scanned_ with them. This overwrites the bytes
// behind views that Next() returned earlier.
void CCardRecordSplitter::Compact() {
    if (start_ == 0) return;
    std::memmove(buffer_.data(), buffer_.data() + start_, fill_ - start_);
    fill_ -= start_;
    scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
    start_ = 0;
}

void CCardRecordSplitter::Commit(std::size_t bytes) {
    Compact();
    fill_ += std::min(bytes, buffer_.size() - fill_);
}

std::size_t CCardRecordSplitter::Append(const void* data, std::size_t size) {
    Compact();
    // Less than size may be taken; the caller must then drain Next() and offer the rest again.
    const std::size_t taken = std::min(size, FreeSpace());
    std::memcpy(buffer_.data() + fill_, data, taken);
    fill_ += taken;
    return taken;
}

std::optional<std::string_view> CCardRecordSplitter::Next() {
    for (;;) {
        const std::string_view data(buffer_.data(), fill_);
        // After a search of 100 bytes without a terminator scanned_ is 89, so a terminator of
        // which only the first 11 bytes had arrived is still found whole.
        const size_t end = data.find(kCardTerminator, std::max(scanned_, start_));
        if (end != std::string_view::npos) {
            const size_t begin = start_;
            start_ = end + kCardTerminator.size();
            scanned_ = start_;
            // The limit includes the terminator, so a record may hold at most 102388 bytes before
            // it.
            if (start_ - begin > kCardMaxRecord) {
                if (drops_) drops_->Count(CardDrop::Oversized);
                continue;
            }
            return data.substr(begin, end - begin);
        }
        // No terminator: resume just before the end next time, since one may
        // straddle two reads.
        scanned_ = std::max(start_, fill_ >= kCardTerminator.size() ? fill_ - (kCardTerminator.size() - 1) : 0);
        Compact();
        if (fill_ == buffer_.size()) {
            // The 102400 bytes kept hold no whole terminator, so the end of this record, once
            // found, lies beyond the limit and the check above drops the tail too instead of
            // handing it out as a record.
            start_ = kCardMaxRecord;
            if (drops_) drops_->Count(CardDrop::Oversized);
            Compact();
            continue;
        }
        return std::nullopt;
    }
}

void CCardRecordSplitter::Clear() { start_ = fill_ = scanned_ = 0; }

std::optional<int> CardRecordCode(std::string_view record) {
    FieldScanner scan(record);
    int code = 0;
    if (!scan.Int(code)) return std::nullopt;
    return code;
}

std::optional<CardLoginReply> ParseCardLoginReply(std::string_view record) {
    FieldScanner scan(record);
    int code = 0;
    CardLoginReply reply;
    // The code is scanned but not compared with 201, so the caller must have chosen this parser by
    // the code.
    if (!scan.Int(code) || !scan.Literal('^') || !scan.Int(reply.a) || !scan.Literal('^') || !scan.Int(reply.b) ||
        !scan.Literal('^') || !scan.Int(reply.c) || !scan.Literal('^') || !scan.Int(reply.d))
        return std::nullopt;
    return reply;
}

std::optional<CardLiveData> ParseCardLiveData(std::string_view record) {
    FieldScanner scan(record);
    CardLiveData data;
    if (!scan.Int(data.code) || !scan.Literal('^') || !scan.Int(data.channel)) return std::nullopt;
    // The payload starts after the second '^', not at the scan position, so stray text behind the
    // channel is skipped: "206^5 x^abc" gives channel 5 and "abc".
    const size_t payload = AfterCaret(record, 2);
    if (payload == std::string_view::npos || payload < scan.Position()) return std::nullopt;
    data.payload = record.substr(payload);
    return data;
}

std::optional<CardRecordedData> ParseCardRecordedData(std::string_view record) {
    FieldScanner scan(record);
    CardRecordedData data;
    if (!scan.Int(data.code) || !scan.Literal('^') || !scan.Int(data.channel) || !scan.Literal('^') ||
        !scan.Int(data.id) || !scan.Literal('\t') || !scan.Int(data.n))
        return std::nullopt;
    const size_t payload = AfterCaret(record, 3);
    if (payload == std::string_view::npos || payload < scan.Position()) return std::nullopt;
    data.payload = record.substr(payload);
    return data;
}

std::optional<CardPieceEnd> ParseCardPieceEnd(std::string_view record) {
    FieldScanner scan(record);
    CardPieceEnd end;
    if (!scan.Int(end.code) || !scan.Literal('^') || !scan.Int(end.x) || !scan.Literal('^') || !scan.Int(end.id))
        return std::nullopt;
    return end;
}

std::optional<CardDayMap> ParseCardDayMap(std::string_view record) {
    std::string copy(record);
    // With '^' turned into blanks, "208^3^2024-5-7^..." scans as channel 3 and the date 2024, 5,
    // 7. Month and day ranges are not checked.
    std::replace(copy.begin(), copy.end(), '^', ' ');
    FieldScanner scan(copy);
    int code = 0;
    CardDayMap map;
    std::string_view word;
    if (!scan.Int(code) || !scan.Literal(' ') || !scan.Int(map.channel) || !scan.Literal(' ') ||
        !scan.Int(map.year) || !scan.Literal('-') || !scan.Int(map.month) || !scan.Literal('-') ||
        !scan.Int(map.day) || !scan.Literal(' ') || !scan.Word(word))
        return std::nullopt;
    if (word.size() != kCardDayMapLength) return std::nullopt;
    // word points into copy, which is gone after the return, so the map needs its own string.
    map.map.assign(word);
    return map;
}

}  // namespace common
