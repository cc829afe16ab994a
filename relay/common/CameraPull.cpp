/*
 * Builds the HTTP request for a camera's stream, sends it over a connection and reads the reply
 * head line by line. On success the connection stands at the first byte after the empty line,
 * ready for the stream.
 */
#include "relay/common/CameraPull.h"

#include <cstring>

#include "common/Base64.h"

namespace relay {

std::string CameraRequestText(const CameraAddress& camera) {
    char basic[128] = {};
    if (!common::Base64Encode(basic, camera.user + ":" + camera.password, 127)) return {};
    return "GET " + camera.path + " HTTP/1.1\r\nAccept: text/*\r\nUser-Agent: VidrelControl\r\nHost: " + camera.host +
           ":" + std::to_string(camera.port) + "\r\nCache-Control: no-cache\r\nAuthorization: Basic " + basic +
           "\r\n\r\n";
}

int CameraReplyStatus(std::string_view line) {
    // Twelve characters are the shortest status line, as in "HTTP/1.1 200", with the code at
    // positions 9 to 11.
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[8] != ' ') return 0;
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    // A fourth digit makes the code invalid, so "HTTP/1.1 2000" gives 0.
    return line.size() == 12 || line[12] == ' ' ? status : 0;
}

bool OpenCameraStream(CMyTcp& connection, const CameraAddress& camera, int connectSeconds, int timeoutMs,
                      int* status) {
    if (status != nullptr) *status = 0;
    const std::string request = CameraRequestText(camera);
    if (request.empty() || camera.port < 1 || camera.port > 65535) return false;
    if (!connection.ConnectHost(camera.host, static_cast<uint16_t>(camera.port), connectSeconds)) return false;
    // Linger on with zero seconds makes close reset the connection and discard unsent data instead
    // of lingering.
    const linger resetAtClose{1, 0};
    if (!connection.SetOptions(timeoutMs, &resetAtClose)) return false;
    if (!connection.SendAll(request.data(), request.size())) return false;
    // Bounded, so a camera cannot keep the caller in its head.
    char line[1024];
    int answer = 0;
    for (int lines = 0; lines < 256; ++lines) {
        std::memset(line, 0, sizeof line);
        // The limit of 1023 keeps the last byte zero, since a full buffer comes back without a
        // terminator. A longer line counts as several of the 256.
        const int n = connection.ReadLine(line, 1023);
        if (n < 0) return false;
        if (lines == 0) {
            answer = CameraReplyStatus(std::string_view(line, static_cast<std::size_t>(n)));
            if (status != nullptr) *status = answer;
        }
        if (n == 0) return answer == 200 || answer == 0;
    }
    return false;
}

}  // namespace relay
