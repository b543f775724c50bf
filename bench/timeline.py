#!/usr/bin/env python3
"""What held up the band decoder on P threads, from the timeline of one run.

The finder watches the hops on the calling thread; the signals' decoders decode their parts of
the rounds on the pool, each signal's in order, while the finder watches on. The finder waits
for a signal being measured at once (its decoding runs on the finder's thread then), and for a
signal measured already once its part is some seconds old. This prints the run's span, the
finder's own time, its waits (for signals being measured and for the others), the processor
time of the decoding and how many threads decoded, on average, in each tenth of the span.

    git apply bench/engine_timeline.patch && cmake --build build --target tallowave-decode
    TALLOWAVE_TIMELINE=band.timeline build/bin/tallowave-decode -t 8 --json band.txt > /dev/null
    git apply -R bench/engine_timeline.patch && cmake --build build --target tallowave-decode
    bench/timeline.py band.timeline
"""
import sys


def summarise(path):
    records = []
    with open(path) as lines:
        for line in lines:
            kind, start, end, signal, measuring, hop = line.split()
            records.append((kind, float(start), float(end), int(signal), measuring == "1"))
    first = min(start for _, start, _, _, _ in records)
    last = max(end for _, _, end, _, _ in records)
    span = last - first

    def total(kind, measuring=None):
        return sum(end - start for k, start, end, _, m in records
                   if k == kind and (measuring is None or m == measuring))

    print(f"{path}: span {span:.3f} s; finder {total('F'):.3f} s; its waits for signals being "
          f"measured {total('W', True):.3f} s, for the others {total('W', False):.3f} s")
    print(f"decoding {total('T'):.3f} s of threads' time, {total('T', True):.3f} s of it for "
          "signals being measured (mostly on the finder's thread)")
    tenths = [0.0] * 10
    for kind, start, end, _, _ in records:
        if kind != "T":
            continue
        for k in range(10):
            low = first + span * k / 10
            high = first + span * (k + 1) / 10
            tenths[k] += max(0.0, min(end, high) - max(start, low))
    print("threads decoding, by tenth of the span: " +
          " ".join(f"{t / (span / 10):.1f}" for t in tenths))


for name in sys.argv[1:]:
    summarise(name)
