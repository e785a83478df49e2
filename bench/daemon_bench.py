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

After them, brelod --receive alone: the same SEND_ONCE while it listens,
each send having the listener let go of the device first.

Beside it, brelod's MQTT front on a broker of its own (Debian's mosquitto)
with Debian's paho client in Home Assistant's place: a PRESS on the
button's topic until the signal is in the device's log, and a JSON send
until its answer on the result topic, each less the signal's own length.
"""
import argparse
import json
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


def measure(paths, sends):
    """Reply times of each daemon's socket in paths, one request to each in
    turn, so that whatever else the machine does weighs on both alike."""
    sockets = []
    for path in paths:
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
        request(s, b"SEND_ONCE TV Power")  # warm up
        sockets.append(s)
    times = [[] for _ in paths]
    try:
        for _ in range(sends):
            for s, path, column in zip(sockets, paths, times):
                start = time.perf_counter()
                reply = request(s, b"SEND_ONCE TV Power")
                column.append((time.perf_counter() - start) * 1e6)
                if b"\nSUCCESS\n" not in reply:
                    sys.exit(f"{path}: {reply!r}")
    finally:
        for s in sockets:
            s.close()
    return times


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work):
    """mosquitto on a free loopback port; the process and its port."""
    port = free_port()
    conf = os.path.join(work, "mosquitto.conf")
    # mosquitto's default leaves Nagle's rule on for its clients: a PRESS that
    # follows a message brelod has not yet acknowledged then waits for the
    # delayed acknowledgement (40 ms on Linux). README advises the same.
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return broker, port
        except OSError:
            time.sleep(0.01)
    sys.exit("mosquitto did not start")


def measure_mqtt(port, device_log, sends):
    """Microseconds from a PRESS to the signal in the device's log, and from a
    JSON send to its answer, each request measured alone."""
    import paho.mqtt.client as paho  # Debian's python3-paho-mqtt
    import queue
    answers = queue.Queue()
    client = paho.Client(client_id="bench")
    client.on_message = lambda c, u, m: answers.put(m)
    client.connect("127.0.0.1", port)
    # A small message goes out at once, not after the broker's acknowledgement
    # of the last one (Nagle's rule would hold a PRESS up to 40 ms).
    client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    client.subscribe([("brelo/bench/status", 1), ("brelo/bench/result", 1)])
    client.loop_start()
    try:
        deadline = time.time() + 10
        while time.time() < deadline:
            message = answers.get(timeout=10)
            if message.topic == "brelo/bench/status" and message.payload == b"online":
                break
        else:
            sys.exit("brelod did not come online on the broker")
        presses, results = [], []
        for i in range(sends):
            size = os.path.getsize(device_log) if os.path.exists(device_log) else 0
            start = time.perf_counter()
            client.publish("brelo/bench/press/TV/Power", b"PRESS", qos=0)
            while (os.path.getsize(device_log) if os.path.exists(device_log) else 0) == size:
                if time.perf_counter() - start > 5:
                    sys.exit("a PRESS did not reach the device")
                time.sleep(0.00005)  # lets paho's thread have the interpreter to send the PRESS
            presses.append((time.perf_counter() - start) * 1e6)
            time.sleep(0.005)  # the play ends with the log's write; let its reply pass
            start = time.perf_counter()
            client.publish("brelo/bench/send", json.dumps({"remote": "TV", "button": "Power", "id": i}), qos=0)
            while True:
                message = answers.get(timeout=5)
                if message.topic == "brelo/bench/result" and json.loads(message.payload).get("id") == i:
                    break
            results.append((time.perf_counter() - start) * 1e6)
            if not json.loads(message.payload).get("ok"):
                sys.exit(f"MQTT send failed: {message.payload!r}")
        return presses, results
    finally:
        client.loop_stop()
        client.disconnect()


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
    started = []  # ended however the run ends, so that none outlives it
    try:
        for folder in ("data/1", "device", "run", "lircd"):
            os.makedirs(os.path.join(work, folder))
        os.chmod(os.path.join(work, "run"), 0o700)
        remote_set(os.path.join(work, "remotes.blr"))
        signal_file(os.path.join(work, "data/1/R1B1.blc"))
        env = dict(os.environ, BRELO_PORT="sim:" + os.path.join(work, "device"), BRELO_SIM_ACCESS_NS="1000",
                   XDG_RUNTIME_DIR=os.path.join(work, "run"))
        broker, broker_port = start_broker(work)
        started.append(broker)
        ours = subprocess.Popen([brelod, "--set", os.path.join(work, "remotes.blr"), "--mqtt",
                                 f"mqtt://127.0.0.1:{broker_port}", "--mqtt-id", "bench"], env=env,
                                stderr=subprocess.DEVNULL)
        started.append(ours)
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
        started.append(theirs)
        wait_for_socket(theirs_socket, theirs, "lircd")

        rss = {"brelod": idle_rss_kib(ours.pid), "lircd": idle_rss_kib(theirs.pid)}
        results = {}
        for name, times in zip(("brelod", "lircd"), measure([ours_socket, theirs_socket], args.sends)):
            results[name] = (statistics.median(times), min(times), rss[name])
        presses, answers = measure_mqtt(broker_port, os.path.join(work, "device/lpt1.data"), args.sends // 2)
        player = os.path.join(args.build, "bin", "txbeam")
        alone = []
        for _ in range(args.sends // 4 + 1):
            start = time.perf_counter()
            subprocess.run([player, os.path.join(work, "data/1/R1B1.blc")], env=env, stdout=subprocess.DEVNULL,
                           check=True)
            alone.append((time.perf_counter() - start) * 1e6)
        for process in (ours, theirs, broker):
            process.terminate()
            process.wait(timeout=30)

        # The same requests while brelod listens: each send first has the
        # listener let go of the device, and gives it back after.
        for folder in ("device", "run"):
            shutil.rmtree(os.path.join(work, folder))
            os.makedirs(os.path.join(work, folder))
        os.chmod(os.path.join(work, "run"), 0o700)
        listening = subprocess.Popen([brelod, "--set", os.path.join(work, "remotes.blr"), "--receive"], env=env,
                                     stderr=subprocess.DEVNULL)
        started.append(listening)
        wait_for_socket(ours_socket, listening, "brelod --receive")
        time.sleep(0.2)  # listening
        with_receive = statistics.median(measure([ours_socket], args.sends // 2)[0]) - SIGNAL_US
        listening.terminate()
        listening.wait(timeout=30)

        print(f"SEND_ONCE of a {SIGNAL_US} us signal, {args.sends} requests each, one client, to each in turn")
        print(f"{'daemon':8} {'median reply us':>16} {'overhead us':>12} {'fastest us':>11} {'idle RSS KiB':>13}")
        brelod_overhead = results["brelod"][0] - SIGNAL_US
        lircd_overhead = results["lircd"][0]  # the file driver does not wait for the signal
        for name, (median, fastest, rss) in results.items():
            overhead = brelod_overhead if name == "brelod" else lircd_overhead
            print(f"{name:8} {median:16.0f} {overhead:12.0f} {fastest:11.0f} {rss:13d}")
        player_median = statistics.median(alone)
        print(f"txbeam run alone: median {player_median:.0f} us, of which {player_median - SIGNAL_US:.0f} us overhead")
        print(f"brelod's overhead is {brelod_overhead / max(lircd_overhead, 1):.1f} times lircd's (goal: at most 2)")
        print(f"brelod --receive (listening between sends), {args.sends // 2} requests alone: "
              f"median overhead {with_receive:.0f} us")
        print(f"MQTT, {len(presses)} requests each: PRESS to the signal in the device's log, less the signal: "
              f"median {statistics.median(presses) - SIGNAL_US:.0f} us; send to its result, less the signal: "
              f"median {statistics.median(answers) - SIGNAL_US:.0f} us")
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
