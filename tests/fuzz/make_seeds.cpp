// Writes the seed corpus of the fuzz targets: valid inputs made by our own
// writers, encoders and simulated devices. Run by hand when a format changes:
//   fuzz_make_seeds tests/fuzz/corpus
// Each target's folder gets files named seed-*; found inputs are kept beside
// them under other names and are not touched.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/AviWriter.h"
#include "common/AvRecordFile.h"
#include "common/LoginRecord.h"
#include "common/PasswordProtector.h"
#include "common/RemoteProtocol.h"
#include "common/StreamFrame.h"
#include "platform/IniFile.h"
#include "platform/Socket.h"
#include "server/ServerSettings.h"
#include "server/device/CameraWebProbe.h"
#include "server/device/CardServerClient.h"
#include "server/device/ConsoleClient.h"
#include "server/device/StarDotClient.h"
#include "sim/G726Encoder.h"
#include "sim/JpegEncoder.h"
#include "sim/Mpeg4Encoder.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimCardServer.h"
#include "sim/SimStarDot.h"
#include "sim/StreamForge.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Set once in main before the first seed is made. The Seed functions build their paths from it.
std::filesystem::path g_out;
// Raised once per written seed and printed by main. It needs no lock, because the proxy thread in
// RecordReplies never calls Seed.
int g_written = 0;

