#!/usr/bin/env python3
"""Shows the e-map windows on a real X display: starts its own Xvfb, runs the
screen test of the main window there with Qt's xcb platform (the windows
grabbed whole from the X root window), and ends Xvfb.

Usage: emap_grab_check.py PATH_TO_server_server_windows_test
"""

import os
import subprocess
import sys


def main():
    test = sys.argv[1]
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        if not display:
            print("FAIL: Xvfb gave no display")
            return 1
        env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb")
        # Only libdbus's own buffer is let pass (the X platform opens the bus).
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xcb_lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
        done = subprocess.run([test, "--gtest_filter=MainWindowTest.EMapWindowsOnTheScreen"], env=env, timeout=240)
        return done.returncode
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
