#!/usr/bin/env python3
"""Drives emap_view_probe through the editor's worked cases, one line each.

Usage: emap_view_probe_check.py PATH_TO_emap_view_probe
"""

import subprocess
import sys


def ask(probe, lines):
    done = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout.splitlines()


def main():
    probe = sys.argv[1]
    failures = []

    # One probe answers every line in turn, so a chain of steps feeds each
    # answer back as the next question.
    session = subprocess.Popen([probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def one(line):
        session.stdin.write(line + "\n")
        session.stdin.flush()
        return session.stdout.readline().rstrip("\n")

    def expect(line, want):
        got = one(line)
        if got != want:
            failures.append(f"{line!r}: got {got!r}, want {want!r}")

    # The first drawing fits; step 1's centre, then the clamped one.
    expect("fit 4000 3000 800 500", "6 2000 1500 2400 1500 0 0 4800 3000")
    # Panning far right stops at the right edge; the stored centre is clamped.
    expect("draw 4000 3000 800 600 1 100000 1500", "3600 1500 3200 1200 800 600")
    # A band from (100, 100) to (300, 200): centre by T(-200z), T(-150z), z x 0.25.
    expect("band 1 4000 3000 800 600 5 2000 1500 100 100 300 200", "1.25 1000 750")
    expect("band 1 4000 3000 800 600 5 2000 1500 100 100 300 100", "5 2000 1500")
    # X = W is drawn, W + 1 never.
    expect("icon 4000 3000 800 500 6 2000 1500 4000 1500", "656 241")
    expect("icon 4000 3000 800 500 6 2000 1500 4001 1500", "hidden")
    # Right of the picture -1, left of it negative.
    expect("map 4000 3000 800 500 6 2400 1500 700 250", "-1 1500")
    expect("map 4000 3000 800 500 1 400 250 -10 0", "-10 0")
    # An empty client area.
    expect("fit 4000 3000 0 500", "empty")
    expect("draw 4000 3000 800 0 1 10 10", "empty")
    expect("map 4000 3000 0 0 1 10 10 5 5", "-1 -1")
    expect("band 2 4000 3000 0 600 5 2000 1500 100 100 300 200", "empty")

    # Wheel steps toward the user from 1: ten give about 6.19, two more 8.92, then 10.
    zoom = "1"
    seen = []
    for _ in range(13):
        zoom = one(f"wheel {zoom} -120")
        seen.append(float(zoom))
    if abs(seen[9] - 6.19) > 0.005 or abs(seen[11] - 8.92) > 0.005 or seen[12] != 10.0:
        failures.append(f"wheel steps: {seen}")
    if float(zoom) != 10.0 or zoom != "10":
        failures.append(f"wheel cap printed as {zoom!r}")

    session.stdin.close()
    if session.wait(timeout=30) != 0:
        failures.append("good lines gave a failure status")

    # Bad lines are answered, the others still are, and the status says so.
    status, got = ask(probe, ["fit 1 2", "zoom 1", "wheel 0 1", "wheel 2 120"])
    if status != 1 or len(got) != 4 or not all(g.startswith("error:") for g in got[:3]) or \
            got[3] != "1.6666666666666667":
        failures.append(f"bad lines: status {status}, {got!r}")
    usage = subprocess.run([probe, "--help"], capture_output=True, text=True, timeout=30)
    wrong = subprocess.run([probe, "--what"], capture_output=True, text=True, timeout=30)
    if usage.returncode != 0 or "fit W H CW CH" not in usage.stdout or wrong.returncode == 0 or not wrong.stderr:
        failures.append("help or bad argument")

    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
