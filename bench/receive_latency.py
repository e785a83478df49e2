#!/usr/bin/env python3
"""brelod --receive against lircd: the time from the end of a press to its
line on each daemon's socket, read by a client as irw reads it.

    bench/receive_latency.py [BUILD_DIR] [--presses N]

The same NEC press (address 0x04, command 0x08), learned as button Power of
remote TV, goes to both daemons in turn:
  brelod  on the simulated device: the press file is moved into incoming/,
          which plays it in real time from then on; its end is the move's
          time plus the press's length (the receiver takes the file a few
          microseconds after the move, so the figure is an upper bound).
          brelod names a press once a silence of one frame gap (10 ms)
          follows it, as it does on every device.
  lircd   through its udp driver, the closest of its drivers to a receiver
          (its file driver reads a whole file at once: a press in it has no
          end in time to measure from). Each mark and space goes out as a
          datagram when it ends; a long space tells lircd the press is
          over, right after the last mark (its best case; a kernel device
          reports that only at its timeout), and, on the row lircd+10ms,
          after the same 10 ms silence brelod waits for.
Everything runs in a network namespace of its own with only a loopback
(unshare -rn), since lircd's udp driver listens on every address. This
measures; it checks nothing (machines are shared and noisy).
"""
import argparse
import os
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_bench import remote_set, wait_for_socket  # noqa: E402

ADDRESS, COMMAND = 0x04, 0x08
UDP_UNIT_US = 1e6 / 16384  # the udp driver's time unit
SILENCE_US = 10000  # the silence after which brelod takes a press as ended


def nec_press():
    durations = [9000, 4500]
    for byte in (ADDRESS, ADDRESS ^ 0xFF, COMMAND, COMMAND ^ 0xFF):
        for bit in range(8):
            durations += [560, 1690 if byte >> bit & 1 else 560]
    return durations + [560]


