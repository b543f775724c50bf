#!/usr/bin/python3
"""Text printed twice: decodes every faded transmission of the corpus blind and counts those
where two lines near the signal's centre reproduce the same stretch of the sent text.

A line reproduces a stretch when it shares a run of at least six characters with the sent
text; two lines of one transmission that reproduce overlapping stretches of six or more
characters print that text twice. Made for the corpus of bench/decode-corpus.sh.

    bench/duplicated-text.py [--dir /tmp/tallowave-decode-corpus] [--bin build/bin] [--jobs 3]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
from difflib import SequenceMatcher

WINDOW_HZ = 15
RUN = 6


def stretches(line, sent):
    matcher = SequenceMatcher(None, line, sent, autojunk=False)
    return [(b.b, b.b + b.size) for b in matcher.get_matching_blocks() if b.size >= RUN]


def longest_repeat(lines, sent):
    """The longest stretch of the sent text that two of the lines both reproduce."""
    found = [stretches(line, sent) for line in lines]
    longest = 0
    for i, first in enumerate(found):
        for second in found[i + 1:]:
            for a in first:
                for b in second:
                    longest = max(longest, min(a[1], b[1]) - max(a[0], b[0]))
    return longest if longest >= RUN else 0


def decode(program, corpus, entry):
    out = subprocess.run([program, "--json", "--threads", "1",
                          os.path.join(corpus, entry["file"])],
                         capture_output=True, text=True, check=False).stdout
    records = [json.loads(line) for line in out.splitlines() if line.strip()]
    near = [r["text"] for r in records if abs(r["frequency"] - entry["centre"]) <= WINDOW_HZ]
    return entry, longest_repeat(near, entry["text"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=os.environ.get("TALLOWAVE_CORPUS",
                                                         "/tmp/tallowave-decode-corpus"))
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    with open(os.path.join(args.dir, "corpus.jsonl"), encoding="utf-8") as corpus:
        entries = [e for e in map(json.loads, corpus) if e["set"] == "fading"]
    program = os.path.join(args.bin, "tallowave-decode")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda e: decode(program, args.dir, e), entries))
    print("| channel | transmissions | printed twice |")
    print("|---|---|---|")
    for channel in sorted({e["channel"] for e in entries}):
        picked = [(e, n) for e, n in results if e["channel"] == channel]
        twice = [f"{e['name']} ({n} characters)" for e, n in picked if n]
        print(f"| {channel} | {len(picked)} | {len(twice)}{': ' + ', '.join(twice) if twice else ''} |")


if __name__ == "__main__":
    main()
