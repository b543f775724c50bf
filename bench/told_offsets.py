#!/usr/bin/env python3
"""Told decoding with the centre given a few hertz off the carrier, as a user clicks near a signal.

    told_offsets.py --sources DIR [--dir DIR] [--bin DIR] [--modes LIST] [--seeds N] [--jobs N]

Each source (sources/fldigi-MODE.wav and sources/tallowave-MODE.wav of a decode corpus, see
bench/decode-corpus.sh) between 1 s of silence on each side, in white noise at five SNRs 2 dB
apart in 2500 Hz from a little under the told 10 % point up, several seeds; every file decoded
with `tallowave-decode -c F -m MODE` at F 0, +-3, +-5 and +-8 Hz from the true centre (times the
rate over 31.25 baud at the faster rates). Prints the mean CER % per offset and SNR, in Markdown.
The noisy files are written to --dir once and reused.
"""

import argparse
import json
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import decode_bench as db

LOWEST = {"BPSK31": -16, "QPSK31": -14, "BPSK63": -13, "QPSK63": -11, "BPSK125": -10,
          "QPSK125": -8}
SNR_STEPS = 5
OFFSETS = [0, 3, -3, 5, -5, 8, -8]  # Hz at 31.25 baud
SOURCES = (("fldigi", db.FLDIGI_TEXT, db.FLDIGI_CENTRE), ("tallowave", db.OWN_TEXT, db.OWN_CENTRE))


def noisy_files(sources, folder, mode, seeds):
    """(source, snr, path, text, centre) of every noisy file of a mode, made where missing."""
    files = []
    for source, text, centre in SOURCES:
        samples = db.read_wav(sources / f"{source}-{mode}.wav")
        power = db.signal_power(samples)
        clean = np.concatenate([db.silence(1.0), samples, db.silence(1.0)])
        for snr in range(LOWEST[mode], LOWEST[mode] + 2 * SNR_STEPS, 2):
            for run in range(seeds):
                name = f"told-offset-{source}-{mode}-{snr:+03d}-r{run}"
                path = folder / f"{name}.wav"
                if not path.exists():
                    noise = db.rng_for(7, name).normal(0.0, db.noise_sigma(power, snr), len(clean))
                    db.write_wav(path, db.to_level(clean + noise))
                files.append((source, snr, path, text, centre))
    return files


def told_cer(binary, mode, path, text, centre):
    run = subprocess.run([str(binary), "--alphabet", str(db.ROOT / "alphabet.txt"), "--json",
                          "-t", "1", "-c", f"{centre:.2f}", "-m", mode, str(path)],
                         capture_output=True, check=False)
    lines = [json.loads(line) for line in run.stdout.decode("latin-1").splitlines() if line]
    return min(1.0, db.cer(db.plain(text), db.plain("".join(line["text"] for line in lines))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", type=Path, required=True)
    parser.add_argument("--dir", type=Path, default=Path("/tmp/told-offsets"))
    parser.add_argument("--bin", type=Path, default=db.ROOT / "build" / "bin")
    parser.add_argument("--modes", default="QPSK31,QPSK63,QPSK125")
    parser.add_argument("--seeds", type=int, default=6)
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    args.dir.mkdir(parents=True, exist_ok=True)
    binary = args.bin / "tallowave-decode"
    for mode in args.modes.split(","):
        files = noisy_files(args.sources, args.dir, mode, args.seeds)
        scale = db.baud(mode) / 31.25
        jobs = [(file, offset) for file in files for offset in OFFSETS]
        with ThreadPoolExecutor(args.jobs) as pool:
            cers = list(pool.map(lambda job: told_cer(binary, mode, job[0][2], job[0][3],
                                                      job[0][4] + job[1] * scale), jobs))
        for source, _, _ in SOURCES:
            print(f"\n{mode}, {source}: mean CER % told at offsets of Hz x {scale:g}\n")
            print("| SNR | " + " | ".join(f"{offset:+d}" for offset in OFFSETS) + " |")
            print("|---" * (len(OFFSETS) + 1) + "|")
            for snr in sorted({file[1] for file in files}) + [None]:
                row = [np.mean([cer for (file, offset), cer in zip(jobs, cers)
                                if file[0] == source and offset == wanted
                                and (snr is None or file[1] == snr)]) for wanted in OFFSETS]
                label = "all" if snr is None else f"{snr:+d}"
                print(f"| {label} | " + " | ".join(f"{100 * value:.1f}" for value in row) + " |")


if __name__ == "__main__":
    main()
