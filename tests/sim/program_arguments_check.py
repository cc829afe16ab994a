"""Command-line errors of the test and demonstration programs: an unknown
option is named as unknown (not as an option missing its value), a missing
value names its option, --help exits 0, and every error exits 2.

usage: program_arguments_check.py BUILD PROGRAM..."""

import os
import subprocess
import sys

# program -> its path under the build folder
PATHS = {
    "relay_host": "relay/relay_host",
    "sim_camera": "sim/tools/sim_camera",
    "sim_card_server": "sim/tools/sim_card_server",
    "sim_record_server": "sim/tools/sim_record_server",
    "sim_devices": "sim/tools/sim_devices",
}
# (arguments, exit code, text the error output must hold); the first valued
# option of each program stands for all of its valued options.
VALUED = {
    "relay_host": "--http-port",
    "sim_camera": "--port",
    "sim_card_server": "--port",
    "sim_record_server": "--port",
    "sim_devices": "--console",
}


# Options a program checks in its own way (a bad value is named by them).
OWN = {
    "sim_record_server": [(["--stream", "x"], 2, "bad --stream")],
}


def cases(program):
    valued = VALUED[program]
    return [
        (["--bogus"], 2, "unknown"),
        (["--bogus", "1"], 2, "unknown"),
        ([valued], 2, valued),
        ([valued, "x"], 2, "x"),
        (["--help"], 0, ""),
    ] + OWN.get(program, [])


def main():
    build, programs = sys.argv[1], sys.argv[2:]
    failures = []
    for program in programs:
        path = os.path.join(build, PATHS[program])
        for args, code, text in cases(program):
            run = subprocess.run([path] + args, capture_output=True, text=True, timeout=30)
            output = run.stderr if code else run.stdout
            # Unknown options and --help show the usage; a bad value is named.
            wants_usage = "--bogus" in args or "--help" in args
            if run.returncode != code or text not in run.stderr or (wants_usage and "usage" not in output.lower()):
                failures.append("%s %s: exit %d, stderr %r" % (program, " ".join(args), run.returncode,
                                                                run.stderr[:200]))
            if code == 2 and "--bogus" in args and ("missing" in run.stderr or "needs" in run.stderr):
                failures.append("%s %s calls an unknown option a missing value" % (program, " ".join(args)))
    for failure in failures:
        print(failure)
    print("%d programs checked, %d failures" % (len(programs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
