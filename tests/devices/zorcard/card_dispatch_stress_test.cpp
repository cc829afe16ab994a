// Random and mutated records through the splitter and the record dispatcher
// of every session kind that owns a connection, under the sanitizers.
#include "ZorcardTestKit.h"

#include "common/CardRecord.h"
#include "devices/zorcard/CardSession.h"
#include "player/AudioOutput.h"
#include "sim/Mpeg4Encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace zorcard_test;

namespace {

// Returns one record with its terminator, built in two stages: a plausible or raw body first, then
// random damage. About a quarter of the payloads are the real encoded picture; the others are 0 to
// 599 random bytes.
std::string RandomRecord(std::mt19937& random, const std::vector<std::uint8_t>& picture) {
    // Counts from -2, so number(40) gives -2 to 37 and number(3) gives -2 to 0: fields fall below
    // zero and past channel 31 as well as inside.
    const auto number = [&](int range) { return std::to_string(static_cast<int>(random() % range) - 2); };
    std::string payload;
    if (random() % 4 == 0) {
        payload.assign(picture.begin(), picture.end());
    } else {
        payload.resize(random() % 600);
        for (auto& c : payload) c = static_cast<char>(random());
    }
    std::string record;
    switch (random() % 10) {
    case 0: record = "201^" + number(40) + "^" + number(3) + "^" + number(3) + "^" + number(3); break;
    case 1: record = "206^" + number(40) + "^" + payload; break;
    case 2: record = "211^" + number(40) + "^" + payload; break;
    case 3: record = "209^" + number(40) + "^" + number(8) + "\t" + number(9) + "^" + payload; break;
    case 4: record = "210^" + number(40) + "^" + number(8) + "\t" + number(9) + "^" + payload; break;
    case 5: record = "235^0^" + number(8); break;
    case 6: record = "237^0^" + number(8); break;
    case 7: {
        std::string map(2880, '0');
        for (auto& c : map) c = random() % 5 == 0 ? '1' : '0';
        // A third of the maps get a length of 0 to 2899; growth beyond 2880 is filled with NUL
        // characters.
        if (random() % 3 == 0) map.resize(random() % 2900);
        record = "208^" + number(40) + "^2024-05-01^" + map;
        break;
    }
    case 8: record = "202^1"; break;
    default: record = payload; break;
    }
    // Mutations: flipped bytes, a cut, a stray terminator piece.
    if (random() % 3 == 0 && !record.empty()) record[random() % record.size()] = static_cast<char>(random());
    // The + 1 allows an uncut record and avoids a division by zero when the record is empty.
    if (random() % 5 == 0) record.resize(random() % (record.size() + 1));
    if (random() % 7 == 0) record += "$$bound";
    // A terminator inside the body would make two records of one, so such a body is replaced and
    // each call stays one record.
    if (record.find(common::kCardTerminator) != std::string::npos) record = "999";
    return record + std::string(common::kCardTerminator);
}

}  // namespace

// Logs each kind of session in to the simulated server, then hands the random bytes straight to
// its receive handler on the test thread. No record is checked on its own: the test is that the
// feed runs to its end, with the totals compared afterwards.
TEST(CardDispatchStress, MillionRecordsThroughEverySessionKind) {
    zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    sim::CSimCardServer server;
    ASSERT_TRUE(server.Start());
    Parent parent;
    sim::CMpeg4Encoder encoder(64, 48, 25);
    std::vector<std::uint8_t> picture;
    ASSERT_TRUE(encoder.Encode(sim::SyntheticPicture(64, 48, 0).data(), true, picture));

    const char* sources[] = {"vdata1.v", "ldata1 1714550400 1714554000.v", "cdata0.v", "pdata0 0.v"};
    // The fixed seed gives the same random sequence on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    // 10^6 records in all by hand (ZORCARD_STRESS_RECORDS=1000000); ctest
    // runs a tenth of that to stay quick.
    const char* wanted = std::getenv("ZORCARD_STRESS_RECORDS");
    const size_t total = wanted ? std::strtoul(wanted, nullptr, 10) : 100000;
    // The division drops the remainder: a total of 10 feeds 2 per kind, 8 in all, which is why the
    // final count is compared with perKind * 4.
    const int perKind = static_cast<int>(total / 4);
    size_t records = 0;
    for (const char* path : sources) {
        auto window = MakeWindow(parent, Source(server, path));
        ASSERT_EQ(window->Play(), 1) << path;
        zorcard::CCardSession* session = window->Player()->Session();
        ASSERT_TRUE(PumpUntil([&] {
            return !session->Connections().empty() && session->Connections()[0]->socket &&
                   session->Connections()[0]->loggedIn;
        }));
        // The bytes are handed over under the id of the real connection, as if that socket had
        // read them.
        const std::uint64_t socket = session->Connections()[0]->socket->SocketId();
        std::string chunk;
        for (int i = 0; i < perKind; ++i) {
            chunk += RandomRecord(random, picture);
            // Flush past 64 KiB, and at the last record so that no tail is left unfed.
            if (chunk.size() > 64 * 1024 || i + 1 == perKind) {
                // Cut the stream at a random point so records straddle reads.
                const size_t cut = random() % chunk.size();
                session->OnSockClient_Receive(socket, chunk.substr(0, cut));
                session->OnSockClient_Receive(socket, chunk.substr(cut));
                chunk.clear();
                QApplication::processEvents();
            }
            ++records;
        }
        window.reset();
    }
    std::printf("%zu records, %llu dropped\n", records, static_cast<unsigned long long>(zorcard::CardDrops().Total()));
    EXPECT_EQ(records, static_cast<size_t>(perKind) * 4);
    EXPECT_GT(zorcard::CardDrops().Total(), 0u);
    server.Stop();
}

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is built, so the default must be set before; a value
    // already in the environment wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
