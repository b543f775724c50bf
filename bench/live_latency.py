#!/usr/bin/env python3
"""How soon tallowave-decode shows live text: a transmission written at real time into a FIFO
(raw 16-bit PCM at 11025 Hz, 2 s of noise, the signal, 8 s of noise), the decoder reading the
FIFO with --json (partial lines on, as for every stream), each record's arrival timed.

For every mode it prints: when the first character left the program after the carrier's onset,
and how long after its last symbol was received each later character left the program (the
character ending a record exactly; the worst over every character, counting each character
that arrived together with later ones from the end of the record before).

Usage: bench/live_latency.py [--bin DIR] [--modes BPSK31,QPSK31,...] [--snr DB]
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

RATE = 11025
LEAD = 2.0  # s of noise before the carrier
TAIL = 8.0  # s of noise after it
TEXT = "CQ CQ de TALLOW TALLOW pse k\nthe quick brown fox jumps over the lazy dog\n"


def transmission(encode, alphabet, mode, snr):
    """The raw PCM bytes of LEAD s of noise, the transmission at 1000 Hz, TAIL s of noise."""
    wave = subprocess.run([encode, "--alphabet", alphabet, "-m", mode, "-o", "-", TEXT],
                          check=True, capture_output=True).stdout.split()
    signal = [int(v) for v in wave]
    power = sum(v * v for v in signal) / len(signal)
    sigma = math.sqrt(power / 10 ** (snr / 10) * RATE / 2 / 2500)
    noise = random.Random(1)
    samples = [0.0] * int(LEAD * RATE) + [float(v) for v in signal] + [0.0] * int(TAIL * RATE)
    pcm = bytearray()
    for v in samples:
        pcm += struct.pack("<h", max(-32768, min(32767, round(v + noise.gauss(0, sigma)))))
    return bytes(pcm)


def measure(decode, alphabet, mode, pcm):
    with tempfile.TemporaryDirectory() as work:
        fifo = Path(work) / "band.fifo"
        os.mkfifo(fifo)
        process = subprocess.Popen(
            [decode, "--alphabet", alphabet, "--json", "--raw", str(RATE), "-t", "4", str(fifo)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        records = []

        def read():
            for line in process.stdout:
                records.append((time.monotonic(), json.loads(line)))

        reader = threading.Thread(target=read)
        reader.start()
        chunk = 256
        with open(fifo, "wb", buffering=0) as out:
            start = time.monotonic()
            for k in range(0, len(pcm), 2 * chunk):
                due = start + k / 2 / RATE
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                out.write(pcm[k : k + 2 * chunk])
        process.wait()
        reader.join()
    first = None
    exact = []
    worst = 0.0
    shown = {}  # per signal: the text shown and the end of its record
    for arrival, record in records:
        received = start + record["end"]  # wall time its last symbol was written
        key = (record.get("signal"), record["start"])
        before, before_end = shown.get(key, ("", record["start"]))
        text = record["text"]
        new = len(text) - len(os.path.commonprefix([before, text]))
        if new > 0:
            if first is None:
                first = arrival - (start + LEAD)
            else:
                exact.append(arrival - received)
                worst = max(worst, arrival - (start + before_end) if new > 1 else arrival - received)
        shown[key] = (text, record["end"])
    return first, exact, worst


def main():
    parser = argparse.ArgumentParser()
    root = Path(__file__).resolve().parent.parent
    parser.add_argument("--bin", default=str(root / "build" / "bin"))
    parser.add_argument("--modes", default="BPSK31,QPSK31,BPSK63,QPSK63,BPSK125,QPSK125")
    parser.add_argument("--snr", type=float, default=10.0)
    arguments = parser.parse_args()
    alphabet = str(root / "alphabet.txt")
    decode = os.path.join(arguments.bin, "tallowave-decode")
    encode = os.path.join(arguments.bin, "tallowave-encode")
    print(f"| mode | first character after onset, s | later characters: median, s | "
          f"max (last of a record), s | max (every character), s |")
    print("|---|---|---|---|---|")
    results = {}

    def run(mode):
        results[mode] = measure(decode, alphabet, mode,
                                transmission(encode, alphabet, mode, arguments.snr))

    threads = [threading.Thread(target=run, args=(m,)) for m in arguments.modes.split(",")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for mode in arguments.modes.split(","):
        first, exact, worst = results[mode]
        exact.sort()
        median = exact[len(exact) // 2] if exact else float("nan")
        print(f"| {mode} | {first:.2f} | {median:.2f} | {max(exact, default=float('nan')):.2f} | "
              f"{worst:.2f} |" if first is not None else f"| {mode} | nothing shown | | | |")


if __name__ == "__main__":
    main()
