#!/usr/bin/env python3
"""The band decoder's time on P threads, modelled from the task times of one run on 1 thread.

The engine runs its decoders in rounds (one per checkpoint); a round ends when its last task
does. Each task's time is recorded with how much of it is a critical path that threads cannot
shorten (its side-by-side parts counted by their longest). On P threads a round lasts at least
its longest path and at least its work shared by P; the rounds add up. The finder and the
reading of the input come on top (time a run with `--band` narrow enough to find nothing).

    git apply bench/engine_timing.patch && cmake --build build --target tallowave-decode
    TALLOWAVE_TIMING=band.timing build/bin/tallowave-decode -t 1 --json band.txt > /dev/null
    git apply -R bench/engine_timing.patch
    bench/critical_path.py band.timing
"""
import collections
import sys


def model(path):
    rounds = collections.defaultdict(list)
    with open(path) as records:
        for record in records:
            number, total, critical = record.split()
            rounds[int(number)].append((float(total), float(critical)))
    work = sum(total for tasks in rounds.values() for total, _ in tasks)
    print(f"{path}: {len(rounds)} rounds, decoders {work:.2f} s on one thread")
    print("| threads | whole tasks s | side-by-side parts split s |")
    print("|---|---|---|")
    for threads in (1, 4, 8, 15):
        whole = split = 0.0
        for tasks in rounds.values():
            shared = sum(total for total, _ in tasks) / threads
            if threads == 1:
                whole += shared
                split += shared
                continue
            whole += max(max(total for total, _ in tasks), shared)
            split += max(max(critical for _, critical in tasks), shared)
        print(f"| {threads} | {whole:.2f} | {split:.2f} |")


for name in sys.argv[1:]:
    model(name)
