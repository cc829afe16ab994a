// The DVR SDK stand-ins against simulated DVRs registered in process: login
// and relay, live pieces and loss, downloads cut and resumed, searches of both
// families, pictures, snapshots and the voice decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/G711.h"
#include "outside/dvr/BraxDvrMedia.h"
#include "outside/dvr/BraxDvrNet.h"
#include "outside/dvr/DvrBackend.h"
#include "outside/dvr/NetDvr2.h"
#include "sim/SimDvr.h"

using namespace outside::dvr;

namespace {

// Upper bound for every wait on a callback thread; a wait ends as soon as its condition holds, so
// only a failing test takes this long.
constexpr auto kHang = std::chrono::seconds(20);

class DvrSdk : public ::testing::Test {
protected:
    // The registry and the call log outlive a single test. Both are emptied here, so a test sees
    // only its own devices and log[0] is its own first call.
    void SetUp() override {
        ClearRegistry();
        TakeCallLog();
    }
    void TearDown() override { ClearRegistry(); }

    // The registry and the test share the simulator: the SDK calls reach it by host and port,
    // while the test steers it through the returned pointer.
    std::shared_ptr<sim::CSimDvr> AddDvr(const std::string& host, int port, sim::SimDvrOptions options = {}) {
        auto dvr = std::make_shared<sim::CSimDvr>(options);
        RegisterDevice(host, port, dvr);
        return dvr;
    }
    // Logs in directly, without a transfer text; the result is 0 when the login fails. The model
    // is stored in either case and is 0 if the call left it unset.
    static HI_HANDLE Open(const char* host, int port, const char* user = "admin", const char* password = "admin",
                          uint32_t* model = nullptr) {
        uint32_t kind = 0, code = 0, third = 0;
        const HI_HANDLE h = HI_DVR_NET_Open_Device(host, port, port, user, password, &kind, &code, &third, 0,
                                                   nullptr, 10003, 0);
        if (model) *model = code;
        return h;
    }
};

// Collects what a callback thread delivers.
struct Collector {
    // Guards the three lists below, which the callback thread fills while the test reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> bytes;
    std::vector<int> lengths;
    std::vector<std::pair<int, int>> events;
    // The condition runs with the mutex held, so it may read the lists but must not lock again.
    // False means that kHang passed without it coming true.
    template <typename Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHang, pred);
    }
};

// A negative length reports a lost stream. It is kept in lengths, where the test looks for it, but
// adds no bytes.
void LiveCallback(HI_HANDLE, int, int, unsigned char* data, int length, void* context) {
    auto* c = static_cast<Collector*>(context);
    std::lock_guard lock(c->mutex);
    c->lengths.push_back(length);
    if (length > 0) c->bytes.insert(c->bytes.end(), data, data + length);
    c->changed.notify_all();
}

// Each record leaves a (length, total) pair. At the end of a transfer the length is -1 and total
// holds a result code instead of the file size.
void FileCallback(void* context, HI_DOWNLOAD_DATA* record) {
    auto* c = static_cast<Collector*>(context);
    std::lock_guard lock(c->mutex);
    c->events.emplace_back(record->length, record->total);
    if (record->length > 0) c->bytes.insert(c->bytes.end(), record->data, record->data + record->length);
    c->changed.notify_all();
}

bool LogHas(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

}  // namespace

