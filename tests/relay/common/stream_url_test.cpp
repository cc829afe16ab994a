#include <gtest/gtest.h>

#include <string>

#include "relay/common/StreamUrl.h"

namespace {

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
    EXPECT_TRUE(relay::ParseStreamUrl("http://h" + longPath, credentials, host, port, nullptr));
    EXPECT_EQ(host, "h");
}

struct RelayCase {
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* expected;  // "" when refused
};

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
    };
    for (const auto& c : cases) {
        const std::string built = relay::RelayStreamPath(c.user, c.password, c.host, c.port, c.path);
        EXPECT_EQ(built, c.expected) << c.user << "/" << c.password << "/" << c.host;
        if (built.empty()) continue;
        // What is built parses back to the same parts.
        std::string credentials, host, path;
        int port = 0;
        ASSERT_TRUE(relay::ParseStreamUrl(built, credentials, host, port, &path));
        EXPECT_EQ(credentials, std::string(c.user) + ":" + c.password);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
