// The record download client against the simulated record server: .av and
// AVI targets, numbered parts, the stream's faults, stop and time-outs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "client/backup/RecordDownloadClient.h"
#include "common/AviReader.h"
#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"

namespace {

using client::CRecordDownloadClient;
using Result = CRecordDownloadClient::Result;
using media_test::ReadBytes;
using media_test::ScratchFolder;

// The value is written as a single byte into the expected request of the range test, so it has to
// fit 0 to 255; a larger constant would not compile in that braced list. It also has to differ
// from 99, which the time-out test uses as a camera without a stream.
constexpr std::int32_t kCamera = 7;
constexpr std::uint32_t kStart = 1700000000;

// Start runs on a second thread in the stop tests, so the callbacks arrive there while the test
// thread waits or reads. The mutex guards both the counter and the list for that reason.
class Observer : public client::IDownloadObserver {
  public:
    void OnPieceTime(std::int32_t) override {
        std::lock_guard lock(mutex_);
        ++pieces_;
        changed_.notify_all();
    }
    void OnPart(const std::string& path, std::uint64_t bytes) override {
        std::lock_guard lock(mutex_);
        parts_.emplace_back(path, bytes);
    }
    // Counts the pieces since the observer was made, not since the call, so pieces that came
    // earlier satisfy it at once. The predicate also covers spurious wake-ups, and after 30 s the
    // result is false, so a stuck stream fails the test instead of hanging it.
    bool WaitForPieces(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pieces_ >= count; });
    }
    // Hands out a copy taken under the lock, so a caller can walk the list while a download may
    // still add to it.
    std::vector<std::pair<std::string, std::uint64_t>> Parts() {
        std::lock_guard lock(mutex_);
        return parts_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pieces_ = 0;
    std::vector<std::pair<std::string, std::uint64_t>> parts_;
};

// Each element is one piece as the server sends it: a 16-byte header and its payload. At 10
// pictures per second, 2.0 seconds make 20 pictures, and configuration records come as pieces of
// their own, so the number of pieces is not the number of pictures.
std::vector<std::vector<std::uint8_t>> Forge(std::uint32_t resolution, double seconds, std::uint32_t start) {
    sim::ForgeOptions options;
    options.fps = 10;
    options.keyInterval = 10;
    options.resolutionIndex = resolution;
    options.startTime = start;
    sim::CStreamForge forge(options);
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& piece : forge.Forge(seconds)) out.push_back(piece.Bytes());
    return out;
}

std::vector<std::uint8_t> Join(const std::vector<std::vector<std::uint8_t>>& pieces, std::size_t from = 0,
                               std::size_t to = SIZE_MAX) {
    std::vector<std::uint8_t> out;
    // The range is half open and its end is clamped to the list: Join(pieces, 0, 5) takes pieces 0
    // to 4, and the default end takes all that follow the first index. A first index at or past
    // the end gives an empty result.
    for (std::size_t i = from; i < std::min(to, pieces.size()); ++i)
        out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    return out;
}

class RecordDownload : public testing::Test {
  protected:
    void SetUp() override {
        sim::SimRecordTables tables;
        common::UserRow user;
        user.ID = 1;
        user.USER_UserName = "op";
        user.USER_PassWord = "pw";
        tables.users.push_back(user);
        server_.SetTables(tables);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start. The account has to be in the tables before this point because
        // the clients log in with it.
        ASSERT_TRUE(server_.Start());
    }
    std::string ServerText() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    // Kind 0 writes an .av target and kind 1 an AVI. The client gets only a plain pointer to the
    // observer, which holds because a client local to a test body is destroyed before the
    // fixture's members are.
    std::unique_ptr<CRecordDownloadClient> MakeClient(int targetKind) {
        auto client = std::make_unique<CRecordDownloadClient>(ServerText());
        client->SetAccount("op", "pw");
        client->SetTargetKind(targetKind);
        client->SetObserver(&observer_);
        return client;
    }