TEST_F(DvrSdk, OpenFindsDevicesByAddressAccountAndTransferService) {
    auto dvr = AddDvr("192.168.1.10", 9000);
    uint32_t model = 0;
    struct Case {
        const char* host;
        int port;
        const char* user;
        const char* password;
        bool opens;
    } cases[] = {
        {"192.168.1.10", 9000, "admin", "admin", true},
        {"192.168.1.10", 9000, "admin", "wrong", false},
        {"192.168.1.10", 9001, "admin", "admin", false},
        {"dvr.example", 9000, "admin", "admin", false},  // names are never looked up
        {"10.0.0.1", 9000, "admin", "admin", false},
    };
    for (const auto& c : cases) {
        const HI_HANDLE h = Open(c.host, c.port, c.user, c.password, &model);
        // One failing case does not stop the loop, so the text behind the check names the case
        // that went wrong.
        EXPECT_EQ(h != 0, c.opens) << c.host << ":" << c.port << " " << c.password;
        if (h) {
            EXPECT_EQ(model, 0x2026203u);
            EXPECT_EQ(HI_DVR_NET_Close_Device(h), 0);
        }
    }
    const auto log = TakeCallLog();
    ASSERT_FALSE(log.empty());
    // The password is left out of the logged arguments: "admin" here is the user, followed
    // directly by the 0 after the three output pointers.
    EXPECT_EQ(log[0], "HI_DVR_NET_Open_Device 192.168.1.10 9000 9000 admin 0 (null) 10003 0");
    for (const auto& line : log) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;

    // Relay: the source names the server's transfer service, the transfer
    // text the DVR.
    RegisterTransferService("127.0.0.1", 10003);
    uint32_t a, b, c;
    HI_HANDLE relayed = HI_DVR_NET_Open_Device("127.0.0.1", 10003, 10003, "admin", "admin", &a, &b, &c, 0,
                                               "192.168.1.10", 9000, 1);
    EXPECT_NE(relayed, 0u);
    HI_DVR_NET_Close_Device(relayed);
    // The transfer service is registered but the DVR behind it is not, so the login has to fail;
    // the next call turns this round, with a known DVR and a service port nobody registered.
    EXPECT_EQ(HI_DVR_NET_Open_Device("127.0.0.1", 10003, 10003, "admin", "admin", &a, &b, &c, 0, "192.168.1.99",
                                     9000, 1),
              0u);
    EXPECT_EQ(HI_DVR_NET_Open_Device("127.0.0.1", 10004, 10004, "admin", "admin", &a, &b, &c, 0, "192.168.1.10",
                                     9000, 1),
              0u);
    // The next two logins fail although address and account are right, and the third one succeeds
    // again.
    dvr->FailLogins(2);
    EXPECT_EQ(Open("192.168.1.10", 9000), 0u);
    EXPECT_EQ(Open("192.168.1.10", 9000), 0u);
    const HI_HANDLE third = Open("192.168.1.10", 9000);
    EXPECT_NE(third, 0u);
    HI_DVR_NET_Close_Device(third);
}

TEST_F(DvrSdk, LivePiecesLossAndRestart) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 1;
    options.maxPiece = 127;  // pieces of odd sizes
    auto dvr = AddDvr("192.168.1.10", 9000, options);
    const HI_HANDLE h = Open("192.168.1.10", 9000);
    ASSERT_NE(h, 0u);
    Collector live;
    // The callback is set before the stream starts, so the collected bytes begin with the stream's
    // header; the look at bytes[512] below depends on that.
    ASSERT_EQ(HI_DVR_NET_SetRealDataCallBack(h, 2, &live, LiveCallback), 0);
    EXPECT_NE(HI_DVR_NET_StartRealAV(h, 1, 8, 0, 0, 1, 1, "admin", "admin"), 0);  // no channel 8
    ASSERT_EQ(HI_DVR_NET_StartRealAV(h, 1, 2, 0, 0, 1, 1, "admin", "admin"), 0);
    EXPECT_EQ(HI_DVR_NET_StartRealAV(h, 1, 2, 0, 0, 1, 1, "admin", "admin"), int(HI_ERR_ALREADY_STARTED));
    // 2000 bytes are well past the 512-byte header and, at no more than 127 bytes a piece, take at
    // least 16 callbacks.
    ASSERT_TRUE(live.WaitFor([&] { return live.bytes.size() > 2000; }));
    {
        std::lock_guard lock(live.mutex);
        EXPECT_TRUE(std::all_of(live.lengths.begin(), live.lengths.end(), [](int n) { return n > 0 && n <= 127; }));
        EXPECT_EQ(live.bytes[512], '2');  // the first chunk after the header is channel 2's
    }
    dvr->LoseStream(2);
    // The loss must be the last entry, so no further piece may follow it until the channel is
    // started again.
    ASSERT_TRUE(live.WaitFor([&] { return !live.lengths.empty() && live.lengths.back() < 0; }));
    std::size_t before;
    {
        std::lock_guard lock(live.mutex);
        // Taken under the lock after the loss, as the mark from which the restarted stream's bytes
        // are counted.
        before = live.bytes.size();
    }
    // The channel is stopped before it is started anew; a second start without a stop was answered
    // with HI_ERR_ALREADY_STARTED above.
    ASSERT_EQ(HI_DVR_NET_StopRealAV(h, 2), 0);
    ASSERT_EQ(HI_DVR_NET_StartRealAV(h, 1, 2, 0, 0, 1, 1, "admin", "admin"), 0);
    // More than 512 new bytes means that more than a header's worth arrived after the restart.
    ASSERT_TRUE(live.WaitFor([&] { return live.bytes.size() > before + 512; }));
    EXPECT_EQ(HI_DVR_NET_Close_Device(h), 0);
    EXPECT_NE(HI_DVR_NET_StopRealAV(h, 2), 0);  // closed handle
}

