#!/usr/bin/env python3
"""Writes demo_remote.blc: what a demodulating IR receiver sees when a TV
remote's power button is pressed briefly, as the simulated device's receiver
input for newcomers without a parallel port.

The remote speaks NEC: a 9 ms mark and 4.5 ms space lead in, 32 bits (address,
inverted address, command, inverted command, least significant bit first), each
bit a 562.5 us mark followed by a 562.5 us space (0) or 1687.5 us space (1),
a closing mark, and then one repeat frame (9 ms mark, 2.25 ms space, mark)
110 ms after the frame began, as a remote does while the button is held.
The receiver is dark for LEAD_IN_US first: a recording arms itself on a dark
receiver and starts at the first burst, as when a user presses the button
after the capture has begun.

Samples are taken every SAMPLE_PERIOD_US, about what one read of a real
parallel port takes; the file uses the signal-file layout
(8 samples per byte, earliest in bit 7, 1 = IR present).
"""
import sys

SAMPLE_PERIOD_US = 1.0
LEAD_IN_US = 20000.0
ADDRESS = 0x04
COMMAND = 0x08


def nec_frame(address, command):
    def byte_bits(b):
        return [(b >> i) & 1 for i in range(8)]

    bits = byte_bits(address) + byte_bits(address ^ 0xFF) + byte_bits(command) + byte_bits(command ^ 0xFF)
    pulses = [(True, 9000.0), (False, 4500.0)]
    for bit in bits:
        pulses += [(True, 562.5), (False, 1687.5 if bit else 562.5)]
    pulses.append((True, 562.5))
    return pulses


def main(path):
    frame = nec_frame(ADDRESS, COMMAND)
    frame_us = sum(d for _, d in frame)
    pulses = [(False, LEAD_IN_US)] + frame + [(False, 110000.0 - frame_us), (True, 9000.0), (False, 2250.0), (True, 562.5)]
    samples = []
    for on, duration_us in pulses:
        samples += [1 if on else 0] * round(duration_us / SAMPLE_PERIOD_US)
    while len(samples) % 8:
        samples.append(0)
    data = bytearray()
    for i in range(0, len(samples), 8):
        byte = 0
        for bit in samples[i:i + 8]:
            byte = (byte << 1) | bit
        data.append(byte)
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".timing", "w") as f:
        f.write("# demo signal: NEC address 0x%02X command 0x%02X\n" % (ADDRESS, COMMAND))
        f.write("sample_period_us=%g\nsamples=%d\n" % (SAMPLE_PERIOD_US, len(samples)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "demo_remote.blc")
