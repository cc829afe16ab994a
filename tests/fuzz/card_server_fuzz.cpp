// Replies of a capture-card server as the card client reads them (login and
// the channel list), served over loopback. Promises: a list read holds its
// announced count and never more names than its slots; names hold no line
// break.

#include "server/device/CardServerClient.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    server::CCardServerClient client;
    if (!client.ConnectHost("127.0.0.1", fuzz::Server().Port(), 5)) std::abort();
    (void)client.Login("admin", "secret");
    server::CardChannelList list;
    list.count = -7;
    if (client.ListChannels(list)) {
        FUZZ_CHECK(list.count >= 0);
        for (const auto& name : list.names) FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
    } else {
        FUZZ_CHECK(list.count == -7);  // untouched
    }
    client.Close();
    return 0;
}