TEST_F(DvrSdk, DownloadCutThenResumedEqualsTheFile) {
    auto dvr = AddDvr("192.168.1.10", 9000);
    const std::string name = "/mnt/rec/ch01_20240115_0600.nvr";
    const auto content = dvr->RecordFile(name);
    ASSERT_TRUE(content);
    // An odd length, so the cut does not fall on an even block boundary.
    const std::size_t cut = 100001;
    dvr->CutFirstTransferAt(cut);
    const HI_HANDLE h = Open("192.168.1.10", 9000);
    ASSERT_NE(h, 0u);
    Collector file;
    ASSERT_EQ(HI_DVR_NET_SetFileDataCallBackVMS(h, &file, FileCallback), 0);
    ASSERT_EQ(HI_DVR_NET_VodDownloadClipVMS(h, name.c_str(), 0, 0, 0, 0), 0);
    ASSERT_TRUE(file.WaitFor([&] { return !file.events.empty() && file.events.back().first == -1; }));
    {
        std::lock_guard lock(file.mutex);
        EXPECT_EQ(file.bytes.size(), cut);
        // The pieces before the cut are delivered in full, then one last record carries -1 and the
        // code -3. The first record already tells the size of the whole file, not of the part that
        // arrives.
        EXPECT_EQ(file.events.back(), std::make_pair(-1, -3));
        EXPECT_EQ(file.events.front().second, int(content->size()));
        // Only the events are cleared. The old -1 would otherwise satisfy the next wait at once,
        // while the bytes must stay because the resumed part is appended to them.
        file.events.clear();
    }
    ASSERT_EQ(HI_DVR_NET_StopDownLoadVideoFile(h), 0);
    // The last argument is the offset to go on from: 100001 bytes are here, so the transfer
    // continues with the byte at index 100001.
    ASSERT_EQ(HI_DVR_NET_VodDownloadClipVMS(h, name.c_str(), 0, 0, 0, std::uint32_t(cut)), 0);
    ASSERT_TRUE(file.WaitFor([&] { return !file.events.empty() && file.events.back().first == -1; }));
    {
        std::lock_guard lock(file.mutex);
        EXPECT_EQ(file.bytes, *content);
    }
    EXPECT_NE(HI_DVR_NET_VodDownloadClipVMS(h, "/mnt/rec/none.nvr", 0, 0, 0, 0), 0);
    // The code given to the simulator must come back unchanged as the result of the call.
    dvr->RefuseDownloads(int(HI_ERR_OTHER_USER_CONFIGURING));
    EXPECT_EQ(HI_DVR_NET_VodDownloadClipVMS(h, name.c_str(), 0, 0, 0, 0), int(HI_ERR_OTHER_USER_CONFIGURING));
    HI_DVR_NET_Close_Device(h);
}

