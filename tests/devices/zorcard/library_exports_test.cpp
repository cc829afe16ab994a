// The shared library exports the window class (and the platform message
// layer it shares with its host), and loads with every symbol resolved.
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#ifndef ZORCARD_LIBRARY
#error ZORCARD_LIBRARY must name the built library
#endif

namespace {

// Returns what the command prints to standard output, or an empty string when no pipe can be
// opened. With an empty nm listing the symbol loop has nothing to check, and the list of method
// names is what fails.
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

TEST(ZorcardLibrary, ExportsTheWindowClassOnly) {
    // nm lists the dynamic symbols the library defines, with C++ names decoded, as address, type
    // letter and name.
    const std::string symbols = Shell(std::string("nm -DC --defined-only '") + ZORCARD_LIBRARY + "'");
    std::istringstream lines(symbols);
    std::set<std::string> methods;
    for (std::string line; std::getline(lines, line);) {
        // The name starts after the second space. A line without spaces gives npos, then a search
        // from 0, then npos again, so the assertion stops on it.
        const size_t name = line.find(' ', line.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << line;
        const std::string symbol = line.substr(name + 1);
        const bool ours = symbol.find("zorcard::CZORCardControlCtrl") != std::string::npos;
        // The search after a space admits names such as "vtable for platform::X"; searching
        // anywhere in the name does the same for the window class.
        const bool shared = symbol.rfind("platform::", 0) == 0 || symbol.find(" platform::") != std::string::npos;
        EXPECT_TRUE(ours || shared) << symbol;
        // The prefix is 30 characters long, so zorcard::CZORCardControlCtrl::Play() is stored as
        // Play, and overloads share one entry.
        if (symbol.rfind("zorcard::CZORCardControlCtrl::", 0) == 0)
            methods.insert(symbol.substr(30, symbol.find('(') - 30));
    }
    // A method missing from the library fails here; an added one passes.
    for (const char* method : {"Play", "PlayZORCard", "Stop", "StopZORCard", "SnapShot", "ShowOSD", "SetEnableAudio",
                               "PtzControl", "FileJump", "FileForward", "FileRewind", "FilePause", "FileContinue",
                               "PostRecordList", "GetRecordList", "GetFileStartTime", "GetCurPlaybackTime",
                               "StartOnlyRecord", "StopOnlyRecord", "GetRecTotalTime", "ToAvi", "OnOpenVideo",
                               "OnCloseVideo", "OnOpenAudio", "OnCloseAudio", "OnPtzControl", "OnFileJump",
                               "OnFileForward", "OnFileRewind", "OnFilePause", "OnFileContinue", "OnGetRecordList",
                               "OnPostRecordList", "OnGetFileStartTime", "OnGetCurPlaybackTime", "OnStartOnlyRecord",
                               "OnStopOnlyRecord", "OnGetRecTotalTime", "IsRunning", "IsLogin",
                               "SetAccountsPassword", "CZORCardControlCtrl", "~CZORCardControlCtrl"})
        EXPECT_TRUE(methods.count(method)) << method;
}

TEST(ZorcardLibrary, LoadsByAbsolutePathWithEverySymbolResolved) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Load(ZORCARD_LIBRARY)) << library.Error();  // RTLD_NOW: all symbols resolved
    // Lookup goes by mangled name: 7, 19 and 4 are the lengths of zorcard, CZORCardControlCtrl and
    // Play, and v means no parameters. _ZTV below marks the class's vtable.
    EXPECT_NE(library.Symbol("_ZN7zorcard19CZORCardControlCtrl4PlayEv"), nullptr);
    EXPECT_NE(library.Symbol("_ZN7zorcard19CZORCardControlCtrl11PlayZORCardEv"), nullptr);
    EXPECT_NE(library.Symbol("_ZTVN7zorcard19CZORCardControlCtrlE"), nullptr);
    // Internal pieces stay inside.
    EXPECT_EQ(library.Symbol("_ZN7zorcard9CardDropsEv"), nullptr);
}
