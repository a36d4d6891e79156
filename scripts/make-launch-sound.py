#!/usr/bin/env python3
"""Writes assets/LaunchSound.wav: the opening's chord (D major with an added ninth, spread
over two octaves), each note entering a little after the one below, soft attack, long
exponential decay; 1.8 s, 48 kHz, 16-bit stereo, peak about -9 dBFS."""
import math, struct, sys, wave
from pathlib import Path

RATE, LENGTH = 48000, 1.8
NOTES = [(146.83, 0.00), (220.00, 0.025), (293.66, 0.05), (369.99, 0.075), (440.00, 0.10), (659.26, 0.13)]

def sample(t):
    total = 0.0
    for i, (freq, start) in enumerate(NOTES):
        u = t - start
        if u < 0:
            continue
        attack = min(1.0, u / 0.012)
        decay = math.exp(-u * (2.2 + 0.35 * i))
        tone = math.sin(2 * math.pi * freq * u) + 0.18 * math.sin(4 * math.pi * freq * u) * math.exp(-u * 6)
        total += attack * decay * tone
    return total

frames = [sample(n / RATE) for n in range(int(RATE * LENGTH))]
# The last 60 ms fade to silence so the file never ends on a click.
tail = int(RATE * 0.06)
for k in range(tail):
    frames[-tail + k] *= 1 - k / tail
peak = max(abs(x) for x in frames) or 1.0
scale = 10 ** (-9 / 20) / peak
out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets" / "LaunchSound.wav")
with wave.open(str(out), "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(RATE)
    data = bytearray()
    for n, x in enumerate(frames):
        # A touch of width: the right channel lags by 0.4 ms.
        y = frames[n - 19] if n >= 19 else 0.0
        data += struct.pack("<hh", int(round(x * scale * 32767)), int(round(y * scale * 32767)))
    w.writeframes(bytes(data))