TEST_F(DvrSdk, QueriesOfTheFirstFamily) {
    sim::SimDvrOptions options;
    options.modelName = "HA4-X";
    auto dvr = AddDvr("10.1.2.3", 9000, options);
    const HI_HANDLE h = Open("10.1.2.3", 9000);
    ASSERT_NE(h, 0u);
    std::uint32_t mask = 0;
    HI_DATE7 date{14, 12, {0, 0, 0, 0, 0}};
    EXPECT_EQ(HI_DVR_NET_GetVideoFileCalendar(h, date, 0, &mask), 0);
    // One bit for each day: December has 31 days, so the lowest 31 bits are set.
    EXPECT_EQ(mask, 0x7FFFFFFFu);
    date.month = 13;
    EXPECT_NE(HI_DVR_NET_GetVideoFileCalendar(h, date, 0, &mask), 0);

    // The fields count as in struct tm, with months from 0 and years from 1900: 15, 0, 124 is 15
    // January 2024, from 00:00:00 to 23:59:59.
    HI_SEARCH_TIME start{0, 0, 0, 15, 0, 124, 0, 0, 0}, end{59, 59, 23, 15, 0, 124, 0, 0, 0};
    HI_SEARCH_RESULT result{};
    // Channels are chosen by a bit mask here, so bit 5 finds the files named ch05; the live calls
    // take a plain channel number.
    ASSERT_EQ(HI_DVR_NET_SearchAVFileList(h, 1u << 5, &start, &end, 0, 0, 3, &result), 0);
    ASSERT_EQ(result.count, 4);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(result.entries);
    // Entries are 148 bytes apart and the name starts 12 bytes into one, so the second entry's
    // name is at 160 and its start hour at 148 + 140 = 288.
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 148 + 12), "/mnt/rec/ch05_20240115_0600.nvr");
    EXPECT_EQ(raw[148 + 140], 6);  // start hour of the second entry

    HI_CONFIG_QUERY query{};
    ASSERT_EQ(HI_DVR_NET_GetAllConfigParaEx(h, &query), 0);
    ASSERT_EQ(query.size, 8408u);
    EXPECT_STREQ(reinterpret_cast<const char*>(query.data + 8200), "HA4-X");
    EXPECT_EQ(query.data[4], 0x00);
    EXPECT_EQ(query.data[9], 0x5E);
    std::uint8_t attributes[52] = {};
    ASSERT_EQ(HI_SRDK_SYS_GetSystemAttr(h, attributes), 0);
    EXPECT_EQ(attributes[10], 0x1A);

    std::uint8_t state[8] = {};
    const std::uint8_t set[8] = {1, 0, 4, 0, 8, 0, 0, 0};
    dvr->SetState(set);
    // Just one call fails; the next must deliver the eight bytes set above.
    dvr->FailGetState(1);
    EXPECT_NE(HI_DVR_NET_GetState(h, state), 0);
    ASSERT_EQ(HI_DVR_NET_GetState(h, state), 0);
    EXPECT_EQ(std::memcmp(state, set, 8), 0);

    HI_PTZ_ACTION action{32, 5, {0, 0, 0}};
    EXPECT_EQ(HI_DVR_NET_PZTAction(h, &action, 3, 0), 0);
    ASSERT_EQ(dvr->PtzCalls().size(), 1u);
    EXPECT_EQ(dvr->PtzCalls()[0].code, 32);
    HI_DVR_NET_Close_Device(h);
    const auto log = TakeCallLog();
    const std::string handle = std::to_string(h);
    // The log is read after the handle was closed; its number is needed here only as text.
    EXPECT_TRUE(LogHas(log, "HI_DVR_NET_GetVideoFileCalendar " + handle + " 14 12 0 0"));
    EXPECT_TRUE(LogHas(log, "HI_DVR_NET_PZTAction " + handle + " 32 5 0 0 0 3 0"));
}

TEST_F(DvrSdk, MediaDecodesLivePicturesAndVoice) {
    sim::SimDvrOptions options;
    options.keyInterval = 3;
    auto dvr = AddDvr("192.168.1.10", 9000, options);
    ASSERT_EQ(dvr->StartLive(0), 0);
    std::vector<std::uint8_t> stream, piece;
    // Four pieces are more than one key interval of 3, so the decoder is sure to get a picture it
    // can start from.
    for (int i = 0; i < 4; ++i) {
        dvr->ReadLive(0, piece);
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    const HI_DECODER decoder = HI_DVR_MEDIA_OpenDecoder(0x1000101, 0x2026203, 1, 0);
    ASSERT_NE(decoder, 0u);
    std::vector<unsigned char> image(HI_CAPTURE_BUFFER_SIZE);
    int width = 0, height = 0;
    EXPECT_NE(HI_DVR_MEDIA_CaptureVideoImage(decoder, 0, image.data(), &width, &height, 1), 0);  // nothing yet
    // The caller keeps the header; garbage in between is skipped.
    const std::vector<std::uint8_t> garbage(300, 0x31);
    ASSERT_EQ(HI_DVR_MEDIA_InputDataToDecoder(decoder, 0, garbage.data(), int(garbage.size())), 0);
    // Input starts behind the 512-byte header and comes in blocks of 1000 bytes that ignore piece
    // borders, so the decoder has to join the parts itself.
    for (std::size_t at = 512; at < stream.size(); at += 1000)
        ASSERT_EQ(HI_DVR_MEDIA_InputDataToDecoder(decoder, 0, stream.data() + at,
                                                  int(std::min<std::size_t>(1000, stream.size() - at))),
                  0);
    ASSERT_EQ(HI_DVR_MEDIA_CaptureVideoImage(decoder, 0, image.data(), &width, &height, 1), 0);
    EXPECT_EQ(width, 352);
    EXPECT_EQ(height, 288);
    // Bottom-up BGR: the first row in the buffer is the picture's last.
    const auto source = dvr->SourcePicture(0);
    // Row 287 is the last of 288, so this is the luma of the picture's bottom left pixel.
    const int y = source[std::size_t(287) * 352];
    // Blue, green and red together come to about three times the luma; the wide tolerance leaves
    // room for the colour part and for coding loss.
    EXPECT_NEAR(image[0] + image[1] + image[2], 3 * y, 3 * 80);
    EXPECT_EQ(HI_DVR_MEDIA_CloseDecoder(decoder), 0);

    HI_VOICE_STATE state{};
    ASSERT_EQ(HI_VOICE_DecReset(&state, 3), 0);
    EXPECT_NE(HI_VOICE_DecReset(&state, 2), 0);
    ASSERT_EQ(HI_VOICE_DecReset(&state, 3), 0);
    // Four header bytes, then four mu-law samples. The third byte counts samples in pairs: 2
    // stands for 4 samples.
    std::vector<std::uint8_t> frame = {0, 1, 2, 0, 0x00, 0x7F, 0xFF, 0x80};
    std::int16_t pcm[600];
    int samples = 0;
    ASSERT_EQ(HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), pcm, &samples), 0);
    ASSERT_EQ(samples, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pcm[i], common::MuLawToLinear(frame[4 + std::size_t(i)]));
    frame[2] = 200;  // claims 400 samples in an 8-byte frame
    EXPECT_NE(HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), pcm, &samples), 0);
}

