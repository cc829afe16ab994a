// libDravon.so exports the window class (and the platform message layer it
// shares with its host) and loads by absolute path with every symbol
// resolved; the sessions and the core stay inside.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "platform/DynamicLibrary.h"

#ifndef DRAVON_LIBRARY
#error DRAVON_LIBRARY must name the built library
#endif

namespace {

// Collects the standard output of a command. A failed start gives an empty string and the exit
// status is not looked at, so callers must notice missing output themselves.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

}  // namespace

// Lists the dynamic symbols that the library defines, demangled, and sorts each into the window
// class, the platform layer or a failure. An nm line reads address, type letter, name, split at
// the first two spaces; the name may hold further spaces.
TEST(DravonLibrary, ExportsTheWindowClassOnly) {
    const std::string symbols = Shell(std::string("nm -DC --defined-only '") + DRAVON_LIBRARY + "'");
    std::istringstream lines(symbols);
    std::set<std::string> methods;
    int exported = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t type = line.find(' ');
        const size_t name = line.find(' ', type + 1);
        ASSERT_NE(name, std::string::npos) << line;
        const char binding = line[type + 1];
        if (binding >= 'a' && binding <= 'z') continue;  // local: not visible to the host
        ++exported;
        const std::string symbol = line.substr(name + 1);
        // Searches the whole text because tables carry a prefix, as in "vtable for
        // dravon::CDravonCtrl". The platform test below looks for the name at the start or after a
        // space for the same reason.
        const bool ours = symbol.find("dravon::CDravonCtrl") != std::string::npos;
        const bool shared =
            symbol.rfind("platform::", 0) == 0 || symbol.find(" platform::") != std::string::npos;
        EXPECT_TRUE(ours || shared) << symbol;
        // The prefix is 21 characters long, so the method name starts there and ends at its
        // parameter list or at an ABI tag such as [abi:cxx11], which functions returning
        // std::string carry. Overloads fall together into one entry of the set.
        if (symbol.rfind("dravon::CDravonCtrl::", 0) == 0)
            methods.insert(symbol.substr(21, symbol.find_first_of("([") - 21));
    }
    // With no output from nm the loop checks nothing and would pass; this floor turns that case
    // into a failure.
    EXPECT_GT(exported, 40);
    for (const char* method : {"CDravonCtrl",
                               "~CDravonCtrl",
                               "Create",
                               "SetSource",
                               "GetSource",
                               "SetAccountsPassword",
                               "SetSourceIPPortChn",
                               "SetDeviceType",
                               "SetTransfer",
                               "InitNETDVR",
                               "Play",
                               "Stop",
                               "IsRunning",
                               "SnapShot",
                               "SetEnableAudio",
                               "PtzControl",
                               "StartAlarm",
                               "Record2",
                               "IsRecording",
                               "GetRecTotalSize",
                               "GetRecTotalTime",
                               "FileJump",
                               "FileJumpPos",
                               "FileForward",
                               "FilePause",
                               "FileContinue",
                               "ToDownLoadFile",
                               "GetVideoFileCalendar",
                               "GetSearchAVFileList",
                               "FreeSearchAVFileList",
                               "GetChCount",
                               "GetChCountMacAddress",
                               "SendMessageToParent",
                               "GetOcxVer",
                               "GetDeviceType",
                               "ShowOSD",
                               "FileRewind",
                               "SetPBFileSavePath",
                               "SetFileType",
                               "GetFileType",
                               "RegisterWindowClass",
                               "Initialise"})
        EXPECT_TRUE(methods.count(method)) << method;
}

TEST(DravonLibrary, LoadsByAbsolutePathWithEverySymbolResolved) {
    // The loader takes a name with a slash as a path and skips its search directories, so the file
    // tested is the one that was built.
    ASSERT_EQ(std::string(DRAVON_LIBRARY).front(), '/');
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Load(DRAVON_LIBRARY)) << library.Error();  // RTLD_NOW: all symbols resolved
    // Lookup needs the mangled name, in which each part follows its length: 6 dravon, 11
    // CDravonCtrl, 4 Play, then v for no parameters. A changed namespace, name or parameter list
    // changes this string too.
    EXPECT_NE(library.Symbol("_ZN6dravon11CDravonCtrl4PlayEv"), nullptr);
    EXPECT_NE(library.Symbol("_ZTVN6dravon11CDravonCtrlE"), nullptr);
    // The core stays inside.
    EXPECT_EQ(library.Symbol("_ZN6dravon10CDvrPlayer5StartEv"), nullptr);
    // A hidden symbol is not found by the loader, so null here means that the method cannot be
    // reached by name from the host.
    EXPECT_EQ(library.Symbol("_ZN6dravon15CDvrLiveSession3RunEv"), nullptr);
}
