"""The Python module's overhead against tallowave -r on ten-minute waveforms, one per mode.

For each 31-baud mode it transmits a phrase long enough for ten minutes of audio (at least
6,615,000 samples) with tallowave.transmit, writes it as a waveform file, checks that
tallowave.receive gives the text tallowave -r prints, then quotes the median wall time of:
  tallowave -r      the program reading the waveform file (parsing included)
  receive(array)    tallowave.receive on the same samples as a numpy int16 array
  Receiver.push     the same through the streaming receiver, in blocks of 16384 samples
  trace(array)      the same with every stage recorded
  one symbol        tallowave.receive on 352 samples: the fixed cost of a call (alphabet
                    file read, chain built)

Usage (from the repository, after building):
    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [--runs N] [--exe PATH]
"""

import argparse
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import tallowave

TEN_MINUTES = 600 * tallowave.SAMPLE_RATE
BLOCK = 16384
PHRASE = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "


def median_seconds(runs, action):
    action()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def streamed(samples, mode):
    receiver = tallowave.Receiver(mode)
    for start in range(0, samples.size, BLOCK):
        receiver.push(samples[start : start + BLOCK])
    receiver.finish()


def main():
    root = pathlib.Path(__file__).resolve().parents[1]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--exe", default=str(root / "build/bin/tallowave"))
    arguments = parser.parse_args()
    exe = pathlib.Path(arguments.exe).resolve()
    work = pathlib.Path(tempfile.mkdtemp())
    try:
        shutil.copy(root / "alphabet.txt", work / "alphabet.txt")
        print(f"tallowave module overhead: {exe}, median of {arguments.runs} runs\n")
        print("| Mode | Samples | tallowave -r s | receive(array) s | ratio | Receiver.push s | "
              "trace(array) s | one symbol ms |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for mode, letters in [("BPSK31", "B"), ("QPSK31", "Q"), ("QPSK31R", "QR")]:
            repeats = 1
            while (samples := tallowave.transmit(PHRASE * repeats, mode=mode)).size < TEN_MINUTES:
                repeats = repeats * TEN_MINUTES // samples.size + 1
            (work / "wave.txt").write_text("\n".join(map(str, samples.tolist())) + "\n")
            command = [str(exe), f"-r{letters}", "-f", "wave.txt", "-c", "1000"]
            printed = subprocess.run(command, cwd=work, check=True, capture_output=True).stdout
            text = tallowave.receive(samples, mode=mode, alphabet=work / "alphabet.txt")
            if printed.split(b"\n", 3)[3] != text + b"\nReception complete\n":
                sys.exit(f"receive() and tallowave -r disagree in {mode}")
            program = median_seconds(
                arguments.runs,
                lambda: subprocess.run(command, cwd=work, check=True, stdout=subprocess.DEVNULL))
            module = median_seconds(arguments.runs, lambda: tallowave.receive(samples, mode=mode))
            stream = median_seconds(arguments.runs, lambda: streamed(samples, mode))
            traced = median_seconds(arguments.runs, lambda: tallowave.trace(samples, mode=mode))
            short = samples[:352]
            call = median_seconds(10 * arguments.runs, lambda: tallowave.receive(short, mode=mode))
            print(f"| {mode} | {samples.size} | {program:.3f} | {module:.3f} | "
                  f"{module / program:.2f} | {stream:.3f} | {traced:.3f} | {1000 * call:.2f} |")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