TEST_F(DvrSdk, PureRedStaysRed) {
    auto dvr = AddDvr("192.168.1.10", 9000);
    // Converted by hand, red is 76 + 1.402 * 127 = 254 and blue is 76 - 1.772 * 43, about 0. With
    // the two chroma values swapped blue would be full instead, which the limits below catch.
    dvr->SetSolidColour(76, 85, 255);  // BT.601 full-range red
    ASSERT_EQ(dvr->StartLive(1), 0);
    std::vector<std::uint8_t> piece;
    dvr->ReadLive(1, piece);
    const HI_DECODER decoder = HI_DVR_MEDIA_OpenDecoder(0, 0, 1, 0);
    ASSERT_EQ(HI_DVR_MEDIA_InputDataToDecoder(decoder, 0, piece.data() + 512, int(piece.size() - 512)), 0);
    std::vector<unsigned char> image(HI_CAPTURE_BUFFER_SIZE);
    int width = 0, height = 0;
    ASSERT_EQ(HI_DVR_MEDIA_CaptureVideoImage(decoder, 1, image.data(), &width, &height, 1), 0);
    // Steps of 997 pixels shift the column from one sample to the next, so the samples spread over
    // the picture.
    for (std::size_t i = 0; i < std::size_t(width) * height; i += 997) {
        EXPECT_LE(image[3 * i], 3);         // blue
        EXPECT_LE(image[3 * i + 1], 3);     // green
        EXPECT_GE(image[3 * i + 2], 250);   // red
    }
    HI_DVR_MEDIA_CloseDecoder(decoder);
}

namespace {
// Keeps the newest picture and the number of losses. The mutex guards all of it, as both callbacks
// write while the test waits.
struct PictureSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> picture;
    int width = 0, height = 0, lost = 0;
};
void OnPicture(NetDvrPicture* picture, void* context) {
    auto* sink = static_cast<PictureSink*>(context);
    std::lock_guard lock(sink->mutex);
    sink->width = picture->width;
    sink->height = picture->height;
    // Width * height luma bytes and half as many for both chroma planes: 352 * 288 * 3 / 2 =
    // 152064. The copy lets the test look at the picture after the callback has returned.
    sink->picture.assign(picture->data, picture->data + std::size_t(picture->width) * picture->height * 3 / 2);
    sink->changed.notify_all();
}
void OnLost(void* context) {
    auto* sink = static_cast<PictureSink*>(context);
    std::lock_guard lock(sink->mutex);
    ++sink->lost;
    sink->changed.notify_all();
}
// The result is in network byte order, as inet_pton stores it.
std::uint32_t Address(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}
}  // namespace