// Creates the target's folder when it is missing and opens the file for truncation, so a second
// run replaces a seed of the same name. A seed whose name is no longer used here stays on disk
// until someone deletes it.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto folder = g_out / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("seed-" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++g_written;
}
// Copies by the string's length and not up to a null, so text with embedded nulls arrives whole.
// String literals passed to Seed end up here too.
void Seed(const std::string& target, const std::string& name, const std::string& text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}
// Reads in binary so that no byte is translated. A file that can't be opened gives an empty
// result, not an error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Records what a simulated device sends: a loopback proxy between the client
// and the device, one connection after another; returns the device's bytes of
// each connection.
std::vector<std::string> RecordReplies(int devicePort, const std::function<void(int proxyPort)>& client) {
    // Port 0 lets the system pick a free port, and getsockname below finds out which one it was.
    // This way the proxy can't collide with a port already in use.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 8);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
    const int proxyPort = ntohs(address.sin_port);
    // Filled by the proxy thread and read by this one only after the join, so it needs no lock.
    std::vector<std::string> replies;
    std::thread proxy([&] {
        for (;;) {
            platform::Socket in = listener.Accept();
            // Accept gives an invalid socket once the listener is aborted below. That is the
            // normal way out of this thread.
            if (!in.Valid()) return;
            platform::Socket out = platform::Socket::Tcp();
            sockaddr_in device{};
            device.sin_family = AF_INET;
            device.sin_port = htons(static_cast<std::uint16_t>(devicePort));
            device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(out.Fd(), reinterpret_cast<sockaddr*>(&device), sizeof device) != 0) return;
            std::string reply;
            // The two directions end separately. A client that has finished sending can still
            // receive the rest of the device's answer, and the loop runs until both sides are
            // closed.
            bool inOpen = true, outOpen = true;
            while (inOpen || outOpen) {
                // A closed direction asks for no events, but poll can still report a hang-up or an
                // error on it. That is why the reads below test the open flags as well.
                pollfd fds[2] = {{in.Fd(), static_cast<short>(inOpen ? POLLIN : 0), 0},
                                 {out.Fd(), static_cast<short>(outOpen ? POLLIN : 0), 0}};
                // Three seconds of silence on both sides, or a poll error, ends the connection.
                // What the device has sent so far is still kept as its reply.
                if (::poll(fds, 2, 3000) <= 0) break;
                char buffer[4096];
                // Hang-up and error must lead to recv as well: it then returns 0 or less and
                // closes the direction. If they were ignored, poll would return at once again and
                // again and the loop would spin.
                if (inOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(in.Fd(), buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        // The end of the client's data is passed on as a half-close, so the device
                        // sees it while its own answers can still come back.
                        inOpen = false;
                        ::shutdown(out.Fd(), SHUT_WR);
                    } else {
                        ::send(out.Fd(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                    }
                }
                // Only this direction is recorded; what the client sends is forwarded above
                // without being kept.
                if (outOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(out.Fd(), buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        outOpen = false;
                        ::shutdown(in.Fd(), SHUT_WR);
                    } else {
                        reply.append(buffer, static_cast<size_t>(n));
                        ::send(in.Fd(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                    }
                }
            }
            // Added even when the device sent nothing, so an entry may be empty.
            replies.push_back(reply);
        }
    });
    // The client runs to its end on this thread before the listener is aborted; aborting earlier
    // would cut off connections it has yet to make. The join must come before the return, because
    // the thread uses the local variables by reference.
    client(proxyPort);
    listener.Abort();
    proxy.join();
    return replies;
}

// A short camera stream of small pictures: configuration record, three
// pictures cut into pieces, an audio piece after each.
Bytes SmallStream(const sim::ForgeOptions& options, bool jpeg) {
    constexpr int w = 64, h = 48;
    sim::CStreamForge forge(options);  // for the configuration header of these options
    std::vector<Bytes> coded(3);
    sim::CMpeg4Encoder encoder(w, h, options.fps);
    // The pictures must be encoded in order with one encoder, since the MPEG-4 pictures after the
    // first are coded from earlier ones. The JPEG pictures each stand alone.
    for (int i = 0; i < 3; ++i) {
        const auto picture = sim::SyntheticPicture(w, h, i);
        if (jpeg) coded[static_cast<size_t>(i)] = sim::EncodeJpeg(picture.data(), w, h, 30);
        else encoder.Encode(picture.data(), i == 0, coded[static_cast<size_t>(i)]);
    }
    std::vector<sim::ForgedPiece> pieces;
    const std::uint32_t time = options.startTime;
    common::StreamFrameHeader base = forge.ConfigHeader(0, time);
    // The start and last marks belong to single pieces, so they are taken out of the shared flags.
    // CutFrame gets the flags without them, and the sound piece puts both back.
    const std::uint32_t baseFlags = base.flags & ~(common::frame_flags::kFrameStart | common::frame_flags::kLastPiece);
    for (int i = 0; i < 3; ++i) {
        const Bytes& c = coded[static_cast<size_t>(i)];
        std::size_t pictureStart = 0;
        // A separate configuration record is made only for MPEG-4 without combinedConfig. With
        // combinedConfig the layer headers stay in front of the first picture, and a JPEG stream
        // has none, so pictureStart stays 0.
        if (!jpeg && i == 0 && !options.combinedConfig) {
            // Finds the first picture start code, 00 00 01 B6. Writing the bound as k + 3 < size
            // keeps it right for input shorter than four bytes, where size - 3 would wrap around.
            for (std::size_t k = 0; k + 3 < c.size(); ++k)
                if (c[k] == 0 && c[k + 1] == 0 && c[k + 2] == 1 && c[k + 3] == 0xB6) {
                    pictureStart = k;
                    break;
                }
            // Finds the start code 00 00 01 00, where the configuration is to begin. With that
            // code at 14 and the picture code at 50, the record holds the 36 bytes from 14 to 49;
            // the first 14 bytes go into neither the record nor the picture.
            std::size_t vo = 0;
            for (std::size_t k = 0; k + 3 < pictureStart; ++k)
                if (c[k] == 0 && c[k + 1] == 0 && c[k + 2] == 1 && c[k + 3] == 0) {
                    vo = k;
                    break;
                }
            sim::ForgedPiece config;
            config.payload.assign(c.begin() + static_cast<std::ptrdiff_t>(vo),
                                  c.begin() + static_cast<std::ptrdiff_t>(pictureStart));
            // The header carries the payload's length, so the payload has to be filled first.
            config.header = forge.ConfigHeader(static_cast<std::uint32_t>(config.payload.size()), time);
            pieces.push_back(config);
        }
        // The first picture alone is marked as a key picture, for JPEG too. Its cut begins behind
        // the bytes already sent as configuration.
        auto cut = sim::CStreamForge::CutFrame(c.data() + pictureStart, c.size() - pictureStart, i == 0, baseFlags,
                                               time, options.maxPiece);
        pieces.insert(pieces.end(), cut.begin(), cut.end());
        sim::ForgedPiece sound;
        sound.header.SetKind(1);
        // The sound fits in one piece, which is therefore both the start and the last of its
        // frame.
        sound.header.flags = baseFlags | common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
        sound.header.time = time;
        // The fill byte differs per picture (0x55, 0x56, 0x57), so the sound pieces can be told
        // apart. It is filler and stays the same whatever audio coding the options name.
        sound.payload.assign(40, static_cast<std::uint8_t>(0x55 + i));
        sound.header.SetPayloadLength(static_cast<std::uint32_t>(sound.payload.size()));
        pieces.push_back(sound);
    }
    Bytes stream;
    for (const auto& piece : pieces) {
        const Bytes b = piece.Bytes();
        stream.insert(stream.end(), b.begin(), b.end());
    }
    return stream;
}

// One options object is changed step by step, so a seed inherits what was set for the one before
// it. Moving a block changes the streams made after it.
void StreamSeeds() {
    sim::ForgeOptions options;
    options.fps = 5;
    const Bytes plain = SmallStream(options, false);
    Seed("stream_frame", "mpeg4-g711", plain);
    // Pictures of more than 200 bytes are now spread over several pieces. The limit is put back
    // below before the next seed.
    options.maxPiece = 200;
    Seed("stream_frame", "mpeg4-small-pieces", SmallStream(options, false));
    options.maxPiece = common::kMaxCameraPiece;
    options.audio = common::AudioCoding::G726;
    options.g726Bits = 3;
    options.combinedConfig = true;
    Seed("stream_frame", "mpeg4-g726-combined", SmallStream(options, false));
    options.audio = common::AudioCoding::Pcm16;
    Seed("stream_frame", "jpeg-pcm", SmallStream(options, true));

    // The same stream as a camera answers it over HTTP (first byte: type 4).
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    Bytes framed = {0};
    framed.insert(framed.end(), head.begin(), head.end());
    framed.insert(framed.end(), plain.begin(), plain.end());
    Seed("http_source", "framed", framed);
    // MJPEG parts with an embedded audio piece between them (first byte: type 8).
    const std::string mjpegHead = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    Bytes parts = {1};
    parts.insert(parts.end(), mjpegHead.begin(), mjpegHead.end());
    for (int i = 0; i < 2; ++i) {
        // The part gives no Content-Length, so its end has to be found from the bytes that follow.
        // Here that is an audio piece with no boundary line before it.
        const std::string partHead = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
        parts.insert(parts.end(), partHead.begin(), partHead.end());
        const Bytes jpeg = sim::EncodeJpeg(sim::SyntheticPicture(32, 32, i).data(), 32, 32, 30);
        parts.insert(parts.end(), jpeg.begin(), jpeg.end());
        common::StreamFrameHeader sound;
        sound.SetKind(1);
        // Must equal the number of filler bytes appended below, and must be set before Encode
        // writes the header.
        sound.SetPayloadLength(32);
        const auto soundHead = sound.Encode();
        parts.insert(parts.end(), soundHead.begin(), soundHead.end());
        parts.insert(parts.end(), 32, static_cast<std::uint8_t>(0x40 + i));
    }
    Seed("http_source", "mjpeg", parts);

    // A record file: the stream and its index trailer (one key frame at 0).
    common::AvIndex index;
    // Start and last time are the same because SmallStream gives its pieces one single time.
    index.startTime = options.startTime;
    index.lastTime = options.startTime;
    index.entries.push_back({0, 2, 0});
    Bytes file = plain;
    common::AppendAvTrailer(file, index);
    Seed("av_index", "record", file);
}

// Builds two forms of the same pictures in one pass: the bare encoder output for the rewriter, and
// the framed pieces with sound for the record download.
void BackupSeeds() {
    // Three 64 x 48 pictures: the layer headers with the key picture, two others.
    constexpr int w = 64, h = 48;
    sim::CMpeg4Encoder encoder(w, h, 5);
    Bytes elementary, stream;
    for (int i = 0; i < 3; ++i) {
        Bytes picture;
        encoder.Encode(sim::SyntheticPicture(w, h, i).data(), i == 0, picture);
        elementary.insert(elementary.end(), picture.begin(), picture.end());
        common::StreamFrameHeader base;
        base.SetFrameRate(5);
        // The whole first picture is cut, layer headers included, so this stream has no separate
        // configuration record. The time grows by one per picture.
        for (const auto& piece : sim::CStreamForge::CutFrame(picture.data(), picture.size(), i == 0, base.flags,
                                                           1700000000u + static_cast<std::uint32_t>(i), 200)) {
            const Bytes bytes = piece.Bytes();
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        common::StreamFrameHeader audio;
        audio.SetKind(1);
        audio.SetPayloadLength(40);
        audio.time = 1700000000u + static_cast<std::uint32_t>(i);
        const auto head = audio.Encode();
        stream.insert(stream.end(), head.begin(), head.end());
        stream.insert(stream.end(), 40, static_cast<std::uint8_t>(0x55 + i));
    }
    // A record stream as the server sends it after the count word, ended by
    // the end mark; mode byte 0: .av target, 3: AVI target split at 2000 bytes.
    const auto end = common::RecordStreamEndHeader::Encode();
    // Added once, before the loop, so both record seeds end with it.
    stream.insert(stream.end(), end.begin(), end.end());
    for (const std::uint8_t mode : {0, 3}) {
        Bytes seed = {mode};
        seed.insert(seed.end(), stream.begin(), stream.end());
        Seed("record_download", mode == 0 ? "av" : "avi-split", seed);
    }
    // The elementary stream, in pieces of 1 and of 1025 bytes.
    for (const std::uint8_t piece : {0, 128}) {
        Bytes seed = {piece};
        seed.insert(seed.end(), elementary.begin(), elementary.end());
        Seed("mpeg4_rewriter", piece == 0 ? "xvid-bytes" : "xvid-pieces", seed);
    }
}

void MediaSeeds() {
    // MPEG-4: the layer headers, a key picture and two others, 64 x 48.
    constexpr int w = 64, h = 48;
    sim::CMpeg4Encoder encoder(w, h, 25);
    std::vector<Bytes> pictures(3);
    for (int i = 0; i < 3; ++i) encoder.Encode(sim::SyntheticPicture(w, h, i).data(), i == 0, pictures[static_cast<size_t>(i)]);
    // Splits the first picture at its picture start code into configuration and key picture.
    // Unlike SmallStream, the configuration here begins at byte 0, so nothing in front is dropped.
    // Without a start code it would be empty.
    std::size_t vop = 0;
    for (std::size_t i = 0; i + 3 < pictures[0].size(); ++i)
        if (pictures[0][i] == 0 && pictures[0][i + 1] == 0 && pictures[0][i + 2] == 1 && pictures[0][i + 3] == 0xB6) {
            vop = i;
            break;
        }
    const Bytes config(pictures[0].begin(), pictures[0].begin() + static_cast<std::ptrdiff_t>(vop));
    const Bytes key(pictures[0].begin() + static_cast<std::ptrdiff_t>(vop), pictures[0].end());
    // Uses the unsplit first picture, so the target finds the layer first and then two picture
    // start codes to feed to the timing.
    Bytes headers = pictures[0];
    headers.insert(headers.end(), pictures[1].begin(), pictures[1].end());
    Seed("mpeg4_header", "layer-and-pictures", headers);
    // Writes a record as the mpeg4_decoder target reads it, low byte first. The size must stay
    // below 4096, or it would run into the flag bits. A configuration of 300 bytes gives 0x012C |
    // 0x8000 = 0x812C, stored as 2C 81.
    auto record = [](Bytes& out, const Bytes& bytes, std::uint16_t flags) {
        const auto head = static_cast<std::uint16_t>(bytes.size() | flags);
        out.push_back(static_cast<std::uint8_t>(head & 0xFF));
        out.push_back(static_cast<std::uint8_t>(head >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    Bytes planar, rgb;
    // The configuration must come first: until one has been accepted, the target takes each record
    // for a configuration and decodes no picture.
    record(planar, config, 0x8000);
    record(rgb, config, 0x8000);
    for (const Bytes* p : std::array<const Bytes*, 3>{&key, &pictures[1], &pictures[2]}) {
        record(planar, *p, 0);
        // Bit 14 asks for 32-bit output, and bits 12 and 13 switch on both filters.
        record(rgb, *p, 0x4000 | 0x3000);
    }
    Seed("mpeg4_decoder", "planar", planar);
    Seed("mpeg4_decoder", "rgb32-filtered", rgb);

    Seed("jpeg_decoder", "picture", sim::EncodeJpeg(sim::SyntheticPicture(48, 32, 1).data(), 48, 32, 50));

    // AVI: MPEG-4 video with G.711 audio, and video alone.
    common::AviVideoFormat video;
    video.handler = common::FourCC("DIVX");
    video.compression = common::FourCC("DX50");
    video.width = w;
    video.height = h;
    // 25000 / 1000 gives 25 pictures a second, the rate the encoder above was created with.
    video.rate = 25000;
    video.scale = 1000;
    common::AviAudioFormat audio;
    audio.formatTag = 7;
    audio.bitsPerSample = 8;
    const std::string path = (std::filesystem::temp_directory_path() / "fuzz_seed.avi").string();
    for (const bool withAudio : {true, false}) {
        common::CAviWriter writer;
        writer.Open(path, video, withAudio ? std::optional(audio) : std::nullopt);
        for (int i = 0; i < 3; ++i) {
            writer.WriteVideo(pictures[static_cast<size_t>(i)].data(), pictures[static_cast<size_t>(i)].size(), i == 0);
            if (withAudio) {
                const Bytes sound(80, static_cast<std::uint8_t>(0x7F + i));
                writer.WriteAudio(sound.data(), sound.size());
            }
        }
        // The file must be finished before it is read back. The next round writes to the same
        // path, so the seed has to be taken inside the loop.
        writer.Close();
        Seed("avi_reader", withAudio ? "mpeg4-g711" : "video-only", ReadAll(path));
    }
    std::filesystem::remove(path);

    // Audio: each format code with real coded speech-like samples.
    std::vector<std::int16_t> samples(480);
    // A square wave that changes sign every 20 samples, with a sawtooth of 0 to 1999 on top.
    // Sample 0 is -8000 and sample 20 is 8000 + 740 = 8740; the values stay between -8000 and 9999
    // and so fit 16 bits.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(8000 * ((i / 20) % 2 ? 1 : -1) + static_cast<int>(i * 37 % 2000));
    for (int bits = 2; bits <= 5; ++bits) {
        sim::CG726Encoder g726(bits);
        // The first byte runs from 0 to 3 for 2 to 5 bits per sample.
        Bytes seed = {static_cast<std::uint8_t>(bits - 2), 17};
        const Bytes coded = g726.EncodePacked(samples.data(), samples.size());
        seed.insert(seed.end(), coded.begin(), coded.end());
        Seed("decode_audio", "g726-" + std::to_string(bits), seed);
    }
    Bytes law = {9, 200};
    // The cast keeps the low eight bits, so i = 20 gives 260 - 256 = 4. As 13 is odd, none of the
    // 160 bytes occurs twice.
    for (int i = 0; i < 160; ++i) law.push_back(static_cast<std::uint8_t>(i * 13));
    Seed("decode_audio", "mulaw", law);
    law[0] = 8;  // PCM
    Seed("decode_audio", "pcm", law);
}

void RowSeeds() {
    // The pick byte in front tells the target which row the rest is. The parameter is generic so
    // that any byte container an Encode returns will do.
    auto seed = [](const std::string& name, std::uint8_t pick, const auto& encoded) {
        Bytes b = {pick};
        b.insert(b.end(), encoded.begin(), encoded.end());
        Seed("remote_protocol", name, b);
    };
    seed("request", 0, common::RemoteRequest::Make(common::RemoteCommand{}, 7).Encode());
    common::UserRow user{3, 1, "operator", "hash"};
    seed("user", 1, user.Encode());
    common::CameraRow camera;
    camera.CameraName = "Gate";
    seed("camera", 3, camera.Encode());
    seed("record-file", 6, common::RecordFileEntry{}.Encode());
    common::LoginReply login;
    login.user = user;
    login.maxCameraCount = 16;
    // Kept in a variable because both iterators below must come from the same object; two calls of
    // Encode would give two. The seed leaves out the first four bytes.
    const auto reply = login.Encode();
    seed("login", 8, std::vector<std::uint8_t>(reply.begin() + 4, reply.end()));
}

void TextSeeds() {
    Seed("ini_file", "sections", "Camera|Address\n; comment\n[Camera]\nAddress=10.0.0.5\nPort = 0x50\n[Other]\nKept=yes\n");
    Seed("stream_url", "url", "http://admin:pw@10.0.0.1:8080/vdata1.v");
    // The length is given because the text holds nulls; without it the string would end after
    // "admin". In \080 the 8 is no octal digit, so this is a null followed by the text 80.
    Seed("stream_url", "relay-fields", std::string("admin\0secret\0cam.local\080\0/cgi?next=http://x/y", 45));
    // Covers a control byte, an empty line and a last line without a line end.
    Seed("read_line", "lines", "\x10" "LOGIN admin\r\nOK\r\n\r\nline without end");
    // The doubled backslashes put a backslash and a letter into the file, which are escapes for
    // the reader to resolve. The last line has no equals sign.
    Seed("lang_file", "lang", "100=Recording\n101=Line one\\nLine two\\t(tab) \\\\ end\n# comment\nbad line\n");
    Seed("camera_setup_text", "schedule", "0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3");
    Seed("camera_setup_text", "key", "9BC4E7A2F18DB6D3");
    Seed("camera_setup_text", "address", "192.168.1.20");
    Seed("discovery", "quorel", "QUORELREPLY,0,00-AA,127.0.0.1:80,255.0.0.0,127.0.0.254,cam1,x");
    Seed("discovery", "brax", "BRAXREPLY,4,BR-01,192.0.2.50,8080,9000,255.255.255.0,192.0.2.1,dvr,8");
    Seed("http_response", "length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    // Two chunks of 4 and 5 bytes, the second with a chunk extension, then the closing zero chunk
    // and a trailer line.
    Seed("http_response", "chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwiki\r\n5;x=1\r\npedia\r\n0\r\nTrailer: t\r\n\r\n");
    // There is no length and no chunking, so the body lasts until the connection closes.
    Seed("http_response", "until-close", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\nno");

    common::CPasswordProtector protector;
    const std::string key = (std::filesystem::temp_directory_path() / "fuzz_seed.key").string();
    // A key left over from a run that broke off would otherwise be loaded again. With the file
    // gone, a new key is made.
    std::filesystem::remove(key);
    protector.LoadOrCreateKey(key);
    Seed("unprotect", "protected", protector.Protect("camera-password"));
    Seed("unprotect", "plain", "oldplain");
    Seed("unprotect", "prefix", std::string(common::CPasswordProtector::kTextPrefix));

    const std::string folder = (std::filesystem::temp_directory_path() / "fuzz_seed_settings").string();
    std::filesystem::create_directories(folder);
    // The settings get a pointer to the protector, which is declared earlier and therefore
    // outlives them. Its key is already loaded when the passwords are written.
    server::CServerSettings settings(folder, &protector);
    settings.savedLogins = {{"admin", "pw", 1, 0}, {"operator", "", 0, 0}};
    // Copied from the list, so the list must be filled first.
    settings.currentLogin = settings.savedLogins[0];
    settings.newCameraPassword = "camera";
    settings.languageIndex = 3;
    settings.WriteFile();
    Seed("server_settings", "two-logins", ReadAll(settings.FilePath()));
    std::filesystem::remove_all(folder);
    std::filesystem::remove(key);
}

// Each device is set up and started, then the real client talks to it through the recording proxy.
// The results of the queries are not looked at; they are made for the answers they draw from the
// device.
void DeviceSeeds() {
    sim::CSimCameraConsole console;
    // Must match the account the client logs in with below.
    console.SetConsoleAccount("admin", "secret");
    console.Script("video show cameratype", "IPCAM-X2");
    console.Script("system show version", "v1.2.3");
    console.Script("video show resolution", "QCIF 176x144");
    console.Script("video show cbr", "1.5Mb");
    console.Script("module show motionaction", "motion action: FTP_AV");
    console.Script("net show ddns type", "3");
    console.Script("net show fixip", "10.1.1.1");
    console.Start();
    for (const auto& reply : RecordReplies(console.Port(), [](int port) {
             server::CConsoleClient client;
             client.ConnectHost("127.0.0.1", port, 5);
             client.Login("admin", "secret");
             server::ConsoleVersionInfo version;
             client.QueryVersion(version);
             std::string mac;
             client.QueryMac(mac);
             server::ConsoleImageSettings image;
             client.GetImageSettings(image);
             server::ConsoleAVSettings av;
             client.GetAVSettings(av);
             server::ConsoleNetworkSettings network;
             client.GetNetwork(network);
             server::ConsolePPPoESettings pppoe;
             client.GetPPPoE(pppoe);
             server::ConsoleDDNSSettings ddns;
             client.GetDDNS(ddns);
             server::ConsoleFTPSettings ftp;
             client.GetFTP(ftp);
             server::ConsoleSMTPSettings smtp;
             client.GetSMTP(smtp);
             server::ConsoleMotionSettings motion;
             client.GetMotion(motion);
             // Closing lets the proxy see the end of the connection instead of waiting for its
             // three-second limit.
             client.Close();
         }))
        Seed("console_reply", "session", reply);
    console.Stop();

    sim::CSimStarDot stardot;
    stardot.SetAccount("admin", "secret");
    // The second entry contains "streamname3" inside a longer word, which a plain text search
    // would also find.
    stardot.AddPage("/ini.htm", "<html><body><p>streamname1=PSIA@live/main</p><p>webstreamname3=x</p></body></html>");
    stardot.Start();
    // Numbers the replies, so several connections go to files of their own: reply-0, reply-1 and
    // so on.
    int n = 0;
    for (const auto& reply : RecordReplies(stardot.Port(), [](int port) {
             server::CStarDotClient client;
             client.ConnectHost("127.0.0.1", port, 5);
             client.SetAccount("admin", "secret");
             server::StarDotInfo info;
             client.GetInfo(info);
             server::StarDotNetworkSettings network;
             client.GetNetwork(network);
             client.Close();
         }))
        Seed("stardot", "reply-" + std::to_string(n++), reply);
    // Uses the same simulated device, which must therefore keep running until the probe is done.
    for (const auto& reply : RecordReplies(stardot.Port(), [](int port) {
             server::CCameraWebProbe probe;
             probe.SetHost("127.0.0.1", port);
             probe.SetAccount("admin", "secret");
             probe.GetStreamName();
         }))
        Seed("web_probe", "page", reply);
    stardot.Stop();

    sim::CSimCardServer card;
    card.SetAccount("admin", "secret");
    // The second name holds a two-byte UTF-8 character, so the list is not pure ASCII.
    card.SetChannels({{0, "Entrance"}, {1, "Caf\xC3\xA9"}});
    card.Start();
    for (const auto& reply : RecordReplies(card.Port(), [](int port) {
             server::CCardServerClient client;
             client.ConnectHost("127.0.0.1", port, 5);
             client.Login("admin", "secret");
             server::CardChannelList list;
             client.ListChannels(list);
             client.Close();
         }))
        Seed("card_server", "session", reply);
    card.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it is there. Asking for help returns
    // 0, a wrong number of arguments 2.
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER  (writes the fuzz targets' seed-* files)\n", argv[0]);
        return argc == 2 ? 0 : 2;
    }
    // Must be set before the calls below, since Seed builds its paths from it.
    g_out = argv[1];
    StreamSeeds();
    MediaSeeds();
    BackupSeeds();
    RowSeeds();
    TextSeeds();
    DeviceSeeds();
    std::printf("%d seeds written under %s\n", g_written, argv[1]);
    return 0;
}
