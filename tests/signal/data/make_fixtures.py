#!/usr/bin/env python3
"""Writes the recorded-style fixtures beside this script. Run it again only to change them;
the tests read the files it wrote. Deterministic: the same files every run."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(1234)


def nec(address, command):
    value = address | ((address ^ 0xFF) << 8) | (command << 16) | ((command ^ 0xFF) << 24)
    out = [9000, 4500]
    for i in range(32):
        out += [560, 1690 if (value >> i) & 1 else 560]
    return out + [560]


def rc5(address, command, toggle):
    bits = (1 << 13) | ((0 if command & 0x40 else 1) << 12) | (toggle << 11) | ((address & 0x1F) << 6) | (command & 0x3F)
    halves = []
    for i in range(13, -1, -1):
        one = (bits >> i) & 1
        halves += [not one, bool(one)]
    halves = halves[1:]
    out, level, length = [], True, 0
    for h in halves:
        if h == level:
            length += 889
        else:
            out.append(length)
            level, length = h, 889
    if level:
        out.append(length)
    return out


def jitter(durations, fraction):
    return [max(1, round(d * (1 + rng.uniform(-fraction, fraction)))) for d in durations]


def to_samples(durations_us, period_us, carrier_hz=0.0, duty=1 / 3):
    """Sample levels as a receiver would record them: marks are solid for a demodulating
    receiver, bursts of carrier pulses for a raw one."""
    samples = []
    t = 0.0
    for i, d in enumerate(durations_us):
        start, end = round(t / period_us), round((t + d) / period_us)
        mark = i % 2 == 0
        for n in range(start, end):
            if not mark:
                samples.append(0)
            elif carrier_hz:
                phase = ((n - start) * period_us * carrier_hz / 1e6) % 1.0
                samples.append(1 if phase < duty else 0)
            else:
                samples.append(1)
        t += d
    return samples


def spike(samples, index, level):
    samples[index] = level
    return samples


def write_blc(path, samples, period_us=None):
    data = bytearray((len(samples) + 7) // 8)
    for i, s in enumerate(samples):
        if s:
            data[i // 8] |= 0x80 >> (i % 8)
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    if period_us is not None:
        with open(full + '.timing', 'w') as f:
            f.write('# measured by the recorder\nsample_period_us=%s\nsamples=%d\n' % (period_us, len(data) * 8))


def record(number, value):
    if isinstance(value, str):
        raw = value.encode('cp1252')
        body = struct.pack('<HH', 8, len(raw)) + raw
    else:
        body = struct.pack('<Hd', 5, value)
    return number, body.ljust(128, b'\0')


def write_blr(path, records):
    out = bytearray(128 * max(n for n, _ in records))
    for n, body in records:
        out[(n - 1) * 128:n * 128] = body
    with open(os.path.join(HERE, path), 'wb') as f:
        f.write(out)


# Remote set 735: remote 1 "Téléviseur" (Windows-1252 text), remote 2 "Hi-Fi €", remote 3 unnamed.
write_blr('living_room.blr', [
    record(1, '3'), record(2, 'Téléviseur'), record(3, 'Hi-Fi €'), record(4, ''), record(5, 735.0),
    record(10, 'Power'), record(11, 'Vol +'), record(11 + 1, ''),
    record(43, 'Mute'),
])

# Remote 1 button 1: NEC 0x04/0x08 from a raw receiver (38 kHz carrier), 10 % jitter, a spike in the header space.
s = to_samples(jitter(nec(0x04, 0x08), 0.10), 2.5, carrier_hz=38000)
write_blc('data/735/R1B1.blc', spike(s, 4400, 1), 2.5)
# Remote 1 button 2: NEC 0x04/0x02, demodulated, one repeat frame 108 ms after the first,
# a noise spike in the gap between them.
frame = jitter(nec(0x04, 0x02), 0.10)
s = to_samples(frame + [108000 - sum(frame)] + [9000, 2250, 560], 4.0)
write_blc('data/735/R1B2.blc', spike(s, 20000, 1), 4.0)
# Remote 2 button 12 (record 43): RC5 address 0 command 0x0D, toggle 1.
write_blc('data/735/R2B12.blc', to_samples(rc5(0x00, 0x0D, 1), 4.0), 4.0)
# An older recording without a timing file: NEC 0x04/0x08 at 2 us per sample.
write_blc('nec_no_timing.blc', to_samples(nec(0x04, 0x08), 2.0))
