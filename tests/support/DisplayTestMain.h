#pragma once
// The main of a test program whose windows are judged on a real X display:
// the display is started before the application and stopped after it.
// Listing the tests needs no display; a display that cannot start leaves the
// tests offscreen, where they fail with its reason.

#include <QApplication>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/RealDisplay.h"

namespace testsupport {

inline int RunTestsOnDisplay(RealDisplay& display, int argc, char** argv, int width = 1280, int height = 800) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    if (listing || !display.Start(width, height)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    display.Stop();
    return result;
}

}  // namespace testsupport
