#!/usr/bin/env python3
"""brelod against lircd: how long a SEND_ONCE takes from request to reply,
less the signal's own length, and how much memory each holds when idle.

    bench/daemon_bench.py [BUILD_DIR] [--sends N]

Both daemons send the same short signal (a 900 us mark, a 450 us space, a
900 us mark): brelod on the simulated device at 1 us per port access, so the
signal plays in real time as on a parallel port, lircd through its file
driver, which writes the timings out at once (its reply time is all
overhead). brelod plays in process through txbeam's own play path; txbeam
run alone on the same signal is measured too, for what a request paid when
brelod started txbeam for each. The goal is brelod's overhead at most twice
lircd's. This measures; it checks
nothing (machines are shared and noisy), so it is no test.
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MARK_US, SPACE_US = 900, 450
SIGNAL_US = MARK_US + SPACE_US + MARK_US


def remote_set(path):
    """A remote set "TV" with button "Power" and set number 1."""
    records = {1: struct.pack("<HH", 8, 1) + b"3", 2: struct.pack("<HH", 8, 2) + b"TV",
               5: struct.pack("<Hd", 5, 1.0), 10: struct.pack("<HH", 8, 5) + b"Power"}
    data = bytearray(45 * 128)
    for number, value in records.items():
        data[(number - 1) * 128:(number - 1) * 128 + len(value)] = value
    with open(path, "wb") as f:
        f.write(data)


def signal_file(path):
    """The signal at 1 us per sample, with its timing file."""
    bits = "1" * MARK_US + "0" * SPACE_US + "1" * MARK_US
    bits += "0" * (-len(bits) % 8)
    with open(path, "wb") as f:
        f.write(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    with open(path + ".timing", "w") as f:
        f.write(f"sample_period_us=1\nsamples={len(bits)}\n")


def wait_for_socket(path, process, what):
    for _ in range(500):
        if process.poll() is not None:
            sys.exit(f"{what} ended at start")
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(path)
                return
        except OSError:
            time.sleep(0.01)
    sys.exit(f"{what} did not start")


def request(sock, line):
    sock.sendall(line + b"\n")
    reply = b""
    while not reply.endswith(b"\nEND\n"):
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        reply += chunk
    return reply


def measure(path, sends):
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(path)
        request(s, b"SEND_ONCE TV Power")  # warm up
        times = []
        for _ in range(sends):
            start = time.perf_counter()
            reply = request(s, b"SEND_ONCE TV Power")
            times.append((time.perf_counter() - start) * 1e6)
            if b"\nSUCCESS\n" not in reply:
                sys.exit(f"{path}: {reply!r}")
    return times


def idle_rss_kib(pid):
    time.sleep(0.5)
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--sends", type=int, default=200)
    args = parser.parse_args()
    brelod = os.path.join(args.build, "bin", "brelod")
    lircd = shutil.which("lircd") or "/usr/sbin/lircd"
    work = tempfile.mkdtemp(prefix="brelod-bench-")
    try:
        for folder in ("data/1", "device", "run", "lircd"):
            os.makedirs(os.path.join(work, folder))
        os.chmod(os.path.join(work, "run"), 0o700)
        remote_set(os.path.join(work, "remotes.blr"))
        signal_file(os.path.join(work, "data/1/R1B1.blc"))
        env = dict(os.environ, BRELO_PORT="sim:" + os.path.join(work, "device"), BRELO_SIM_ACCESS_NS="1000",
                   XDG_RUNTIME_DIR=os.path.join(work, "run"))
        ours = subprocess.Popen([brelod, "--set", os.path.join(work, "remotes.blr")], env=env,
                                stderr=subprocess.DEVNULL)
        ours_socket = os.path.join(work, "run/brelo/lircd")
        wait_for_socket(ours_socket, ours, "brelod")

        conf = os.path.join(work, "lircd/lircd.conf")
        with open(conf, "w") as f:
            f.write("begin remote\n  name TV\n  flags RAW_CODES\n  eps 30\n  aeps 100\n  gap 1\n"
                    f"  begin raw_codes\n    name Power\n      {MARK_US} {SPACE_US} {MARK_US}\n"
                    "  end raw_codes\nend remote\n")
        with open(os.path.join(work, "lircd/options"), "w") as f:
            f.write("[lircd]\n")
        theirs_socket = os.path.join(work, "lircd/socket")
        theirs = subprocess.Popen([lircd, "--nodaemon", "--driver=file", "--device=" + os.path.join(work, "lircd/sent"),
                                   "--output=" + theirs_socket, "--pidfile=" + os.path.join(work, "lircd/pid"),
                                   "--logfile=" + os.path.join(work, "lircd/log"),
                                   "--options-file=" + os.path.join(work, "lircd/options"), conf],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_socket(theirs_socket, theirs, "lircd")

        results = {}
        for name, process, path in (("brelod", ours, ours_socket), ("lircd", theirs, theirs_socket)):
            rss = idle_rss_kib(process.pid)
            times = measure(path, args.sends)
            results[name] = (statistics.median(times), min(times), rss)
        player = os.path.join(args.build, "bin", "txbeam")
        alone = []
        for _ in range(args.sends // 4 + 1):
            start = time.perf_counter()
            subprocess.run([player, os.path.join(work, "data/1/R1B1.blc")], env=env, stdout=subprocess.DEVNULL,
                           check=True)
            alone.append((time.perf_counter() - start) * 1e6)
        for process in (ours, theirs):
            process.terminate()
            process.wait(timeout=30)

        print(f"SEND_ONCE of a {SIGNAL_US} us signal, {args.sends} requests each, one client")
        print(f"{'daemon':8} {'median reply us':>16} {'overhead us':>12} {'fastest us':>11} {'idle RSS KiB':>13}")
        brelod_overhead = results["brelod"][0] - SIGNAL_US
        lircd_overhead = results["lircd"][0]  # the file driver does not wait for the signal
        for name, (median, fastest, rss) in results.items():
            overhead = brelod_overhead if name == "brelod" else lircd_overhead
            print(f"{name:8} {median:16.0f} {overhead:12.0f} {fastest:11.0f} {rss:13d}")
        player_median = statistics.median(alone)
        print(f"txbeam run alone: median {player_median:.0f} us, of which {player_median - SIGNAL_US:.0f} us overhead")
        print(f"brelod's overhead is {brelod_overhead / max(lircd_overhead, 1):.1f} times lircd's (goal: at most 2)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