def write_signal(path, durations):
    """A signal file at 1 us per sample, its timing file beside it."""
    bits = "".join(("1" if i % 2 == 0 else "0") * d for i, d in enumerate(durations)) + "0" * 20000
    bits += "0" * (-len(bits) % 8)
    with open(path, "wb") as f:
        f.write(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    with open(path + ".timing", "w") as f:
        f.write(f"sample_period_us=1\nsamples={len(bits)}\n")


def lircd_conf(path):
    code = 0
    for i, byte in enumerate((ADDRESS, ADDRESS ^ 0xFF, COMMAND, COMMAND ^ 0xFF)):
        code |= int(f"{byte:08b}"[::-1], 2) << (24 - 8 * i)  # sent least significant bit first
    with open(path, "w") as f:
        f.write("begin remote\n  name TV\n  bits 32\n  flags SPACE_ENC|CONST_LENGTH\n  eps 30\n  aeps 100\n"
                "  header 9000 4500\n  one 560 1690\n  zero 560 560\n  ptrail 560\n  gap 108000\n"
                f"  begin codes\n    Power 0x{code:08X}\n  end codes\nend remote\n")


def read_line(client, deadline):
    data = b""
    while not data.endswith(b"\n"):
        if not select.select([client], [], [], max(0, deadline - time.perf_counter()))[0]:
            return None
        data += client.recv(4096)
    return data


def press_brelod(device, staging, durations):
    incoming = os.path.join(device, "incoming")
    os.rename(staging + ".timing", os.path.join(incoming, "press.blc.timing"))
    os.rename(staging, os.path.join(incoming, "press.blc"))
    return time.perf_counter() + sum(durations) / 1e6


def press_lircd(port, durations, told_after_us):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        # lircd finds a press's start by the long space before it.
        s.sendto(struct.pack("<H", 0xFFFF), ("127.0.0.1", port))
        start = time.perf_counter()
        at = start
        for i, d in enumerate(durations):
            at += d / 1e6
            while time.perf_counter() < at:
                pass
            units = min(0x7FFF, round(d / UDP_UNIT_US))
            # The driver takes a set high bit for a space (the line's level).
            s.sendto(struct.pack("<H", units | (0 if i % 2 == 0 else 0x8000)), ("127.0.0.1", port))
        end = time.perf_counter()
        while time.perf_counter() < end + told_after_us / 1e6:
            pass
        s.sendto(struct.pack("<H", 0xFFFF), ("127.0.0.1", port))
    return end


def main():
    if os.environ.get("BRELO_BENCH_NETNS") != "1":
        os.environ["BRELO_BENCH_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--presses", type=int, default=20)
    args = parser.parse_args()
    durations = nec_press()
    work = tempfile.mkdtemp(prefix="brelod-receive-bench-")
    processes = []
    try:
        for folder in ("data/1", "device/incoming", "run", "lircd"):
            os.makedirs(os.path.join(work, folder))
        os.chmod(os.path.join(work, "run"), 0o700)
        remote_set(os.path.join(work, "remotes.blr"))
        write_signal(os.path.join(work, "data/1/R1B1.blc"), durations)
        env = dict(os.environ, BRELO_PORT="sim:" + os.path.join(work, "device"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"))
        ours = subprocess.Popen([os.path.join(args.build, "bin", "brelod"), "--set",
                                 os.path.join(work, "remotes.blr"), "--receive"], env=env, stderr=subprocess.DEVNULL)
        processes.append(ours)
        ours_socket = os.path.join(work, "run/brelo/lircd")
        wait_for_socket(ours_socket, ours, "brelod")

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        conf = os.path.join(work, "lircd/lircd.conf")
        lircd_conf(conf)
        with open(os.path.join(work, "lircd/options"), "w") as f:
            f.write("[lircd]\n")
        theirs_socket = os.path.join(work, "lircd/socket")
        theirs = subprocess.Popen([shutil.which("lircd") or "/usr/sbin/lircd", "--nodaemon", "--driver=udp",
                                   f"--device={port}", "--output=" + theirs_socket,
                                   "--pidfile=" + os.path.join(work, "lircd/pid"),
                                   "--logfile=" + os.path.join(work, "lircd/log"),
                                   "--options-file=" + os.path.join(work, "lircd/options"), conf],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(theirs)
        wait_for_socket(theirs_socket, theirs, "lircd")

        clients = {}
        for name, path in (("brelod", ours_socket), ("lircd", theirs_socket)):
            clients[name] = socket.socket(socket.AF_UNIX)
            clients[name].connect(path)
        # lircd told of the end at once, and after brelod's silence.
        runs = {"brelod": ("brelod", 0), "lircd": ("lircd", 0), "lircd+10ms": ("lircd", SILENCE_US)}
        times = {name: [] for name in runs}
        lines = {}
        staging = os.path.join(work, "press.blc")
        time.sleep(0.5)
        for _ in range(args.presses):
            for name, (daemon, told_after_us) in runs.items():
                if daemon == "brelod":
                    write_signal(staging, durations)
                    end = press_brelod(os.path.join(work, "device"), staging, durations)
                else:
                    end = press_lircd(port, durations, told_after_us)
                line = read_line(clients[daemon], time.perf_counter() + 2)
                if line is None:
                    sys.exit(f"{name} named no press within 2 s")
                times[name].append((time.perf_counter() - end) * 1e6)
                lines[name] = line.decode().strip()
                time.sleep(0.3)  # a new press each time, not a held key
        print(f"End of a NEC press to its line on the socket, {args.presses} presses each, in turn")
        print(f"{'daemon':10} {'median us':>10} {'fastest us':>11} {'slowest us':>11}  line")
        for name, column in times.items():
            print(f"{name:10} {statistics.median(column):10.0f} {min(column):11.0f} {max(column):11.0f}  "
                  f"{lines[name]}")
    finally:
        for process in processes:
            process.terminate()
            process.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