TEST_F(DvrSdk, NetDvr2LoginSearchPagesPicturesAndLoss) {
    sim::SimDvrOptions options;
    options.family = DvrFamily::NetDvr2;
    options.liveIntervalMs = 1;
    auto dvr = AddDvr("192.168.2.20", 8670, options);
    // Thirty files on channel 3, starting at 15 January 2024, 00:00 UTC.
    dvr->AddNetDvrFiles(3, 1705276800, 30, 600);
    NETDVR_HANDLE h = 0;
    EXPECT_NE(NETDVR_createDVR(&h, Address("192.168.2.21"), 8670), 0);
    ASSERT_EQ(NETDVR_createDVR(&h, Address("192.168.2.20"), 8670), 0);
    std::uint8_t info[NETDVR_DEVICE_INFO_SIZE];
    EXPECT_NE(NETDVR_GetDeviceInfo(h, info), 0);  // not logged in
    NetDvrLogin login{};
    // The struct was zeroed, so the five letters copied are followed by a terminator.
    std::memcpy(login.user, "admin", 5);
    std::memcpy(login.password, "admin", 5);
    ASSERT_EQ(NETDVR_loginServer(h, &login), 0);
    ASSERT_EQ(NETDVR_GetDeviceInfo(h, info), 0);
    EXPECT_EQ(info[70], 8);
    std::uint8_t params[NETDVR_NETWORK_PARAMS_SIZE];
    ASSERT_EQ(NETDVR_getNetworkParams(h, params), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(params), "00:1A:2B:3C:4D:5E");

    // Bit 3 selects the channel, the two times span the whole day, and the last number limits a
    // result to 24 entries.
    NetDvrSearchQuery query{1 << 3, 16, 1705276800, 1705276800 + 86399, 1, 24};
    NetDvrSearchResult result{};
    ASSERT_EQ(NETDVR_recFilesSearch(h, &query, &result), 0);
    EXPECT_EQ(result.total, 30);
    EXPECT_EQ(result.count, 24);
    std::uint32_t lastStart = 0;
    int listed = 0;
    // The entries are walked as a list to compare their real number with count; lastStart ends up
    // with the start time of the last one.
    for (auto* e = result.first; e; e = e->next, ++listed) lastStart = e->startTime;
    EXPECT_EQ(listed, 24);
    NETDVR_recFilesSearchClean(&result);
    // Entries come newest first, so ending one second before the oldest one listed leaves 30 - 24
    // = 6 files for the second page. lastStart was copied out, as the list is already released.
    query.endTime = lastStart - 1;
    ASSERT_EQ(NETDVR_recFilesSearch(h, &query, &result), 0);
    EXPECT_EQ(result.total, 6);
    EXPECT_EQ(result.count, 6);
    NETDVR_recFilesSearchClean(&result);

    PictureSink sink;
    ASSERT_EQ(NETDVR_openVideoReciever(h, 2, nullptr, 2), 0);
    ASSERT_EQ(NETDVR_createVideoDecoder(h, 2, OnPicture, &sink), 0);
    EXPECT_NE(NETDVR_setDecoderFMT(h, 2, 5), 0);
    ASSERT_EQ(NETDVR_setDecoderFMT(h, 2, 6), 0);
    ASSERT_EQ(NETDVR_regCBMsgConnLost(h, OnLost, &sink), 0);
    // Sending starts last, when receiver, decoder, format and loss callback are in place, so
    // neither a picture nor a loss can go unnoticed.
    ASSERT_EQ(NETDVR_startVideoSend(h, 2), 0);
    {
        std::unique_lock lock(sink.mutex);
        ASSERT_TRUE(sink.changed.wait_for(lock, kHang, [&] { return !sink.picture.empty(); }));
        // Format 6: luma, then Cr, then Cb.
        const auto source = dvr->SourcePicture(2);
        const std::size_t luma = 352 * 288, chroma = luma / 4;
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + luma, sink.picture.begin()));
        // The source holds Cb before Cr. Its last quarter-size plane, from 126720 on, must
        // therefore appear right behind the luma at 101376.
        EXPECT_TRUE(std::equal(source.begin() + luma + chroma, source.end(), sink.picture.begin() + luma));
    }
    dvr->LoseStream(2);
    {
        std::unique_lock lock(sink.mutex);
        ASSERT_TRUE(sink.changed.wait_for(lock, kHang, [&] { return sink.lost == 1; }));
    }
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("netdvr_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(NETDVR_snapshot(h, 2, folder.c_str(), "shot.jpg"), 0);
    std::ifstream jpeg(folder / "shot.jpg", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(jpeg)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4u);
    // FF D8 are the two bytes every JPEG file starts with.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // A file name that leads out of the given folder must be refused.
    EXPECT_NE(NETDVR_snapshot(h, 2, folder.c_str(), "../escape.jpg"), 0);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(NETDVR_destroyDVR(h), 0);
    // The handle is gone after the first call, so destroying it again has to report an error.
    EXPECT_NE(NETDVR_destroyDVR(h), 0);
}
