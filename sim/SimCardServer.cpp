/*
 * Plays a card server towards each client that connects, with one thread reading commands and a
 * second producing media. Serve cuts the received bytes into records and hands them to Answer,
 * which replies to login, list and day queries itself and turns play commands into state in the
 * Session. Stream sleeps on that state, builds the records of one tick under the session lock and
 * sends them after releasing it. The session mutex guards one connection, mutex_ the settings and
 * counters common to all; where both are held, the session mutex is taken first.
 */
#include "sim/SimCardServer.h"

#include "common/CardRecord.h"
#include "sim/Mpeg4Encoder.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <set>
#include <thread>

namespace sim {

namespace {

using common::kCardTerminator;
using Clock = std::chrono::steady_clock;

std::string Record(const std::string& body) { return body + std::string(kCardTerminator); }

// The payload goes in as raw bytes behind the text head. No length is sent, so a reader finds the
// end of the record by the terminator alone.
std::string DataRecord(const std::string& head, const std::vector<std::uint8_t>& payload) {
    std::string record = head;
    record.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    return Record(record);
}

// Splits at each caret and keeps empty fields: "105^3^" gives "105", "3" and "". Even an empty
// record yields one field, so Answer may read fields[0] without a check.
std::vector<std::string> Fields(const std::string& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t caret; (caret = record.find('^', start)) != std::string::npos; start = caret + 1)
        fields.push_back(record.substr(start, caret - start));
    fields.push_back(record.substr(start));
    return fields;
}

// Uses the local time zone of the machine, so the same timestamp can fall in or out of the
// recorded minutes on differently configured hosts. 08:05 local time gives 485.
int MinuteOfDay(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 60 + local.tm_min;
}

// A 16-bit tone at 8000 Hz, continuing its phase from call to call.
std::vector<std::uint8_t> Tone(double& phase, int samples) {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(phase)));
        // One sample of a 440 Hz tone advances the phase by about 0.346 radians. The caller keeps
        // the phase between calls, as restarting at 0 for each picture would put a jump into the
        // sound.
        phase += 2.0 * M_PI * 440.0 / 8000.0;
        if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
        // The low byte goes first, whatever the byte order of the host.
        bytes[2 * static_cast<size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[2 * static_cast<size_t>(i) + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace

// State of one connection, shared by its reading thread (Serve and Answer) and its streaming
// thread. It lives on the stack of Serve, which joins the streaming thread before returning.
struct CSimCardServer::Session {
    explicit Session(CSimConnections::Connection& connection_) : connection(connection_) {}

    struct Live {
        std::unique_ptr<CMpeg4Encoder> encoder;
        // Number of the next picture; it counts only pictures that were encoded, and its remainder
        // by keyInterval picks the key pictures.
        int index = 0;
    };
    struct Job {
        int channel = 0;
        int id = 0;
        int pictures = 0;  // to serve
        // Index of the next picture to serve; the job is finished once it reaches pictures.
        int next = 0;
        // Stays null for a minute that is not recorded. Such a job has 0 pictures, so the encoding
        // loop never touches it.
        std::unique_ptr<CMpeg4Encoder> encoder;
        double phase = 0;
    };

    CSimConnections::Connection& connection;
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
    bool loggedIn = false;
    std::map<int, Live> liveVideo;
    std::set<int> liveAudio;
    // Entries outlive a sound stop, so a channel started again goes on from its old phase.
    std::map<int, double> audioPhase;
    // Served one at a time from the front; a later request waits until the earlier one is finished
    // or removed.
    std::deque<Job> jobs;
    // Media records sent so far on this connection, compared with dropAfterRecords.
    int dataRecords = 0;
    // Set once this connection has been cut by the fault, so that it uses up only one of
    // dropConnections.
    bool dropped = false;
};

CSimCardServer::CSimCardServer() : CSimCardServer(SimCardOptions()) {}

CSimCardServer::CSimCardServer(const SimCardOptions& options) : options_(options) {
    SetBindAddress(htonl(INADDR_LOOPBACK));
}

// Stopping here joins the connection threads while the members they use still exist; the base
// destructor would run too late for that.
CSimCardServer::~CSimCardServer() { Stop(); }

// The result and the time limit concern the base server only. StopAll then aborts the connections
// and joins their threads however long that takes.
bool CSimCardServer::Stop(int waitMs) {
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

void CSimCardServer::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

void CSimCardServer::SetChannels(std::vector<std::pair<int, std::string>> channels) {
    std::lock_guard lock(mutex_);
    channels_ = std::move(channels);
}

// The bytes go out without a terminator being added, so the caller has to include one if the
// client is to see a complete record.
void CSimCardServer::SetRawListReply(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    rawListReply_ = bytes;
}

void CSimCardServer::SetSingleLineLogin(bool single) {
    std::lock_guard lock(mutex_);
    singleLineLogin_ = single;
}

// Each send and each tick takes a fresh copy, so a change also reaches open connections. The
// number of connections already dropped is not reset and keeps counting against dropConnections.
void CSimCardServer::SetFaults(const SimCardFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void CSimCardServer::SetOptions(const SimCardOptions& options) {
    std::lock_guard lock(mutex_);
    options_ = options;
}

std::vector<std::string> CSimCardServer::Records() {
    std::lock_guard lock(mutex_);
    return records_;
}

// Looks the code up without inserting it, and gives 0 for one that was never counted.
int CSimCardServer::Sent(int code) {
    std::lock_guard lock(mutex_);
    const auto found = sent_.find(code);
    return found == sent_.end() ? 0 : found->second;
}

void CSimCardServer::CountSent(int code, int count) {
    std::lock_guard lock(mutex_);
    sent_[code] += count;
}

bool CSimCardServer::IsRecordedMinute(int minuteOfDay) const {
    return minuteOfDay >= options_.recordedFirstMinute && minuteOfDay <= options_.recordedLastMinute;
}

// Two characters stand for each minute, 2880 in all. With the default options minute 480 (08:00)
// puts "10" at offsets 960 and 961. No lock is taken here because Answer already holds mutex_,
// which is not recursive.
std::string CSimCardServer::DayMap() const {
    std::string map;
    map.reserve(common::kCardDayMapLength);
    for (int minute = 0; minute < 24 * 60; ++minute) map += IsRecordedMinute(minute) ? "10" : "00";
    return map;
}

void CSimCardServer::OnAccept(platform::Socket socket, const sockaddr_in&) {
    socket.SetNoDelay(true);
    // The handler captures this, so the server has to outlive its connection threads; StopAll,
    // called from Stop, sees to that.
    connections_.Add(std::move(socket), [this](CSimConnections::Connection& connection) { Serve(connection); });
}

// Sends the bytes and then applies the drop fault; false tells the caller to stop sending. Callers
// must hold neither mutex_ nor the session mutex, since both can be locked here. dataRecords is
// the number of media records within bytes, 0 for replies.
bool CSimCardServer::SendRecords(Session& session, const std::string& bytes, int dataRecords) {
    SimCardFaults faults;
    {
        // A copy is taken so that a slow client does not keep mutex_ locked for the length of a
        // send.
        std::lock_guard lock(mutex_);
        faults = faults_;
    }
    if (faults.splitRecords) {
        // Pieces of 1 to 13 bytes, each its own send, so reads cut records.
        size_t at = 0, step = 1;
        while (at < bytes.size()) {
            const size_t piece = std::min(step, bytes.size() - at);
            if (!session.connection.Send(std::string_view(bytes).substr(at, piece))) return false;
            at += piece;
            // The sizes run 1, 2, up to 13 and then start again at 1. A text of 20 bytes goes out
            // as 1, 2, 3, 4, 5 and a last piece of 5.
            step = step % 13 + 1;
            if (step == 1) std::this_thread::yield();
        }
    } else if (!session.connection.Send(bytes)) {
        return false;
    }
    if (dataRecords > 0 && faults.dropAfterRecords > 0) {
        std::lock_guard lock(session.mutex);
        session.dataRecords += dataRecords;
        // The count is checked after the send, so the record that reaches the limit has already
        // been handed to the socket. When a whole tick is sent at once the count can jump past the
        // limit, hence a comparison by size and not by equality.
        if (session.dataRecords < faults.dropAfterRecords || session.dropped) return true;
        std::lock_guard serverLock(mutex_);
        // The limit holds for all connections together. With dropConnections at its default of 0
        // nothing is cut, even if dropAfterRecords is set.
        if (droppedConnections_ >= faults.dropConnections) return true;
        ++droppedConnections_;
        session.dropped = true;
        session.connection.socket.Abort();
        return false;
    }
    return true;
}

// Runs on the reading thread, so the records of a client are handled strictly in order and a delay
// here also holds back its later commands.
void CSimCardServer::Answer(Session& session, const std::string& record) {
    SimCardFaults faults;
    SimCardOptions options;
    {
        std::lock_guard lock(mutex_);
        // Logged before the login check, so Records() also shows commands that go unanswered.
        records_.push_back(record);
        faults = faults_;
        options = options_;
    }
    const std::vector<std::string> fields = Fields(record);
    const int code = std::atoi(fields[0].c_str());
    // A missing field gives -1, which validChannel refuses; text that is not a number reads as 0.
    const auto channelOf = [&](size_t at) { return fields.size() > at ? std::atoi(fields[at].c_str()) : -1; };
    const auto validChannel = [](int channel) { return channel >= 0 && channel < common::kCardMaxChannels; };

    if (code == common::kCardLogin) {
        bool good = false;
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            // Exactly three fields are needed, so a user or password containing a caret is
            // refused.
            good = !faults.refuseLogin && fields.size() == 3 && fields[1] == user_ && fields[2] == password_;
            if (good)
                reply = singleLineLogin_ ? Record("201^32^0^0^0") : Record("201^32^0^0^0") + Record("236^0");
            else
                reply = Record("203^1") + Record("204^1");
        }
        if (faults.loginDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.loginDelayMs));
        {
            std::lock_guard lock(session.mutex);
            // Each attempt overwrites the state: a refused login after a good one makes later
            // commands be ignored. The connection stays open, so the client may try again.
            session.loggedIn = good;
        }
        if (!SendRecords(session, reply, 0) || !good) return;
        if (faults.oversizedRecord) SendRecords(session, Record("206^0^" + std::string(150000, 'o')), 0);
        if (faults.badReplies) {
            std::string bad = Record("201^1^2") + Record("abc^1") + Record("206^x^zz") +
                              Record("208^0^2024-01-01^000") + Record("206^99^zz") + Record("209^0^77\t0^zz") +
                              Record("235^0^77") + Record("999^1") + Record("209^0^1") +
                              std::string(300 * 1024, 'j') + std::string(kCardTerminator);
            SendRecords(session, bad, 0);
        }
        return;
    }
    {
        std::lock_guard lock(session.mutex);
        // Before a good login commands are dropped without any reply.
        if (!session.loggedIn) return;
    }
    switch (code) {
    case common::kCardListChannels: {
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            if (!rawListReply_.empty()) {
                reply = rawListReply_;
            } else {
                reply = "102^" + std::to_string(channels_.size());
                // Channels 0 "Gate" and 1 "Yard" give "102^2^0^Gate^1^1^Yard^1".
                for (const auto& [id, name] : channels_) reply += "^" + std::to_string(id) + "^" + name + "^1";
                reply = Record(reply);
            }
        }
        SendRecords(session, reply, 0);
        return;
    }
    case common::kCardLiveVideoStart:
    case common::kCardLiveVideoStop:
    case common::kCardLiveAudioStart:
    case common::kCardLiveAudioStop: {
        const int channel = channelOf(1);
        if (!validChannel(channel)) return;
        std::lock_guard lock(session.mutex);
        if (code == common::kCardLiveVideoStart) {
            auto& live = session.liveVideo[channel];
            // Starting a channel that is already live replaces its encoder and sets the index back
            // to 0, so the next picture is a key picture.
            live.encoder = std::make_unique<CMpeg4Encoder>(options.width, options.height, options.rateBase,
                                                           options.rateIncrement);
            live.index = 0;
        } else if (code == common::kCardLiveVideoStop) {
            session.liveVideo.erase(channel);
        } else if (code == common::kCardLiveAudioStart) {
            session.liveAudio.insert(channel);
        } else {
            session.liveAudio.erase(channel);
        }
        // The streaming thread may be asleep with nothing to send; without this it would not
        // notice the new channel.
        session.wake.notify_all();
        return;
    }
    case common::kCardDayQuery: {
        const int channel = channelOf(1);
        if (!validChannel(channel) || fields.size() < 3) return;
        std::string map;
        {
            std::lock_guard lock(mutex_);
            map = DayMap();
        }
        // The day text is echoed as it came, without being parsed, and does not influence the map.
        SendRecords(session, Record("208^" + std::to_string(channel) + "^" + fields[2] + "^" + map), 0);
        return;
    }
    case common::kCardPlayVideoFrom: {
        // "106^ch^minute^id\tt"
        const int channel = channelOf(1);
        if (!validChannel(channel) || fields.size() < 4) return;
        // Fields splits at carets only, so id and time are still joined by the tab in the fourth
        // field.
        const size_t tab = fields[3].find('\t');
        if (tab == std::string::npos) return;
        Session::Job job;
        job.channel = channel;
        job.id = std::atoi(fields[3].substr(0, tab).c_str());
        const std::int64_t time = std::atoll(fields[3].substr(tab + 1).c_str());
        bool recorded = false;
        {
            std::lock_guard lock(mutex_);
            // The time behind the tab decides, not the minute field of the command. A time of
            // 28800 on a host set to UTC is minute 480, the first recorded one by default.
            recorded = IsRecordedMinute(MinuteOfDay(time));
        }
        if (recorded) {
            // The defaults give 2.0 * 25 / 1 = 50 pictures.
            job.pictures = static_cast<int>(
                std::lround(options.recordedSeconds * options.rateBase / std::max(1, options.rateIncrement)));
            job.encoder = std::make_unique<CMpeg4Encoder>(options.width, options.height, options.rateBase,
                                                          options.rateIncrement);
        }
        std::lock_guard lock(session.mutex);
        // A minute without a recording is queued as well, with 0 pictures, so the client still
        // gets its end records in turn.
        session.jobs.push_back(std::move(job));
        session.wake.notify_all();
        return;
    }
    case common::kCardPlayStopVideo: {
        // The third field is the id here; channelOf just reads a number at a position.
        const int id = channelOf(2);
        std::lock_guard lock(session.mutex);
        // Removes waiting jobs as well as the one being served, and no 235 or 237 follows. Records
        // of a tick that is already built may still go out after the stop.
        std::erase_if(session.jobs, [id](const Session::Job& job) { return job.id == id; });
        return;
    }
    default:
        return;  // 107 (paired with 106), 165, PTZ: logged only
    }
}

// Body of the streaming thread. Each pass waits for work, gathers one tick of live pictures, sound
// and recorded pictures, sends it, and then sleeps until the next tick if the pace is real time.
// It returns when the session has ended or a send fails.
void CSimCardServer::Stream(Session& session) {
    auto nextTick = Clock::now();
    int ticks = 0;
    for (;;) {
        SimCardOptions options;
        SimCardFaults faults;
        {
            // Copied anew on every tick, so SetOptions and SetFaults act on streams that are
            // already running.
            std::lock_guard lock(mutex_);
            options = options_;
            faults = faults_;
        }
        // At 25 pictures per second a period is 40000 microseconds and a picture comes with 320
        // samples, or 640 bytes, of sound. The lower bound of 1 avoids a division by zero.
        const auto period = std::chrono::microseconds(1000000LL * std::max(1, options.rateIncrement) /
                                                      std::max(1, options.rateBase));
        const int samplesPerPicture = 8000 * std::max(1, options.rateIncrement) / std::max(1, options.rateBase);
        std::vector<std::string> records;
        // Runs parallel to records, one code for each. A 0 marks records made by a fault, which
        // are neither counted as sent nor as data.
        std::vector<int> codes;
        bool paced = false, busy = false;
        {
            std::unique_lock lock(session.mutex);
            session.wake.wait(lock, [&] {
                return session.ended || !session.liveVideo.empty() || !session.liveAudio.empty() ||
                       !session.jobs.empty();
            });
            if (session.ended) return;
            paced = (!session.liveVideo.empty() || !session.liveAudio.empty()) && !options.liveFlatOut;
            for (auto& [channel, live] : session.liveVideo) {
                std::vector<std::uint8_t> picture;
                const auto image = SyntheticPicture(options.width, options.height, live.index);
                // After a failed encode the index stays put, so the same picture, key or not, is
                // tried again on the next tick.
                if (!live.encoder || !live.encoder->Encode(image.data(), live.index % options.keyInterval == 0, picture))
                    continue;
                ++live.index;
                records.push_back(DataRecord("206^" + std::to_string(channel) + "^", picture));
                codes.push_back(206);
            }
            for (int channel : session.liveAudio) {
                records.push_back(DataRecord("211^" + std::to_string(channel) + "^",
                                             Tone(session.audioPhase[channel], samplesPerPicture)));
                codes.push_back(211);
            }
            // Comes up on ticks 0, 10, 20 and so on, and only while there is something to stream,
            // since the wait above blocks otherwise.
            if (faults.channelOutOfRange && ticks % 10 == 0) {
                records.push_back(Record("206^99^xx"));
                records.push_back(Record("209^99^0\t0^xx"));
                codes.push_back(0);
                codes.push_back(0);
            }
            // Recorded minutes: one picture per tick in real time, else a
            // batch of pictures.
            const int perTick = options.recordedRealTime ? 1 : 10;
            if (!session.jobs.empty()) {
                Session::Job& job = session.jobs.front();
                if (job.next == 0 && faults.unknownIds) {
                    records.push_back(Record("209^" + std::to_string(job.channel) + "^77\t0^zz"));
                    records.push_back(Record("235^0^77"));
                    codes.push_back(0);
                    codes.push_back(0);
                }
                for (int i = 0; i < perTick && job.next < job.pictures; ++i) {
                    std::vector<std::uint8_t> picture;
                    const auto image = SyntheticPicture(options.width, options.height, job.next);
                    if (!job.encoder->Encode(image.data(), job.next % options.keyInterval == 0, picture)) break;
                    // Channel 3, id 7 and the first picture give "3^7", a tab and "0^". Picture
                    // and sound share this head, so the two can be matched by index.
                    const std::string head =
                        std::to_string(job.channel) + "^" + std::to_string(job.id) + "\t" + std::to_string(job.next) + "^";
                    records.push_back(DataRecord("209^" + head, picture));
                    records.push_back(DataRecord("210^" + head, Tone(job.phase, samplesPerPicture)));
                    codes.push_back(209);
                    codes.push_back(210);
                    ++job.next;
                }
                // Checked in the same tick as the last picture, so the end records follow it
                // directly. A job with 0 pictures comes here on its first tick and is answered
                // with the end records alone.
                if (job.next >= job.pictures) {
                    if (!faults.omitPieceEnd) {
                        records.push_back(Record("235^0^" + std::to_string(job.id)));
                        codes.push_back(235);
                    }
                    if (!faults.omitConfirm) {
                        records.push_back(Record("237^0^" + std::to_string(job.id)));
                        codes.push_back(237);
                    }
                    session.jobs.pop_front();
                }
                // A job sent flat out takes precedence over pacing, so live channels are not held
                // to real time either while it is being served.
                busy = !options.recordedRealTime;
                paced = paced || options.recordedRealTime;
            }
        }
        ++ticks;
        int dataRecords = 0;
        // Only media records count towards the drop fault; 235 and 237 do not, although Sent()
        // counts them.
        for (int code : codes) dataRecords += (code == 206 || code == 209 || code == 210 || code == 211) ? 1 : 0;
        // Counted before sending, so that a client that has read a record
        // finds it counted.
        for (int code : codes)
            if (code != 0) CountSent(code);
        bool ok = true;
        if (faults.coalesceRecords) {
            std::string all;
            for (const auto& r : records) all += r;
            ok = SendRecords(session, all, dataRecords);
        } else {
            for (size_t i = 0; i < records.size() && ok; ++i) {
                const bool data = codes[i] == 206 || codes[i] == 209 || codes[i] == 210 || codes[i] == 211;
                ok = SendRecords(session, records[i], data ? 1 : 0);
            }
        }
        if (!ok) {
            // The client stopped reading or went away: let it see the close.
            session.connection.socket.Abort();
            return;
        }
        // Waiting on the condition variable and not in a plain sleep lets the end of the session
        // cut the pause short.
        if (paced && !busy) {
            nextTick += period;
            const auto now = Clock::now();
            // At a 40 ms period this applies once the schedule is more than 200 ms behind, which
            // also covers a long idle wait. A smaller lag is made up by shorter pauses.
            if (nextTick < now - period * 5) nextTick = now;  // fell behind: do not burst
            std::unique_lock lock(session.mutex);
            session.wake.wait_until(lock, nextTick, [&] { return session.ended; });
        } else {
            nextTick = Clock::now();
        }
    }
}

// Handler of one connection: starts the streaming thread, reads until the socket fails or a record
// grows too long, and then takes both down.
void CSimCardServer::Serve(CSimConnections::Connection& connection) {
    Session session(connection);
    std::thread streamer([&] { Stream(session); });
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t received = 0;
        if (connection.socket.ReceiveSome(chunk, sizeof chunk, &received) != platform::IoStatus::Ok) break;
        buffer.append(chunk, received);
        bool tooLong = false;
        // One read may bring several records or only part of one. The search covers the whole
        // buffer, so a terminator split between two reads is found too.
        for (size_t end; (end = buffer.find(kCardTerminator)) != std::string::npos;) {
            const std::string record = buffer.substr(0, end);
            buffer.erase(0, end + kCardTerminator.size());
            Answer(session, record);
        }
        // Only the unfinished rest is measured here, which keeps a client that never sends a
        // terminator from filling memory.
        if (buffer.size() > common::kCardMaxRecord) tooLong = true;
        if (tooLong) break;
    }
    connection.socket.Abort();
    {
        std::lock_guard lock(session.mutex);
        // Set under the lock, so that the streaming thread cannot miss it between testing its
        // condition and going to sleep. The join has to come before session leaves scope.
        session.ended = true;
        session.wake.notify_all();
    }
    streamer.join();
}

}  // namespace sim