    // The order of these members matters: the server is constructed from the folder's path, so the
    // folder comes first. Destruction runs the other way, so the server is gone before the folder
    // it reads from.
    ScratchFolder dir_{"download"};
    sim::CSimRecordServer server_{dir_.Path().string()};
    Observer observer_;
};

TEST(RecordDownloadText, HostAndPortSplitAtTheLastColon) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // Text without a colon gets port 10001. A port that is empty, above 65535 or followed by other
    // characters becomes 0, but the host is still split off: "srv:12x" gives "srv" and 0, not 12.
    for (const Case c : {Case{"srv:10001", "srv", 10001}, Case{"127.0.0.1:2000", "127.0.0.1", 2000},
                         Case{"recorder.example", "recorder.example", 10001}, Case{"srv:70000", "srv", 0},
                         Case{"srv:", "srv", 0}, Case{"srv:12x", "srv", 0}}) {
        CRecordDownloadClient client(c.text);
        EXPECT_EQ(client.ServerHost(), c.host) << c.text;
        EXPECT_EQ(client.ServerPort(), c.port) << c.text;
    }
}

TEST_F(RecordDownload, AvTargetHoldsThePiecesOfTheRangeAcrossTwoFiles) {
    // Two record files of 2 s each; the range takes the second half of the
    // first and the first half of the second.
    const auto first = Forge(8, 2.0, kStart);
    const auto second = Forge(8, 2.0, kStart + 2);
    media_test::WriteBytes(dir_.File("a.av"), Join(first));
    media_test::WriteBytes(dir_.File("b.av"), Join(second));
    // The names are relative to the folder given to the server's constructor, which is where the
    // two files were just written.
    server_.SetRecordStreamFiles(kCamera, {"a.av", "b.av"});
    auto client = MakeClient(0);
    const std::string target = dir_.File("out/x.av");
    std::filesystem::create_directories(dir_.File("out"));
    // Both ends of the range are inclusive. The files cover the seconds +0, +1 and +2, +3 after
    // kStart, so the range +1 to +2 keeps one second from each file.
    ASSERT_EQ(client->Start(kStart + 1, kStart + 2, kCamera, target), Result::Done);

    std::vector<std::uint8_t> expected;
    for (const auto* file : {&first, &second})
        for (const auto& piece : *file) {
            // The first 16 bytes of a piece are its header with the time in seconds; the record
            // itself begins at offset 16, which is why the configuration check skips them.
            const auto header = common::StreamFrameHeader::Decode(piece.data());
            const bool config = common::IsConfigRecord(piece.data() + 16, piece.size() - 16);
            // The sim sends configuration records at any time; the saver
            // drops what is earlier than the start, the opening piece
            // excepted.
            const bool opening = config && expected.empty();
            // The expected bytes are built by the same rule the download has to follow. The first
            // configuration piece of a.av carries time +0 and is kept only because nothing has
            // been written yet; a later configuration piece has to lie within the range like a
            // picture.
            if (opening || (header.time >= kStart + 1 && header.time <= kStart + 2))
                expected.insert(expected.end(), piece.begin(), piece.end());
        }
    EXPECT_EQ(ReadBytes(target), expected);
    // One part is reported although two record files were read: the change from one file to the
    // next does not begin a new part by itself.
    ASSERT_EQ(observer_.Parts().size(), 1u);
    EXPECT_EQ(observer_.Parts()[0].first, target);
    EXPECT_EQ(observer_.Parts()[0].second, expected.size());
    // The request as the server saw it: login first, then 81 with the range.
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.command, 32);
    // The request is an 8-byte head with the command in its first byte, then the camera number as
    // four bytes with the lowest first. Of the 20 bytes these 12 are compared; the last 8 are only
    // counted.
    const std::vector<std::uint8_t> wire = {81, 1, 0, 0, 0, 0, 0, 0, kCamera, 0, 0, 0};
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), requests[1].bytes.begin()));
    EXPECT_EQ(requests[1].bytes.size(), 20u);
}

