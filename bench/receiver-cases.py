#!/usr/bin/python3
"""The per-signal receiver's hard cases, scored by character error rate.

Interference: a weak BPSK31 signal (+5 dB SNR in 2500 Hz) next to a steady carrier or a
stronger BPSK31 neighbour, decoded blind and told (-c 1000 -m BPSK31). Ends and starts: a
phrase whose last or first character is easy to lose, with and without padding.

    bench/receiver-cases.py [--build build] [--seeds 3]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 11025
WEAK = ("the quick brown fox jumps over the lazy dog 0123456789 "
        "pack my box with five dozen liquor jugs and sphinx of black quartz judge my vow")
STRONG = ("CQ CQ CQ de STRONG STRONG STRONG pse k and here is a long over of text "
          "to keep the carrier busy for a while more 73")


def distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def encode(build, text, mode="BPSK31", centre=1000.0, extra=()):
    out = subprocess.run([f"{build}/bin/tallowave-encode", "-m", mode, "-c", str(centre),
                          *extra, text], capture_output=True, text=True, check=True).stdout
    return np.array([int(v) for v in out.split()], dtype=float)


def power(x):
    return float(np.mean(x * x))


def decode(build, samples, args):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(str(int(v)) for v in np.clip(np.rint(samples), -32767, 32767)))
        f.write("\n")
        name = f.name
    try:
        out = subprocess.run([f"{build}/bin/tallowave-decode", "--json", "-t", "2", *args, name],
                             capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(name)
    return [json.loads(line) for line in out.splitlines()]


def cer(lines, text, near=1000.0):
    got = "".join(l["text"] for l in lines if abs(l["frequency"] - near) < 10.0)
    return distance(got, text) / len(text), got


def interference(build, seeds):
    # Weak enough that a neighbour 30 dB stronger stays clear of clipping.
    weak = encode(build, WEAK)
    weak *= 300.0 / np.sqrt(power(weak))
    pw = power(weak)
    # The weak signal starts `start` s after the strong one: its skirt is on the air before it.
    cases = [("carrier +20 dB 15 Hz", "carrier", 15.0, 20.0, 2.0),
             ("carrier +20 dB 30 Hz", "carrier", 30.0, 20.0, 2.0),
             ("carrier 0 dB 20 Hz", "carrier", 20.0, 0.0, 2.0),
             ("carrier 0 dB 45 Hz", "carrier", 45.0, 0.0, 2.0),
             ("BPSK31 +20 dB 40 Hz", "bpsk", 40.0, 20.0, 2.0),
             ("BPSK31 +20 dB 50 Hz", "bpsk", 50.0, 20.0, 2.0),
             ("BPSK31 +30 dB 60 Hz", "bpsk", 60.0, 30.0, 2.0),
             ("BPSK31 +20 dB -50 Hz", "bpsk", -50.0, 20.0, 2.0),
             ("BPSK31 +25 dB 55 Hz, 2.5 s after", "bpsk", 55.0, 25.0, 2.5),
             ("BPSK31 +25 dB 55 Hz, 3 s after", "bpsk", 55.0, 25.0, 3.0),
             ("BPSK31 +25 dB -55 Hz, 3 s after", "bpsk", -55.0, 25.0, 3.0)]
    print("| case | blind CER | told CER |")
    print("|---|---|---|")
    for name, kind, offset, db, start in cases:
        results = {"blind": [], "told": []}
        for seed in range(seeds):
            rng = np.random.default_rng(seed)
            lead = int(start * RATE)
            n = len(weak) + 2 * lead
            t = np.arange(n) / RATE
            mix = np.zeros(n)
            mix[lead:lead + len(weak)] += weak
            if kind == "carrier":
                mix += np.sqrt(2 * pw * 10 ** (db / 10)) * np.sin(
                    2 * np.pi * (1000.0 + offset) * t + rng.uniform(0, 2 * np.pi))
            else:
                strong = encode(build, STRONG, centre=1000.0 + offset)
                strong *= np.sqrt(pw * 10 ** (db / 10) / power(strong))
                m = min(n, len(strong))
                mix[:m] += strong[:m]
            noise = pw / 10 ** 0.5 * (RATE / 2) / 2500.0
            mix += rng.normal(0.0, np.sqrt(noise), n)
            for how, args in (("blind", []), ("told", ["-c", "1000", "-m", "BPSK31"])):
                results[how].append(cer(decode(build, mix, args), WEAK)[0])
        print(f"| {name} | {100 * np.mean(results['blind']):.1f} % | "
              f"{100 * np.mean(results['told']):.1f} % |", flush=True)


def ends(build):
    print("| case | printed |")
    print("|---|---|")
    rng = np.random.default_rng(5)
    for mode in ("BPSK31", "BPSK63", "BPSK125", "QPSK31", "QPSK63", "QPSK125"):
        for pad in (0.0, 1.0):
            x = encode(build, "CQ CQ de test", mode=mode)
            p = power(x)
            k = int(pad * RATE)
            x = np.concatenate([np.zeros(k), x, np.zeros(k)])
            x += rng.normal(0.0, np.sqrt(p / 10 ** 2.0 * (RATE / 2) / 2500.0), len(x))
            got = "".join(l["text"] for l in decode(build, x, []))
            print(f"| {mode} pad {pad:.0f} s | {got!r} |", flush=True)
    for lead in (0.25, 3.0, 4.25):
        x = encode(build, "hello world test one two")
        x = np.concatenate([np.zeros(int(lead * RATE)), x])
        got = "".join(l["text"] for l in decode(build, x, []))
        print(f"| silence {lead} s before | {got!r} |", flush=True)
    a = encode(build, "first over k")
    b = encode(build, "second over k")
    x = np.concatenate([a, np.zeros(2 * RATE), b])
    got = " / ".join(l["text"] for l in decode(build, x, []))
    print(f"| two overs 2 s apart | {got!r} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--only", choices=["interference", "ends"])
    a = parser.parse_args()
    if a.only != "ends":
        interference(a.build, a.seeds)
    if a.only != "interference":
        ends(a.build)


if __name__ == "__main__":
    sys.exit(main())
