#!/usr/bin/env python3
"""Writes a bmson chart of N notes for the preview benchmark: beat-7k, resolution 240,
sixteenth notes over the seven keys and the scratch with some long notes, a background note
every beat, 64 sound channels, a tempo change every 32 bars and a stop every 64 bars.

    python3 bench/make_chart.py NOTES OUT.bmson
"""
import json
import random
import sys


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    rnd = random.Random(1)
    channels = [[] for _ in range(64)]
    res = 240
    y = 0
    for i in range(count):
        if i % 4 == 0:
            note = {"x": 0, "y": y, "l": 0, "c": False}
        else:
            lane = rnd.choice([1, 2, 3, 4, 5, 6, 7, 8])
            length = res if rnd.random() < 0.03 else 0
            note = {"x": lane, "y": y, "l": length, "c": False}
        channels[rnd.randrange(64)].append(note)
        if i % 2 == 1:
            y += res // 4
    bars = y // (4 * res) + 1
    chart = {
        "version": "1.0.0",
        "info": {"title": "bench %d" % count, "artist": "bench", "mode_hint": "beat-7k",
                 "init_bpm": 150.0, "resolution": res},
        "lines": [{"y": b * 4 * res} for b in range(1, bars + 1)],
        "bpm_events": [{"y": b * 4 * res, "bpm": 150.0 + b % 7} for b in range(32, bars, 32)],
        "stop_events": [{"y": b * 4 * res, "duration": res} for b in range(64, bars, 64)],
        "sound_channels": [{"name": "s%02d.wav" % i, "notes": n} for i, n in enumerate(channels)],
    }
    with open(out, "w") as f:
        json.dump(chart, f, separators=(",", ":"))


if __name__ == "__main__":
    main()