TEST_F(RecordDownload, JpegPicturesGoToAMotionJpegAvi) {
    sim::ForgeOptions options;
    options.video = sim::ForgeOptions::Video::Jpeg;
    options.fps = 5;
    options.resolutionIndex = 9;
    options.startTime = kStart;
    sim::CStreamForge forge(options);
    std::vector<std::vector<std::uint8_t>> pieces;
    for (const auto& piece : forge.Forge(2.0)) pieces.push_back(piece.Bytes());
    server_.SetRecordStreamPieces(kCamera, pieces);
    auto client = MakeClient(1);
    ASSERT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("j.avi")), Result::Done);
    // An outside program reads the result, so an error shared by the project's own AVI writer and
    // reader would still show. ffprobe has to be on the path. At 5 pictures per second, 2.0
    // seconds give the 10 packets expected below.
    const auto probe = media_test::RunCommand("ffprobe -v error -count_packets -show_entries "
                                              "stream=codec_name,width,nb_read_packets -of default=nw=1 " +
                                              dir_.File("j.avi"));
    EXPECT_NE(probe.output.find("codec_name=mjpeg"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=" + std::to_string(forge.Width())), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_packets=10"), std::string::npos) << probe.output;
}

TEST_F(RecordDownload, NoFileInRangeGivesAnEmptyAvAndNoAvi) {
    media_test::WriteBytes(dir_.File("a.av"), Join(Forge(8, 1.0, kStart)));
    server_.SetRecordStreamFiles(kCamera, {"a.av"});
    auto av = MakeClient(0);
    // The only file covers the second after kStart, so a range from +100 matches nothing. That
    // counts as a finished download, not as an error, and for kind 0 the target is still created.
    EXPECT_EQ(av->Start(kStart + 100, kStart + 200, kCamera, dir_.File("e.av")), Result::Done);
    ASSERT_TRUE(std::filesystem::exists(dir_.File("e.av")));
    EXPECT_EQ(std::filesystem::file_size(dir_.File("e.av")), 0u);
    auto avi = MakeClient(1);
    EXPECT_EQ(avi->Start(kStart + 100, kStart + 200, kCamera, dir_.File("e.avi")), Result::Done);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("e.avi")));
}

