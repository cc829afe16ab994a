/*
 * Checks relay::ParseStreamUrl, which splits a stream address into credentials, host, port and
 * path, and relay::RelayStreamPath, which joins such parts into a relay request path. Tables of
 * fixed cases cover what each accepts and refuses, and a separate test covers the length limits of
 * the parser. ExpectReadsBack ties the two together by parsing a built path and comparing the
 * result with the parts that went in. The last test repeats this round trip over random parts,
 * where an empty string from the builder means that it refused them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "relay/common/StreamUrl.h"

namespace {

// One address and what the parser leaves behind. A "-" or 99 in an expected field means that the
// parser did not write that output, which differs from writing an empty host or port 0.
struct UrlCase {
    const char* url;
    bool ok;
    const char* credentials;
    const char* host;
    int port;
    const char* path;
};

TEST(StreamUrl, ParseTable) {
    // Outputs are preset to "-" / 99 so that untouched parts show.
    const UrlCase cases[] = {
        {"/admin:@192.168.1.5:8080/vdata.v", true, "admin:", "192.168.1.5", 8080, "/vdata.v"},
        {"http://camera.local", true, "-", "camera.local", 99, "-"},
        {"camera.local", false, "-", "-", 99, "-"},
        {"http://host:abc/x", true, "-", "host", 0, "/x"},
        {"http://u:p@10.0.0.1:81/vdata1.v", true, "u:p", "10.0.0.1", 81, "/vdata1.v"},
        {"http://10.0.0.1/nph-mjpeg.cgi?0", true, "-", "10.0.0.1", 99, "/nph-mjpeg.cgi?0"},
        {"rmtp://10.0.0.2:10001/D:/rec/a.av", true, "-", "10.0.0.2", 10001, "/D:/rec/a.av"},
        // "@" and ":" after the path start belong to the path.
        {"http://h/p@x:1", true, "-", "h", 99, "/p@x:1"},
        {"http://h:70000/x", false, "-", "-", 99, "-"},
        {"http://h:12x/x", true, "-", "h", 12, "/x"},
        {"http://", true, "-", "", 99, "-"},
        // A relay request path is never searched for a scheme: "://" in the
        // camera's path belongs to the path.
        {"/u:p@cam:81/cgi?next=http://10.9.9.9:2222/x", true, "u:p", "cam", 81, "/cgi?next=http://10.9.9.9:2222/x"},
        {"/cam/a://b", true, "-", "cam", 99, "/a://b"},
    };
    for (const auto& c : cases) {
        std::string credentials = "-", host = "-", path = "-";
        int port = 99;
        EXPECT_EQ(relay::ParseStreamUrl(c.url, credentials, host, port, &path), c.ok) << c.url;
        EXPECT_EQ(credentials, c.credentials) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
}

TEST(StreamUrl, OverlongPartsAreRefusedWithoutTouchingTheOutputs) {
    // A field holds at most 127 characters, so 128 is the shortest length that is refused. The
    // path counts its slash: 1 + 127 = 128.
    const std::string longHost(128, 'h');
    const std::string longPath = "/" + std::string(127, 'p');
    for (const std::string& url : {"http://" + longHost + "/x", "http://" + std::string(128, 'u') + "@h/x",
                                   "http://h" + longPath}) {
        std::string credentials = "-", host = "-", path = "-";
        int port = 99;
        EXPECT_FALSE(relay::ParseStreamUrl(url, credentials, host, port, &path)) << url.size();
        EXPECT_EQ(host, "-");
    }
    // Without a path output, a long path does not matter.
    std::string credentials, host;
    int port = 0;
    // The length limit of the path applies only when the caller asks for the path; the same
    // address was refused above with a path output.
    EXPECT_TRUE(relay::ParseStreamUrl("http://h" + longPath, credentials, host, port, nullptr));
    EXPECT_EQ(host, "h");
}

struct RelayCase {
    std::string user;
    std::string password;
    std::string host;
    int port;
    std::string path;
    std::string expected;  // "" when refused
};

// Every path the relay detour builds must read back to exactly its parts.
void ExpectReadsBack(const std::string& built, const std::string& user, const std::string& password,
                     const std::string& host, int port, const std::string& path) {
    // The presets match no expected part of a valid path, so an output that the parser skipped
    // shows up as a mismatch.
    std::string credentials = "-", parsedHost = "-", parsedPath = "-";
    int parsedPort = -1;
    ASSERT_TRUE(relay::ParseStreamUrl(built, credentials, parsedHost, parsedPort, &parsedPath)) << built;
    // The parser returns the credentials as one string. User "op" with password "a:b" comes back
    // as "op:a:b", which is why a colon is accepted in the password but refused in the user name,
    // where the first colon could no longer mark the boundary.
    EXPECT_EQ(credentials, user + ":" + password) << built;
    EXPECT_EQ(parsedHost, host) << built;
    EXPECT_EQ(parsedPort, port) << built;
    EXPECT_EQ(parsedPath, path) << built;
}

// Ports run from 1 to 65535, and user, colon and password share one field of 127 characters: 63 +
// 1 + 63 = 127 is built, 63 + 1 + 64 = 128 is refused.
TEST(StreamUrl, RelayPathTable) {
    const RelayCase cases[] = {
        {"admin", "", "192.168.1.5", 8080, "/vdata.v", "/admin:@192.168.1.5:8080/vdata.v"},
        {"admin", "9999", "10.0.0.7", 80, "/vdata1.v", "/admin:9999@10.0.0.7:80/vdata1.v"},
        {"op", "a:b", "cam", 81, "/nph-mjpeg.cgi?0", "/op:a:b@cam:81/nph-mjpeg.cgi?0"},
        {"a:b", "x", "cam", 80, "/v", ""},
        {"a@b", "x", "cam", 80, "/v", ""},
        {"a", "x@y", "cam", 80, "/v", ""},
        {"a", "x/y", "cam", 80, "/v", ""},
        {"a", "x y", "cam", 80, "/v", ""},
        {"a", "x\r\n", "cam", 80, "/v", ""},
        {"a", "x", "cam:1", 80, "/v", ""},
        {"a", "x", "", 80, "/v", ""},
        {"a", "x", "cam", 0, "/v", ""},
        {"a", "x", "cam", 65536, "/v", ""},
        {"a", "x", "cam", 80, "v", ""},
        {"a", "x", "cam", 65535, "/v", "/a:x@cam:65535/v"},
        {"op", "pw", "cam", 80, "/cgi?next=http://10.9.9.9:2222/x", "/op:pw@cam:80/cgi?next=http://10.9.9.9:2222/x"},
        {"op", "a://b", "cam", 80, "/v", ""},  // "/" in the password
        // Credentials "user:password" of exactly the longest field, and one more.
        {std::string(63, 'u'), std::string(63, 'p'), "cam", 80, "/v",
         "/" + std::string(63, 'u') + ":" + std::string(63, 'p') + "@cam:80/v"},
        {std::string(63, 'u'), std::string(64, 'p'), "cam", 80, "/v", ""},
        {"a", "x", std::string(127, 'h'), 80, "/v", "/a:x@" + std::string(127, 'h') + ":80/v"},
        {"a", "x", std::string(128, 'h'), 80, "/v", ""},
        {"a", "x", "cam", 80, "/" + std::string(126, 'p'), "/a:x@cam:80/" + std::string(126, 'p')},
        {"a", "x", "cam", 80, "/" + std::string(127, 'p'), ""},
    };
    for (const auto& c : cases) {
        const std::string built = relay::RelayStreamPath(c.user, c.password, c.host, c.port, c.path);
        EXPECT_EQ(built, c.expected) << c.user << "/" << c.password << "/" << c.host;
        if (!built.empty()) ExpectReadsBack(built, c.user, c.password, c.host, c.port, c.path);
    }
}

TEST(StreamUrl, EveryBuiltRelayPathReadsBackToItsParts) {
    // Parts drawn mostly from harmless characters, with "://", the splitting
    // characters and now and then a blank or control character among them.
    const std::string harmless = "abc?#%.=&09-_~", splitting = ":@/", breaking = " \t\x7f";
    // The fixed seed makes a failing case come up again on the next run.
    std::mt19937 random(20261217);
    auto part = [&](size_t maxLength) {
        std::string text;
        const size_t length = random() % (maxLength + 1);
        while (text.size() < length) {
            // Of 40 picks, 2 add "://", 3 a splitting character, 1 a breaking one and 34 a
            // harmless one. Since "://" adds three characters at once, a part can end up to two
            // over its drawn length: 5 of 6 characters becomes 8.
            const unsigned pick = random() % 40;
            if (pick < 2) text += "://";
            else if (pick < 5) text += splitting[random() % splitting.size()];
            else if (pick < 6) text += breaking[random() % breaking.size()];
            else text += harmless[random() % harmless.size()];
        }
        return text;
    };
    int built = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string user = part(6), password = part(8), host = part(6);
        const std::string path = (random() % 4 != 0 ? "/" : "") + part(20);
        // The range 0 to 69999 includes port 0 and ports above 65535, which the builder has to
        // refuse.
        const int port = static_cast<int>(random() % 70000);
        const std::string result = relay::RelayStreamPath(user, password, host, port, path);
        if (result.empty()) continue;
        ++built;
        ExpectReadsBack(result, user, password, host, port, path);
        // An ASSERT inside ExpectReadsBack leaves only that helper, so the loop has to stop
        // itself; otherwise one fault could be reported thousands of times.
        if (HasFailure()) return;
    }
    EXPECT_GT(built, 1000);  // the loop exercised the builder, not only its refusals
}

}  // namespace
