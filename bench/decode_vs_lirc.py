#!/usr/bin/env python3
"""CPU per decoded code: brelo-signal info against LIRC's irsimreceive.

Makes presses of the test remotes (NEC, RC5, RC6, Samsung, Sony) with LIRC's
irsimsend, one signal file per press through `brelo-signal import`, then
times, on the process's own CPU clock, `brelo-signal info --format json` over
all the files in one process against `irsimreceive` over the same presses
in one process. Each is run several times; the medians are compared.

    bench/decode_vs_lirc.py [--build DIR] [--presses N] [--period-us US] [--runs R] [--keep DIR]

Exits 1 when Brelo's CPU per decoded code is above LIRC's, 2 when the
benchmark cannot run. Needs lirc (irsimsend, irsimreceive) and brelo-signal.
"""

import argparse
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REMOTES = ["nec", "rc5", "rc6", "samsung", "sirc"]
# A space this long ends a press: longer than any space inside a frame of
# these remotes, shorter than the gap irsimsend leaves after each press.
PRESS_GAP_US = 20000
LIRC_CODE = re.compile(r"^[0-9a-f]{16} [0-9a-f]{2} \S+ \S+$")


def fail(message):
    print("decode_vs_lirc: " + message, file=sys.stderr)
    sys.exit(2)


def codes_of(config):
    keys, inside = [], False
    with open(config) as text:
        for line in text:
            words = line.split()
            if words[:2] == ["begin", "codes"]:
                inside = True
            elif words[:2] == ["end", "codes"]:
                inside = False
            elif inside and len(words) >= 2 and not words[0].startswith("#"):
                keys.append(words[0])
    return keys


def presses(simsend_out):
    """The presses in irsimsend's output, each a list of pulse/space lines."""
    found, current = [], []
    with open(simsend_out) as text:
        for line in text:
            kind, value = line.split()
            if kind == "space" and int(value) >= PRESS_GAP_US:
                if current:
                    found.append(current)
                current = []
            elif current or kind == "pulse":
                current.append(line)
    if current:
        found.append(current)
    return found


def cpu_seconds(command, output, folder):
    """Runs command in folder (LIRC leaves a dummy.out there) with its output to a file;
    the CPU time it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(output, "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, cwd=folder)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        fail(" ".join(command[:2]) + " ... ended with status " + str(result.returncode))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--presses", type=int, default=250, help="presses per remote (default 250)")
    parser.add_argument("--period-us", default="2.5", help="sample period of the signal files (default 2.5)")
    parser.add_argument("--runs", type=int, default=15, help="runs of each decoder (default 15: the two differ by a few per cent, less than one run varies)")
    parser.add_argument("--keep", metavar="DIR", help="make the files in DIR (new) and keep them, for profiling")
    args = parser.parse_args()

    tool = os.path.join(os.path.abspath(args.build), "bin", "brelo-signal")
    if not os.access(tool, os.X_OK):
        fail(tool + " is missing; build the target brelo-signal first")
    for program in ("irsimsend", "irsimreceive"):
        if shutil.which(program) is None:
            fail(program + " is missing (Debian package lirc)")

    if args.keep:
        os.mkdir(args.keep)
    with tempfile.TemporaryDirectory(prefix="brelo-decode-") as scratch:
        work = args.keep or scratch
        configs, data, files = [], [], []
        for remote in REMOTES:
            config = os.path.join(SOURCE, "tests", "signal", "data", remote + "_remote.lircd.conf")
            keys = codes_of(config)
            folder = os.path.join(work, remote)
            os.mkdir(folder)
            with open(os.path.join(folder, "keys"), "w") as listing:
                listing.writelines(keys[i % len(keys)] + "\n" for i in range(args.presses))
            subprocess.run(["irsimsend", "-s", "100000", "-l", "keys", config], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            sent = os.path.join(folder, "simsend.out")
            found = presses(sent)
            if len(found) != args.presses:
                fail("%s: irsimsend made %d presses, not %d" % (remote, len(found), args.presses))
            for n, lines in enumerate(found):
                stem = os.path.join(folder, "%04d" % n)
                with open(stem + ".mode2", "w") as out:
                    out.writelines(lines)
                files.append(stem)
            configs.append(config)
            data.append(sent)

        # The signal files, two imports at a time.
        pending = []
        for stem in files:
            pending.append(subprocess.Popen([tool, "import", stem + ".mode2", "--format", "mode2", "--output",
                                             stem + ".blc", "--period-us", args.period_us],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
            if len(pending) == 2:
                for process in pending:
                    if process.wait() != 0:
                        fail("brelo-signal import failed: " + process.stderr.read().decode())
                pending = []
        for process in pending:
            if process.wait() != 0:
                fail("brelo-signal import failed: " + process.stderr.read().decode())

        all_config = os.path.join(work, "all.lircd.conf")
        all_data = os.path.join(work, "all.mode2")
        with open(all_config, "w") as out:
            for config in configs:
                out.write(open(config).read())
        with open(all_data, "w") as out:
            for sent in data:
                out.write(open(sent).read())

        lirc_out = os.path.join(work, "lirc.txt")
        brelo_out = os.path.join(work, "brelo.jsonl")
        no_data = os.path.join(work, "empty.mode2")
        open(no_data, "w").close()
        lirc_cpu, brelo_cpu, lirc_start, brelo_start = [], [], [], []
        for _ in range(args.runs):
            lirc_cpu.append(cpu_seconds(["irsimreceive", all_config, all_data], lirc_out, work))
            brelo_cpu.append(cpu_seconds([tool, "info", "--format", "json"] + [s + ".blc" for s in files], brelo_out,
                                         work))
            # What each costs before its first code: the same programs with nothing to decode.
            lirc_start.append(cpu_seconds(["irsimreceive", all_config, no_data], os.devnull, work))
            brelo_start.append(cpu_seconds([tool, "--version"], os.devnull, work))

        lirc_codes = sum(1 for line in open(lirc_out) if LIRC_CODE.match(line.strip()))
        brelo_codes = 0
        for line in open(brelo_out):
            result = json.loads(line)
            brelo_codes += 1 if result.get("decoded") else 0

    total = len(files)
    if lirc_codes == 0 or brelo_codes == 0:
        fail("no codes decoded (LIRC %d, Brelo %d of %d presses)" % (lirc_codes, brelo_codes, total))
    lirc_per = statistics.median(lirc_cpu) / lirc_codes
    brelo_per = statistics.median(brelo_cpu) / brelo_codes
    print("presses: %d (%d remotes), signal files sampled every %s us; medians of %d runs"
          % (total, len(REMOTES), args.period_us, args.runs))
    print("%-32s %6s  %11s  %12s  %14s  %19s" % ("", "codes", "CPU (ms)", "per code (us)", "start-up (ms)",
                                                  "per code after (us)"))
    for name, codes, cpu, start in (("irsimreceive (one process)", lirc_codes, lirc_cpu, lirc_start),
                                    ("brelo-signal info --format json", brelo_codes, brelo_cpu, brelo_start)):
        whole, begin = statistics.median(cpu), statistics.median(start)
        print("%-32s %6d  %11.1f  %12.1f  %14.1f  %19.1f" % (name, codes, whole * 1e3, whole / codes * 1e6,
                                                             begin * 1e3, (whole - begin) / codes * 1e6))
    print("Brelo / LIRC CPU per code: %.2f (goal: at most 1)" % (brelo_per / lirc_per))
    return 0 if brelo_per <= lirc_per else 1


if __name__ == "__main__":
    sys.exit(main())