TEST_F(RecordDownload, ResolutionChangeAndSizeMakeNumberedParts) {
    // One second at 320x240, one at 352x288: part 1 begins at the change.
    auto pieces = Forge(8, 1.0, kStart);
    // Taken before the insert below, when the size is still the index of the first piece with the
    // new resolution. The checks on the two .av parts split the list at this index.
    const std::size_t change = pieces.size();
    const auto bigger = Forge(3, 1.0, kStart + 1);
    pieces.insert(pieces.end(), bigger.begin(), bigger.end());
    server_.SetRecordStreamPieces(kCamera, pieces);

    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "av" : "avi");
        const std::string ext = kind == 0 ? ".av" : ".avi";
        auto client = MakeClient(kind);
        ASSERT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("r" + ext)), Result::Done);
        // The first part keeps the target's name and the next one gets -1 before the extension:
        // r.av, then r-1.av. One change of resolution has to make exactly one extra part.
        ASSERT_TRUE(std::filesystem::exists(dir_.File("r-1" + ext)));
        EXPECT_FALSE(std::filesystem::exists(dir_.File("r-2" + ext)));
        if (kind == 0) {
            // The .av parts are plain runs of pieces, so they can be compared byte by byte: the
            // piece at the change is the first of part 1 and is not repeated at the end of part 0.
            EXPECT_EQ(ReadBytes(dir_.File("r.av")), Join(pieces, 0, change));
            EXPECT_EQ(ReadBytes(dir_.File("r-1.av")), Join(pieces, change));
        } else {
            common::CAviReader a, b;
            ASSERT_TRUE(a.Open(dir_.File("r.avi")));
            ASSERT_TRUE(b.Open(dir_.File("r-1.avi")));
            EXPECT_EQ(a.Video()->width, 320);
            EXPECT_EQ(b.Video()->width, 352);
            // One second at 10 pictures per second on each side of the change gives 10 and 10, so
            // no picture is lost or counted twice where the parts meet.
            EXPECT_EQ(a.VideoFrameCount(), 10u);
            EXPECT_EQ(b.VideoFrameCount(), 10u);
        }
    }

    // A small split size: every .av part passes it by at most one piece;
    // each AVI part opens with the kept opening piece and holds the pictures
    // from its first I picture (a part without one makes no file).
    const auto stream = Forge(8, 3.0, kStart);
    server_.SetRecordStreamPieces(kCamera, stream);
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "av split" : "avi split");
        const std::string target = dir_.File(kind == 0 ? "s.av" : "s.avi");
        // The fixture's observer still holds the parts of the downloads above, so each run here
        // gets an empty one. It replaces the observer set by MakeClient and is declared before the
        // client so that it outlives it.
        Observer parts;
        auto client = MakeClient(kind);
        client->SetObserver(&parts);
        client->SetSplitBytes(6000);
        ASSERT_EQ(client->Start(kStart, kStart + 10, kCamera, target), Result::Done);
        const auto made = parts.Parts();
        ASSERT_GE(made.size(), 2u);
        std::vector<std::uint8_t> joined;
        for (std::size_t p = 0; p < made.size(); ++p) {
            if (kind == 0) {
                EXPECT_EQ(made[p].first, client::CRecordStreamSaver::PartPath(target, static_cast<int>(p)));
                // The last part ends where the stream ends and can have any size, so the limits
                // hold only for the parts before it. Such a part is closed once it has passed 6000
                // bytes, and the piece that took it past adds at most its 16-byte header and the
                // largest payload.
                if (p + 1 < made.size()) {
                    EXPECT_GT(made[p].second, 6000u);
                    EXPECT_LE(made[p].second, 6000u + 16 + common::kMaxCameraPiece);
                }
                const auto bytes = ReadBytes(made[p].first);
                joined.insert(joined.end(), bytes.begin(), bytes.end());
            } else {
                common::CAviReader reader;
                ASSERT_TRUE(reader.Open(made[p].first)) << made[p].first;
                ASSERT_GT(reader.VideoFrameCount(), 0u);
                // A part has to be playable by itself, and a picture that depends on an earlier
                // one could not be decoded at the start of a file.
                EXPECT_TRUE(reader.VideoChunks().front().keyFrame);
            }
        }
        if (kind == 0) {
            EXPECT_EQ(joined, Join(stream));  // nothing lost between parts
        }
    }
}

TEST_F(RecordDownload, BrokenStreamsEndTheDownloadAndKeepWhatCame) {
    const auto pieces = Forge(8, 1.0, kStart);
    server_.SetRecordStreamPieces(kCamera, pieces);
    struct Case {
        const char* name;
        sim::CSimRecordServer::StreamFault fault;
    };
    for (const Case c : {Case{"oversized", sim::CSimRecordServer::StreamFault::Oversized},
                         Case{"bad magic", sim::CSimRecordServer::StreamFault::BadMagic},
                         Case{"drop", sim::CSimRecordServer::StreamFault::Drop}}) {
        SCOPED_TRACE(c.name);
        // A scripted fault serves one stream only, so it is set again for each case. The server
        // sends five sound pieces before it, which are the pieces 0 to 4 compared below.
        server_.ScriptStreamFault(c.fault, 5);
        auto client = MakeClient(0);
        EXPECT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("f.av")), Result::StreamBroken);
        // The three cases write to the same target, so this also shows that a new download
        // replaces the old contents instead of adding to them.
        EXPECT_EQ(ReadBytes(dir_.File("f.av")), Join(pieces, 0, 5));
    }
}

TEST_F(RecordDownload, UnknownCameraTimesOutAndAStopWakesIt) {
    auto client = MakeClient(0);
    client->SetIdleTimeout(std::chrono::milliseconds(300));
    // The server has no stream for camera 99 and sends nothing, so only the idle time-out can end
    // this call. It is reported in the same way as a damaged stream.
    EXPECT_EQ(client->Start(kStart, kStart + 10, 99, dir_.File("u.av")), Result::StreamBroken);

    // With the long time-out a stop from another thread ends the wait.
    auto waiting = MakeClient(0);
    // The future of std::async waits for its task when it is destroyed. It is declared after the
    // client, so it goes first and Start has returned before the client is freed, even if the
    // assertion below leaves the test early.
    auto result = std::async(std::launch::async, [&] { return waiting->Start(kStart, kStart + 10, 99, dir_.File("u.av")); });
    // The server's count runs over the whole test: two requests came from the client that timed
    // out and two come from this one. Waiting for the fourth makes sure that the stop meets a
    // client already waiting for its stream.
    ASSERT_TRUE(server_.WaitForRequests(4, 10000));  // both logins and both stream requests
    waiting->Stop();
    EXPECT_EQ(result.get(), Result::Stopped);
    EXPECT_FALSE(waiting->Running());
}

TEST_F(RecordDownload, StopRequestEndsTheStreamNormally) {
    server_.SetRecordStreamPieces(kCamera, Forge(8, 1.0, kStart));
    // The server sends four pieces and then holds the stream open until a stop arrives, so the
    // download cannot finish before RequestStop is called.
    server_.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, 4);
    auto client = MakeClient(0);
    auto result = std::async(std::launch::async, [&] { return client->Start(kStart, kStart + 10, kCamera, dir_.File("h.av")); });
    ASSERT_TRUE(observer_.WaitForPieces(4));
    EXPECT_TRUE(client->RequestStop());
    // Waits for Start to return before the server's list is read, so the stop has been handled by
    // then and is the last request.
    EXPECT_EQ(result.get(), Result::Stopped);
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // A stop is the bare 8-byte head with command 82 and no body.
    const std::vector<std::uint8_t> stop = {82, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(requests.back().bytes, stop);
    // One stream was sent and it ended after four pieces, so nothing followed the stop.
    EXPECT_EQ(server_.StreamsSent(), std::vector<int>{4});
}

// The dialog arms the client before its worker calls Start: a stop asked
// in between goes out right after the stream request. Without Arm a stop
// asked between downloads does not carry over to the next one.
TEST_F(RecordDownload, AStopAskedAfterArmButBeforeStartHolds) {
    server_.SetRecordStreamPieces(kCamera, Forge(8, 1.0, kStart));
    // The first stream ends only on a stop.
    server_.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, 4);
    auto client = MakeClient(0);
    client->Arm();
    EXPECT_FALSE(client->RequestStop());  // nothing to send it on yet
    // Start sends the stop kept since Arm right behind its stream request. The held stream can end
    // in no other way, so without the kept stop this call would not return Stopped.
    EXPECT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("armed.av")), Result::Stopped);
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].request.command, 81);
    EXPECT_EQ(requests.back().request.command, 82);

    EXPECT_FALSE(client->RequestStop());  // between downloads, not armed
    // The fault was used up by the first stream, so this one runs to its end. Done, with 81 as the
    // last command, shows that the request refused above was dropped and not kept.
    EXPECT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("next.av")), Result::Done);
    EXPECT_EQ(server_.Requests().back().request.command, 81);
}

TEST_F(RecordDownload, RefusedLoginAndNoServer) {
    auto client = MakeClient(0);
    client->SetAccount("op", "wrong");
    // The server is reachable here and only the password is wrong, which has to be told apart from
    // the missing server below.
    EXPECT_EQ(client->Start(kStart, kStart + 10, kCamera, dir_.File("l.av")), Result::LoginFailed);
    server_.Stop();
    auto gone = MakeClient(0);
    EXPECT_EQ(gone->Start(kStart, kStart + 10, kCamera, dir_.File("l.av")), Result::ConnectFailed);
}

}  // namespace
