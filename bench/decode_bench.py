#!/usr/bin/env python3
"""The yardstick of tallowave-decode on realistic input: a corpus and the receivers' scores on it.

    decode_bench.py corpus  [--dir DIR] [--seed N] [--seeds N] [--step DB] [--no-fldigi] [--bin DIR]
    decode_bench.py quality [--dir DIR] [--no-fldigi] [--jobs N] [--sections abcdef] [--bin DIR]

Run through bench/decode-corpus.sh and bench/decode-quality.sh, which document the options.
The corpus is a folder of 11025 Hz 16-bit WAV files and a manifest (corpus.jsonl) that gives each
file's mode, centre, sent text and what is checked on it. Every file is a function of the
sources and the seed: noise, dither and splits come from generators seeded by the seed and the
file's name, sox runs in its repeatable mode. fldigi's transmissions are recorded once per folder
(sources/) and its receptions are cached by the hash of the file they were made from.

SNR is that of tallowave-channel --snr: the signal's mean power over the noise's in 2500 Hz (the
noise over the whole 0-5512.5 Hz band is 5512.5/2500 times stronger); the signal's power is
taken over its transmission (from the first to the last sample above 1 % of its peak), so the
silence around it does not count. CER is the edit distance between the sent text and the
closest stretch of the received text, over the sent text's length: characters invented before
or after the text are counted by the checklist, not by the CER.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

RATE = 11025
MODES = ["BPSK31", "QPSK31", "BPSK63", "QPSK63", "BPSK125", "QPSK125"]
ROOT = Path(__file__).resolve().parent.parent
FLDIGI = Path(os.environ.get("FLDIGI_DIR", "/work/shared/fldigi"))
FLDIGI_TEXT = "cq cq de fldigi the quick brown fox jumps over the lazy dog 0123456789 k"
FLDIGI_CENTRE = 1234.0
OWN_TEXT = "cq cq de tallowave the quick brown fox jumps over the lazy dog 0123456789 k"
OWN_CENTRE = 1500.3
LATENCY_TEXT = "cq cq de tallowave\nthe quick brown fox\njumps over the lazy dog 0123456789 k\n"
# The crowded band's overs: some 80 s at 31.25 baud.
LONG_TEXT = ("cq cq cq de fldigi fldigi pse k ge om tnx fer the call ur rst is 579 579 in the "
             "evening qsb the name here is ann ann and the qth is a small town by the sea the rig "
             "is an old transceiver at fifty watts into a wire dipole up ten metres wx is cold and "
             "windy with rain all day so i am glad to be inside at the radio hw copy btu de fldigi k")
NEIGHBOUR_TEXT = ("qrz de neighbour pse k ur rst 599 599 name is bob bob qth is far away "
                  "rig is a homebrew kit ant dipole wx is cold and wet tnx fer the call 73 sk")
# The SNR at which each mode's sweep starts (quick runs step 2 dB from here, 12 dB up).
SWEEP_LOW = {"BPSK31": -17, "QPSK31": -15, "BPSK63": -14, "QPSK63": -12, "BPSK125": -11,
             "QPSK125": -9}
SWEEP_SPAN = 12
WINDOW_HZ = 15.0  # a line within this of the signal's centre is the signal's
CHANNELS = ["good", "moderate", "poor"]
# Fading sweeps start this far above the white-noise sweep's start, in FADING_STEP steps.
FADING_LIFT = 8
FADING_STEP = 5
FADING_POINTS = 5
FADING_LEVEL = 2000.0  # RMS of a transmission as it goes into the channel: its peaks stay in 16 bits
CROWDED_SECONDS = 90.0
CROWDED_SIGNALS = 37
CROWDED_LOWEST = 350.0
CROWDED_NOISE = 100.0  # standard deviation of the crowded band's white noise before it is levelled
REFERENCE_BANDWIDTH = 2500.0


def baud(mode):
    return {"31": 31.25, "63": 62.5, "125": 125.0}[mode.rstrip("R")[4:]]


# ---- audio --------------------------------------------------------------------------------------

def read_wav(path):
    with wave.open(str(path)) as w:
        if w.getframerate() != RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit(f"{path}: not 11025 Hz 16-bit mono")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write_wav(path, samples):
    """Rounds to 16 bits (clipping counted in the return value) and writes atomically."""
    rounded = np.round(samples)
    clipped = int(np.count_nonzero((rounded > 32767) | (rounded < -32768)))
    data = np.clip(rounded, -32768, 32767).astype("<i2").tobytes()
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    part = path.with_name(path.name + ".part")
    with wave.open(str(part), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)
    part.replace(path)
    return clipped


def on_air(samples):
    """First and last sample (exclusive end) above 1 % of the peak."""
    loud = np.flatnonzero(np.abs(samples) > 0.01 * np.max(np.abs(samples)))
    return int(loud[0]), int(loud[-1]) + 1


def signal_power(samples):
    start, end = on_air(samples)
    return float(np.mean(samples[start:end] ** 2))


def noise_sigma(power, snr):
    """Standard deviation of white noise over 0-5512.5 Hz for SNR dB in 2500 Hz."""
    return float(np.sqrt(power / 10 ** (snr / 10) * (RATE / 2) / REFERENCE_BANDWIDTH))


def silence(seconds):
    return np.zeros(int(round(seconds * RATE)))


def tone(freq, seconds, amplitude):
    t = np.arange(int(round(seconds * RATE))) / RATE
    return amplitude * np.sin(2 * np.pi * freq * t)


def rng_for(seed, name):
    return np.random.default_rng([seed, zlib.crc32(name.encode())])


def to_level(samples, rms=3000.0):
    """Scaled to a mean power that leaves room for noise peaks in 16 bits."""
    return samples * (rms / np.sqrt(np.mean(samples ** 2)))


def analytic(samples):
    """x + j H{x}: the signal with its negative frequencies removed."""
    spectrum = np.fft.fft(samples)
    weights = np.zeros(len(samples))
    weights[0] = 1.0
    weights[1:(len(samples) + 1) // 2] = 2.0
    if len(samples) % 2 == 0:
        weights[len(samples) // 2] = 1.0
    return np.fft.ifft(spectrum * weights)


def shifted(samples, hertz):
    """The signal moved up by hertz (down when negative), single-sideband."""
    t = np.arange(len(samples)) / RATE
    return np.real(analytic(samples) * np.exp(2j * np.pi * hertz * t))


def channel_seed(seed, name):
    return zlib.crc32(f"{seed}-{name}".encode()) & 0x7FFFFFFF


# ---- text ---------------------------------------------------------------------------------------

def fitting_distance(reference, received):
    """Edit distance between reference and the closest substring of received."""
    previous = [0] * (len(received) + 1)
    for i, r in enumerate(reference, 1):
        current = [i] + [0] * len(received)
        for j, c in enumerate(received, 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (r != c))
        previous = current
    return min(previous)


def cer(reference, received):
    return fitting_distance(reference, received) / len(reference)


def plain(text):
    return text.replace("\r", "").replace("\n", "")


# ---- programs -----------------------------------------------------------------------------------

class Programs:
    def __init__(self, bin_dir, threads=1):
        self.bin = Path(bin_dir)
        self.threads = threads
        self.alphabet = str(ROOT / "alphabet.txt")
        for name in ("tallowave-encode", "tallowave-decode", "tallowave-channel"):
            if not (self.bin / name).is_file():
                sys.exit(f"no {name} in {self.bin} (build first)")

    def encode(self, text, mode, centre, out, *extra):
        subprocess.run([str(self.bin / "tallowave-encode"), "--alphabet", self.alphabet, "-m", mode,
                        "-c", str(centre), *extra, "-o", str(out), "--", text],
                       check=True, stderr=subprocess.DEVNULL)

    def channel(self, samples, *options):
        """samples through tallowave-channel with the options (waveform text in and out)."""
        text = "\n".join(map(str, np.round(samples).astype(np.int64).tolist())) + "\n"
        run = subprocess.run([str(self.bin / "tallowave-channel"), *options, "-", "-"],
                             input=text.encode(), capture_output=True, check=True)
        return np.array(run.stdout.split(), dtype=np.float64)

    def decode_command(self, *args):
        return [str(self.bin / "tallowave-decode"), "--alphabet", self.alphabet, "--json",
                "-t", str(self.threads), *args]

    def decode(self, path, *args):
        """The decoder's JSON lines on a file."""
        run = subprocess.run(self.decode_command(*args, str(path)), capture_output=True,
                             check=False)
        if run.returncode != 0:
            print(f"tallowave-decode {' '.join(args)} {path}: exit status {run.returncode}",
                  file=sys.stderr)
        return [json.loads(line) for line in run.stdout.decode("latin-1").splitlines() if line]


def fldigi_available():
    return (FLDIGI / "fldigi-rx.sh").is_file() and shutil.which("fldigi") is not None


def record_with_fldigi(mode, wav, text=FLDIGI_TEXT):
    """fldigi's transmission of a text in a mode, written to wav when it succeeds."""
    part = wav.with_name(wav.stem + ".part.wav")
    run = subprocess.run([str(FLDIGI / "fldigi-tx.sh"), text, mode, str(int(FLDIGI_CENTRE)),
                          str(part)], check=False, env=dict(os.environ, FLDIGI_QUIET="1"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode == 0:
        part.replace(wav)
    else:
        print(f"fldigi-tx.sh failed for {mode}: {run.stderr.decode(errors='replace')[-300:]}",
              file=sys.stderr)


def fldigi_receive(path, mode, centre, cache):
    """fldigi's text for a file (squelch off, AFC on), cached by the file's hash."""
    digest = hashlib.sha256(Path(path).read_bytes()).hexdigest()[:24]
    key = Path(cache) / f"{digest}-{mode}-{round(centre)}.txt"
    if key.exists():
        return key.read_bytes().decode("latin-1")
    env = dict(os.environ, FLDIGI_SQUELCH="off", FLDIGI_AFC="1", FLDIGI_QUIET="1")
    run = subprocess.run([str(FLDIGI / "fldigi-rx.sh"), str(path), mode.rstrip("R"),
                          str(round(centre))], capture_output=True, env=env, check=False)
    if run.returncode != 0:
        return None
    key.parent.mkdir(parents=True, exist_ok=True)
    part = key.with_name(key.name + ".part")
    part.write_bytes(run.stdout)
    part.replace(key)
    return run.stdout.decode("latin-1")


# ---- the corpus ---------------------------------------------------------------------------------

class Corpus:
    def __init__(self, folder, seed, programs):
        self.dir = Path(folder)
        self.seed = seed
        self.programs = programs
        self.entries = []
        self.sources = {}

    def add(self, name, samples, **fields):
        path = self.dir / "files" / f"{name}.wav"
        clipped = write_wav(path, samples)
        self.entries.append({"file": str(path.relative_to(self.dir)), "name": name,
                             "clipped": clipped, **fields})

    def record_fldigi(self, use_fldigi):
        """fldigi's transmission of each mode, recorded once (or the test fixtures without it)."""
        sources = self.dir / "sources"
        sources.mkdir(parents=True, exist_ok=True)
        jobs = []
        for mode in MODES:
            wav = sources / f"fldigi-{mode}.wav"
            if not wav.exists() and use_fldigi:
                jobs.append((mode, wav))
        with ThreadPoolExecutor(6) as pool:
            list(pool.map(lambda job: record_with_fldigi(*job), jobs))
        for mode in MODES:
            wav = sources / f"fldigi-{mode}.wav"
            if wav.exists():
                self.sources[("fldigi", mode)] = (read_wav(wav), FLDIGI_TEXT, FLDIGI_CENTRE)
            else:
                fixture = ROOT / "tests" / "fixtures" / "fldigi" / f"{mode}-1234.flac"
                converted = sources / f"fixture-{mode}.wav"
                subprocess.run(["sox", "-R", str(fixture), str(converted)], check=True)
                self.sources[("fldigi", mode)] = (read_wav(converted), "cq de fldigi 73", 1234.0)

    def encode_own(self):
        for mode in MODES:
            wav = self.dir / "sources" / f"tallowave-{mode}.wav"
            self.programs.encode(OWN_TEXT, mode, OWN_CENTRE, wav)
            self.sources[("tallowave", mode)] = (read_wav(wav), OWN_TEXT, OWN_CENTRE)

    def padded(self, samples, before=1.0, after=1.0):
        return np.concatenate([silence(before), samples, silence(after)])

    def noisy(self, name, samples, power, snr):
        rng = rng_for(self.seed, name)
        mix = samples + rng.normal(0.0, noise_sigma(power, snr), len(samples))
        return to_level(mix)

    def sensitivity(self, seeds, step, ranges=None, sources=None):
        """Each source in white noise over its mode's sweep, or only the modes of `ranges`
        ({mode: (low, high)} dB) of the `sources` named."""
        for (source, mode), (samples, text, centre) in self.sources.items():
            if ranges is not None and (mode not in ranges or source not in sources):
                continue
            low, high = ranges[mode] if ranges else (SWEEP_LOW[mode], SWEEP_LOW[mode] + SWEEP_SPAN)
            power = signal_power(samples)
            clean = self.padded(samples)
            for snr in np.arange(low, high + 0.01, step):
                for run in range(seeds):
                    name = f"sens-{source}-{mode}-{snr:+05.1f}-r{run}"
                    self.add(name, self.noisy(name, clean, power, snr), set="sensitivity",
                             source=source, mode=mode, centre=centre, text=text, snr=float(snr),
                             run=run)

    def resampled(self, seeds):
        """fldigi's recordings through 8 and 48 kHz with sox's dither, with a little noise."""
        scratch = Path(tempfile.mkdtemp(dir=self.dir))
        for mode in MODES:
            samples, text, centre = self.sources[("fldigi", mode)]
            original = scratch / f"{mode}.wav"
            write_wav(original, self.padded(samples))
            for via in (None, 8000, 48000):
                path = original
                if via:
                    middle, back = scratch / f"{mode}-{via}.wav", scratch / f"{mode}-{via}-back.wav"
                    subprocess.run(["sox", "-R", str(original), "-r", str(via), str(middle)],
                                   check=True)
                    subprocess.run(["sox", "-R", str(middle), "-r", str(RATE), str(back)],
                                   check=True)
                    path = back
                resampled = read_wav(path)
                for run in range(seeds):
                    name = f"resampled-{mode}-{via or RATE}-r{run}"
                    # sox's whitenoise vol 0.003: 98 counts peak, uniform
                    noise = rng_for(self.seed, name).uniform(-98.3, 98.3, len(resampled))
                    self.add(name, resampled + noise, set="resampled", source="fldigi", mode=mode,
                             centre=centre, text=text, via=via or RATE, run=run)
        shutil.rmtree(scratch)

    def interference(self, seeds):
        """The weak BPSK31 signal at +5 dB next to a steady carrier or a strong neighbour."""
        samples, text, centre = self.sources[("tallowave", "BPSK31")]
        power = signal_power(samples)
        weak = self.padded(samples, 4.0, 4.0)
        neighbour_wav = self.dir / "sources" / "neighbour.wav"
        cases = [("carrier", 15, 20), ("carrier", 30, 20), ("carrier", 30, 0),
                 ("neighbour", 40, 20), ("neighbour", 50, 20), ("neighbour", 60, 20),
                 ("neighbour", 40, 30), ("neighbour", 50, 30), ("neighbour", 60, 30)]
        for kind, offset, level in cases:
            amplitude = np.sqrt(power * 10 ** (level / 10))
            if kind == "carrier":
                other = tone(centre + offset, len(weak) / RATE, amplitude * np.sqrt(2))
            else:
                self.programs.encode(NEIGHBOUR_TEXT, "BPSK31", centre + offset, neighbour_wav)
                strong = read_wav(neighbour_wav)
                strong = strong[: len(weak)] * (amplitude / np.sqrt(signal_power(strong)))
                other = np.concatenate([silence(2.0), strong])[: len(weak)]
                other = np.concatenate([other, np.zeros(len(weak) - len(other))])
            for run in range(seeds):
                name = f"interference-{kind}-{offset}Hz-{level}dB-r{run}"
                self.add(name, self.noisy(name, weak + other, power, 5.0), set="interference",
                         source="tallowave", mode="BPSK31", centre=centre, text=text, kind=kind,
                         offset=offset, level=level, run=run)

    def check(self, name, label, samples, rule, **fields):
        self.add(f"check-{name}", samples, set="checklist", label=label, rule=rule, **fields)

    def encoded(self, text, mode, centre=1000.0, *extra):
        wav = self.dir / "sources" / "check.wav"
        self.programs.encode(text, mode, centre, wav, *extra)
        return read_wav(wav)

    def checklist(self):
        rng = rng_for(self.seed, "checklist")
        phrase = "CQ CQ de test"
        for mode in MODES:
            bare = self.encoded(phrase, mode)
            self.check(f"end-{mode}", f"last character, input ends with the signal, {mode}", bare,
                       "text", mode=mode, centre=1000.0, text=phrase)
            covered = np.concatenate([bare / 2, silence(2.0)])
            covered += rng.normal(0, noise_sigma(signal_power(bare), 20.0), len(covered))
            self.check(f"end-noise-{mode}", f"last character, noise after the signal, {mode}",
                       covered, "text", mode=mode, centre=1000.0, text=phrase)
        for mode in ("BPSK63", "QPSK63", "BPSK125", "QPSK125"):
            self.check(f"hello-{mode}", f"short phrase \"hello\", {mode}",
                       self.padded(self.encoded("hello", mode)), "text", mode=mode,
                       centre=1000.0, text="hello")
        for mode in MODES:
            first, second = "first over de test", "second over de test"
            both = np.concatenate([silence(1.0), self.encoded(first, mode), silence(2.0),
                                   self.encoded(second, mode), silence(1.0)])
            self.check(f"overs-{mode}", f"two overs 2 s apart, {mode}", both, "texts", mode=mode,
                       centre=1000.0, texts=[first, second])
        one_two = "test one two three"
        for lead in (0.25, 3.0, 4.25):
            self.check(f"lead-{lead}", f"silence of {lead} s before, BPSK31: exact",
                       self.padded(self.encoded(one_two, "BPSK31"), lead, 1.0), "text",
                       mode="BPSK31", centre=1000.0, text=one_two)
        for mode, centre in (("BPSK31", 1000.0), ("QPSK63", OWN_CENTRE)):
            # a hair below full scale, so that the rounding noise does not clip
            clean = self.padded(self.encoded(one_two, mode, centre), 2.0, 2.0) * 0.9999
            self.check(f"lsb-{mode}", f"+-1 LSB noise in the silence, full-scale {mode} at "
                       f"{centre} Hz: exact, no phantom lines",
                       clean + rng.integers(-1, 2, len(clean)), "text", mode=mode, centre=centre,
                       text=one_two)
        clean = self.padded(self.encoded(one_two, "BPSK31", 1000.0, "--level", "6"), 2.0, 2.0)
        self.check("dc", "DC offset of 2000, BPSK31: exact, no phantom lines", clean + 2000.0,
                   "text", mode="BPSK31", centre=1000.0, text=one_two)
        self.check("constant", "constant full-scale input, 10 s: nothing printed",
                   np.full(10 * RATE, 32767.0), "silent")
        self.check("band", "--band 1000-2000, signal at 999.9 Hz: nothing printed",
                   self.padded(self.encoded(one_two, "BPSK31", 999.9)), "silent",
                   args=["--band", "1000-2000"])
        for width in (31, 62, 125, 250):
            spectrum = np.fft.rfft(rng.normal(0, 1, 30 * RATE))
            freqs = np.fft.rfftfreq(30 * RATE, 1 / RATE)
            spectrum[np.abs(freqs - 1500) > width / 2] = 0
            band_noise = to_level(np.fft.irfft(spectrum, 30 * RATE)) + rng.normal(0, 30, 30 * RATE)
            self.check(f"narrow-{width}",
                       f"noise {width} Hz wide at 1500 Hz, 30 s: nothing printed",
                       band_noise, "silent")
        for (source, mode), (samples, text, centre) in self.sources.items():
            self.check(f"clean-{source}-{mode}", f"clean {source} {mode}: exact, no phantom lines",
                       self.padded(samples), "text", mode=mode, centre=centre, text=text)

    def latency(self):
        """Three lines in each mode, 3 s of noise before and 12 s after (longer than the
        decoder's lag, so that its lag and not the end of the input shows): fed through a FIFO
        by the quality run."""
        for mode in MODES:
            samples = self.encoded(LATENCY_TEXT, mode, OWN_CENTRE)
            start, end = on_air(samples)
            name = f"latency-{mode}"
            mix = self.noisy(name, self.padded(samples, 3.0, 12.0), signal_power(samples), 10.0)
            self.add(name, mix, set="latency", mode=mode, centre=OWN_CENTRE, text=LATENCY_TEXT,
                     start=(start + 3 * RATE) / RATE, end=(end + 3 * RATE) / RATE)

    def faded(self, name, samples, *options):
        """A transmission brought to FADING_LEVEL, through tallowave-channel with the options and
        a seed of its own, and its power as sent (the reference of its SNR)."""
        level = samples * (FADING_LEVEL / np.sqrt(signal_power(samples)))
        return (self.programs.channel(level, *options, "--seed", str(channel_seed(self.seed, name))),
                signal_power(level))

    def fading(self, runs):
        """Each source through good, moderate and poor fading at FADING_POINTS SNRs, runs
        transmissions a point, each with its own fading and noise."""
        jobs = []
        for (source, mode), (samples, text, centre) in self.sources.items():
            for channel in CHANNELS:
                low = SWEEP_LOW[mode] + FADING_LIFT
                for snr in range(low, low + FADING_STEP * FADING_POINTS, FADING_STEP):
                    for run in range(runs):
                        jobs.append((source, mode, samples, text, centre, channel, snr, run))

        def one(job):
            source, mode, samples, text, centre, channel, snr, run = job
            name = f"fading-{channel}-{source}-{mode}-{snr:+03d}-r{run}"
            faded, power = self.faded(name, self.padded(samples), "--fading", channel)
            return name, self.noisy(name, faded, power, snr), dict(
                set="fading", source=source, mode=mode, centre=centre, text=text,
                channel=channel, snr=float(snr), run=run)
        with ThreadPoolExecutor(6) as pool:
            for name, samples, fields in pool.map(one, jobs):
                self.add(name, samples, **fields)

    def qsb(self, runs):
        """BPSK31 under 20 dB of QSB with a period of 10 s, at +6 dB."""
        for source in ("fldigi", "tallowave"):
            samples, text, centre = self.sources[(source, "BPSK31")]
            for run in range(runs):
                name = f"qsb-{source}-BPSK31-r{run}"
                faded, power = self.faded(name, self.padded(samples), "--qsb", "20:10")
                self.add(name, self.noisy(name, faded, power, 6.0), set="qsb", source=source,
                         mode="BPSK31", centre=centre, text=text, snr=6.0, run=run)

    def recordings(self):
        """fldigi's long 31.25-baud overs, recorded once per folder, BPSK31, QPSK31 and QPSK31R
        (the QPSK31 recording with every other sample negated, which mirrors its spectrum about
        2756.25 Hz and so turns every phase step the other way), trimmed to the transmission,
        with their text, centre and mode; without fldigi the test fixtures' short ones."""
        sources = self.dir / "sources"
        jobs = [(mode, sources / f"fldigi-long-{mode}.wav") for mode in ("BPSK31", "QPSK31")]
        if fldigi_available():
            with ThreadPoolExecutor(2) as pool:
                list(pool.map(lambda job: record_with_fldigi(job[0], job[1], LONG_TEXT),
                              [job for job in jobs if not job[1].exists()]))
        found = []
        for mode, wav in jobs:
            if wav.exists():
                found.append((read_wav(wav), LONG_TEXT, FLDIGI_CENTRE, mode))
            else:
                fixture = ROOT / "tests" / "fixtures" / "fldigi" / f"{mode}-1234.flac"
                converted = sources / f"fixture-{mode}.wav"
                subprocess.run(["sox", "-R", str(fixture), str(converted)], check=True)
                found.append((read_wav(converted), "cq de fldigi 73", FLDIGI_CENTRE, mode))
        samples, text, centre, _ = found[1]
        mirror = np.where(np.arange(len(samples)) % 2 == 0, 1.0, -1.0)
        found.append((samples * mirror, text, RATE / 2 - centre, "QPSK31R"))
        return [(samples[slice(*on_air(samples))], text, centre, mode)
                for samples, text, centre, mode in found]

    def crowded(self):
        """A 90 s band of 37 of fldigi's 31.25-baud recordings 45-70 Hz apart at -3 to +25 dB,
        each repeated back to back for most of the 90 s, moved to its frequency and started at a
        random time in the rest; once clean and once with every signal through its own good
        fading."""
        rng = rng_for(self.seed, "crowded")
        recordings = self.recordings()
        length = int(CROWDED_SECONDS * RATE)
        centres = CROWDED_LOWEST + np.concatenate(
            [[0.0], np.cumsum(rng.uniform(45.0, 70.0, CROWDED_SIGNALS - 1))])
        levels = rng.permutation(np.linspace(-3.0, 25.0, CROWDED_SIGNALS))
        picks = rng.integers(0, len(recordings), CROWDED_SIGNALS)
        starts = rng.uniform(0.0, 1.0, CROWDED_SIGNALS)
        reference = CROWDED_NOISE ** 2 * REFERENCE_BANDWIDTH / (RATE / 2)
        for faded in (False, True):
            band = rng_for(self.seed, f"crowded-noise-{faded}").normal(0.0, CROWDED_NOISE, length)
            signals = []
            for k in range(CROWDED_SIGNALS):
                samples, text, centre, mode = recordings[picks[k]]
                moved = shifted(samples, round(centres[k], 1) - centre)
                power = signal_power(moved)
                if faded:  # the fading keeps the mean power
                    moved, power = self.faded(f"crowded-{k}", moved, "--fading", "good")
                moved *= np.sqrt(reference * 10 ** (levels[k] / 10) / power)
                first = int(starts[k] * (length - len(moved) - RATE)) + RATE // 2
                band[first:first + len(moved)] += moved
                signals.append({"centre": round(centres[k], 1), "mode": mode, "text": text,
                                "snr": round(float(levels[k]), 2), "start": first / RATE,
                                "end": (first + len(moved)) / RATE})
            name = "crowded-faded" if faded else "crowded-clean"
            self.add(name, to_level(band), set="crowded", faded=faded, signals=signals)

    def determinism(self):
        long = self.dir / "sources" / "long.wav"
        self.programs.encode("hello", "BPSK31", 1000.0, long, "--postamble", "2000")
        self.add("determinism-long", read_wav(long), set="determinism")
        samples, _, _ = self.sources[("tallowave", "QPSK63")]
        name = "determinism-noisy"
        self.add(name, self.noisy(name, self.padded(samples), signal_power(samples), -6.0),
                 set="determinism")

    def write_manifest(self):
        manifest = self.dir / "corpus.jsonl"
        part = manifest.with_name("corpus.jsonl.part")
        with open(part, "w", encoding="utf-8") as out:
            for entry in self.entries:
                out.write(json.dumps(entry) + "\n")
        part.replace(manifest)


def make_corpus(args):
    started = time.monotonic()
    programs = Programs(args.bin)
    corpus = Corpus(args.dir, args.seed, programs)
    if (corpus.dir / "files").exists():
        shutil.rmtree(corpus.dir / "files")
    corpus.record_fldigi(not args.no_fldigi and fldigi_available())
    corpus.encode_own()
    if args.sweep:
        ranges = {mode: (float(low), float(high))
                  for mode, low, high in (sweep.split(":") for sweep in args.sweep)}
        corpus.sensitivity(args.seeds, args.step, ranges, args.sources.split(","))
        corpus.write_manifest()
        print(f"{len(corpus.entries)} files in {corpus.dir}/files, {args.seeds} runs a point")
        return
    corpus.sensitivity(args.seeds, args.step)
    corpus.resampled(args.seeds)
    corpus.interference(args.seeds)
    corpus.checklist()
    corpus.latency()
    corpus.determinism()
    if not args.no_fading:
        corpus.fading(args.fading_runs)
        corpus.qsb(args.fading_runs)
        corpus.crowded()
    corpus.write_manifest()
    clipped = sum(1 for entry in corpus.entries if entry["clipped"])
    print(f"{len(corpus.entries)} files in {corpus.dir}/files ({clipped} with clipped samples), "
          f"seed {args.seed}, {args.seeds} runs a point, {time.monotonic() - started:.0f} s")


# ---- the quality run ----------------------------------------------------------------------------

class Quality:
    def __init__(self, args):
        self.dir = Path(args.dir)
        self.programs = Programs(args.bin)
        self.jobs = min(args.jobs, 6)
        self.use_fldigi = not args.no_fldigi and fldigi_available()
        with open(self.dir / "corpus.jsonl", encoding="utf-8") as manifest:
            self.entries = [json.loads(line) for line in manifest]
        self.cache = self.dir / "fldigi-cache"
        self.fldigi_runs = args.fldigi_runs
        self.fldigi_sources = args.fldigi_sources.split(",")
        self.scores = {}

    def of_set(self, name):
        return [entry for entry in self.entries if entry["set"] == name]

    def path(self, entry):
        return self.dir / entry["file"]

    def parallel(self, function, items):
        with ThreadPoolExecutor(self.jobs) as pool:
            return list(pool.map(function, items))

    # Each receiver's text of the signal in an entry, and the modes it was printed in.
    def blind(self, entry):
        lines = self.programs.decode(self.path(entry))
        near = [line for line in lines if abs(line["frequency"] - entry["centre"]) <= WINDOW_HZ]
        mode = max(near, key=lambda line: len(line["text"]))["mode"] if near else None
        return plain("".join(line["text"] for line in near)), mode, len(lines) - len(near)

    def told(self, entry):
        lines = self.programs.decode(self.path(entry), "-c", str(entry["centre"]), "-m",
                                     entry["mode"])
        return plain("".join(line["text"] for line in lines)), entry["mode"], 0

    def fldigi(self, entry):
        if entry.get("run", 0) >= self.fldigi_runs or entry["source"] not in self.fldigi_sources:
            return None, entry["mode"], 0
        text = fldigi_receive(self.path(entry), entry["mode"], entry["centre"], self.cache)
        return (None if text is None else plain(text)), entry["mode"], 0

    def receivers(self):
        chosen = {"blind": self.blind, "told": self.told}
        if self.use_fldigi:
            chosen["fldigi"] = self.fldigi
        return chosen

    def score(self, entries, receiver):
        """CER and mode of each entry for one receiver, each file scored once per run."""
        def one(entry):
            key = (receiver.__name__, entry["file"])
            if key not in self.scores:
                text, mode, _ = receiver(entry)
                self.scores[key] = (None if text is None else cer(entry["text"], text)), mode
            return self.scores[key]
        return self.parallel(one, entries)

    def results(self, entries):
        return {name: self.score(entries, receiver) for name, receiver in self.receivers().items()}

    def sensitivity(self):
        entries = self.of_set("sensitivity")
        results = {name: self.score(entries, receiver)
                   for name, receiver in self.receivers().items()}
        runs = max(e["run"] for e in entries) + 1
        fldigi = f"; fldigi {min(runs, self.fldigi_runs)}" if "fldigi" in results else ""
        for source in sorted({entry["source"] for entry in entries}):
            print(f"\n### (a) Sensitivity, {source} transmissions in white noise: SNR dB at "
                  f"10 % / 1 % CER ({runs} runs a point{fldigi})\n")
            print("| mode | " + " | ".join(results) + " | blind wrong mode |")
            print("|---|" + "---|" * (len(results) + 1))
            for mode in MODES:
                picked = [i for i, e in enumerate(entries) if e["source"] == source
                          and e["mode"] == mode]
                cells = []
                points = {}
                for name, scores in results.items():
                    points[name] = curve(entries, scores, picked)
                    cells.append(f"{threshold(points[name], 0.10)} / "
                                 f"{threshold(points[name], 0.01)}")
                told_point = threshold_value(points["told"], 0.10)
                above = [i for i in picked if told_point is not None
                         and entries[i]["snr"] >= told_point]
                wrong = sum(1 for i in above if results["blind"][i][1] not in (None, mode))
                cells.append(f"{wrong} of {len(above)}")
                print(f"| {mode} | " + " | ".join(cells) + " |")
            print("\nCER per SNR (mean over the runs), " + ", ".join(results) + ":\n")
            for mode in MODES:
                picked = [i for i, e in enumerate(entries) if e["source"] == source
                          and e["mode"] == mode]
                row = []
                for snr in sorted({entries[i]["snr"] for i in picked}):
                    cells = [dict(curve(entries, scores, picked)).get(snr)
                             for scores in results.values()]
                    row.append(f"{snr:+.0f}: " + "/".join(
                        "-" if c is None else f"{100 * c:.0f}" for c in cells))
                print(f"    {mode:8} " + "  ".join(row))

    def resampled(self):
        entries = self.of_set("resampled")
        print("\n### (a) fldigi's recordings through 8 and 48 kHz (sox dither) with a little "
              "noise: mean CER %, blind wrong modes / phantom lines\n")
        blind = self.parallel(self.blind, entries)
        told = self.parallel(self.told, entries)
        print("| mode | via | blind CER | told CER | blind wrong mode | blind phantom lines |")
        print("|---|---|---|---|---|---|")
        for mode in MODES:
            for via in (RATE, 8000, 48000):
                picked = [i for i, e in enumerate(entries) if e["mode"] == mode and e["via"] == via]
                blind_cer = np.mean([cer(entries[i]["text"], blind[i][0]) for i in picked])
                told_cer = np.mean([cer(entries[i]["text"], told[i][0]) for i in picked])
                wrong = sum(1 for i in picked if blind[i][1] != mode)
                phantoms = sum(blind[i][2] for i in picked)
                print(f"| {mode} | {via} | {100 * blind_cer:.1f} | {100 * told_cer:.1f} | "
                      f"{wrong} of {len(picked)} | {phantoms} |")

    def interference(self):
        entries = self.of_set("interference")
        results = {name: self.score(entries, receiver)
                   for name, receiver in self.receivers().items()}
        print("\n### (b) Interference: BPSK31 at +5 dB next to a stronger signal, mean CER %\n")
        print("| next to it | offset Hz | stronger by dB | " + " | ".join(results) + " |")
        print("|---|---|---|" + "---|" * len(results))
        cases = sorted({(e["kind"], e["offset"], e["level"]) for e in entries})
        for kind, offset, level in cases:
            picked = [i for i, e in enumerate(entries)
                      if (e["kind"], e["offset"], e["level"]) == (kind, offset, level)]
            cells = [mean_percent([scores[i][0] for i in picked]) for scores in results.values()]
            print(f"| {kind} | {offset} | {level} | " + " | ".join(cells) + " |")

    def checklist(self):
        entries = self.of_set("checklist")
        print("\n### (c) Lost and invented text (blind; told where a mode is known)\n")
        print("| check | blind | told | what blind printed |")
        print("|---|---|---|---|")
        blind = self.parallel(lambda e: self.programs.decode(self.path(e), *e.get("args", [])),
                              entries)
        told = self.parallel(lambda e: self.programs.decode(
            self.path(e), "-c", str(e["centre"]), "-m", e["mode"]) if "mode" in e else None,
            entries)
        passed = 0
        for entry, blind_lines, told_lines in zip(entries, blind, told):
            verdict = judge(entry, blind_lines)
            passed += verdict
            told_verdict = "-" if told_lines is None else pass_fail(judge(entry, told_lines))
            print(f"| {entry['label']} | {pass_fail(verdict)} | {told_verdict} | "
                  f"{escape(summary(blind_lines))} |")
        print(f"\n{passed} of {len(entries)} checks pass blind")

    def fading(self):
        """SNR at 10 % CER per mode and channel, and the transmissions lost to a wrong
        decision; then the QSB case."""
        awgn = self.of_set("sensitivity")
        entries = self.of_set("fading")
        if not entries:
            print("\n(f: no fading files in the corpus: make it afresh with bench/decode-corpus.sh)")
            return
        results = self.results(awgn + entries)
        names = list(results)
        runs = max(e["run"] for e in entries) + 1
        for source in sorted({entry["source"] for entry in entries}):
            print(f"\n### (f) Fading, {source} transmissions: SNR dB at 10 % CER, "
                  f"{' / '.join(names)} ({runs} run{'s' if runs > 1 else ''} a point, "
                  f"{FADING_STEP} dB steps; fldigi {min(runs, self.fldigi_runs)})\n")
            print("| mode | AWGN | " + " | ".join(CHANNELS) + " |")
            print("|---|---|" + "---|" * len(CHANNELS))
            for mode in MODES:
                cells = []
                for channel in ["awgn"] + CHANNELS:
                    picked = [i for i, e in enumerate(awgn + entries) if e["source"] == source
                              and e["mode"] == mode and e.get("channel", "awgn") == channel]
                    cells.append(" / ".join(threshold(curve(awgn + entries, results[n], picked),
                                                      0.10) if picked else "-" for n in names))
                print(f"| {mode} | " + " | ".join(cells) + " |")
        print("\nLost blind (CER > 50 % while told's is below 10 %: a wrong mode, rate or centre), "
              "out of the transmissions of each channel; wrong mode: blind's longest line in "
              "another mode or rate where told is below 10 %:\n")
        print("| channel | lost | told below 10 % | wrong mode | which were lost |")
        print("|---|---|---|---|---|")
        for channel in CHANNELS:
            picked = [i for i, e in enumerate(awgn + entries) if e.get("channel") == channel]
            good = [i for i in picked if results["told"][i][0] < 0.10]
            lost = [i for i in good if results["blind"][i][0] > 0.50]
            wrong = [i for i in good if results["blind"][i][1] not in (None, (awgn + entries)[i]["mode"])]
            which = ", ".join(f"{(awgn + entries)[i]['source']} {(awgn + entries)[i]['mode']} "
                              f"{(awgn + entries)[i]['snr']:+.0f} dB as "
                              f"{results['blind'][i][1] or 'nothing'}" for i in lost[:8])
            more = f" and {len(lost) - 8} more" if len(lost) > 8 else ""
            print(f"| {channel} | {len(lost)} of {len(picked)} | {len(good)} | {len(wrong)} | "
                  f"{which or '-'}{more} |")
        print("\nCER per SNR (mean over the runs), " + "/".join(names) + ":\n")
        for source in sorted({entry["source"] for entry in entries}):
            for channel in CHANNELS:
                for mode in MODES:
                    picked = [i for i, e in enumerate(entries) if e["source"] == source
                              and e["mode"] == mode and e["channel"] == channel]
                    scores = {n: [results[n][len(awgn) + i] for i in range(len(entries))]
                              for n in names}
                    row = []
                    for snr in sorted({entries[i]["snr"] for i in picked}):
                        cells = [dict(curve(entries, scores[n], picked)).get(snr) for n in names]
                        row.append(f"{snr:+.0f}: " + "/".join(
                            "-" if c is None else f"{100 * c:.0f}" for c in cells))
                    print(f"    {source:9} {channel:8} {mode:8} " + "  ".join(row))
        self.qsb()

    def qsb(self):
        entries = self.of_set("qsb")
        results = self.results(entries)
        print("\n### (f) BPSK31 under 20 dB of QSB, period 10 s, at +6 dB: CER %, blind's mode\n")
        print("| source | run | " + " | ".join(results) + " | blind's mode |")
        print("|---|---|" + "---|" * (len(results) + 1))
        for i, entry in enumerate(entries):
            cells = ["-" if scores[i][0] is None else f"{100 * scores[i][0]:.1f}"
                     for scores in results.values()]
            print(f"| {entry['source']} | {entry['run']} | " + " | ".join(cells) +
                  f" | {results['blind'][i][1] or 'nothing'} |")

    def crowded(self):
        """The crowded bands: each signal's CER blind and told, wrong modes, phantom lines and
        strong signals missed."""
        entries = self.of_set("crowded")
        if not entries:
            print("\n(g: no crowded bands in the corpus: make it afresh with bench/decode-corpus.sh)")
            return
        print("\n### (g) Crowded bands: 90 s, 37 fldigi recordings at 31.25 baud 45-70 Hz apart, "
              "-3 to +25 dB\n")
        print("| band | blind at <= 2 % CER | told at <= 2 % CER | blind wrong mode | phantom lines "
              "| phantom characters | strong (>= +15 dB) signals blind missed |")
        print("|---|---|---|---|---|---|---|")
        scored = [self.crowded_scores(entry) for entry in entries]
        for entry, (rows, phantoms) in zip(entries, scored):
            wrong = sum(1 for row in rows if row["mode"] not in (None, row["signal"]["mode"]))
            missed = [f"{row['signal']['snr']:+.1f} dB {row['signal']['mode']} at "
                      f"{row['signal']['centre']:.1f} Hz ({100 * row['blind']:.0f} %)"
                      for row in rows if row["signal"]["snr"] >= 15 and row["blind"] > 0.02]
            characters = sum(len(line["text"]) for line in phantoms)
            print(f"| {'good fading' if entry['faded'] else 'clean'} | "
                  f"{sum(row['blind'] <= 0.02 for row in rows)} of {len(rows)} | "
                  f"{sum(row['told'] <= 0.02 for row in rows)} of {len(rows)} | {wrong} | "
                  f"{len(phantoms)} | {characters} | {'; '.join(missed) or 'none'} |")
        print("\nPer signal (frequency, mode, SNR dB: CER % blind/told, blind's mode):\n")
        for entry, (rows, _) in zip(entries, scored):
            print(f"    {entry['name']}:")
            for row in rows:
                s = row["signal"]
                print(f"      {s['centre']:7.1f} {s['mode']:8} {s['snr']:+5.1f}: "
                      f"{100 * row['blind']:.0f}/{100 * row['told']:.0f} {row['mode'] or '-'}")

    def crowded_scores(self, entry):
        signals = entry["signals"]
        assigned, phantoms = crowded_assignment(signals, self.programs.decode(self.path(entry)))
        told = self.parallel(lambda s: self.programs.decode(
            self.path(entry), "-c", str(s["centre"]), "-m", s["mode"]), signals)
        rows = []
        for signal, mine, theirs in zip(signals, assigned, told):
            rows.append({"signal": signal,
                         "blind": cer(signal["text"], plain("".join(l["text"] for l in mine))),
                         "told": cer(signal["text"], plain("".join(l["text"] for l in theirs))),
                         "mode": max(mine, key=lambda l: len(l["text"]))["mode"] if mine else None})
        return rows, phantoms

    def determinism(self):
        print("\n### (d) Determinism: distinct md5 sums of the output (1 = the same every time)\n")
        print("| file | --threads 15, 8 runs | --threads 1, 8 runs | raw PCM through a pipe in "
              "random pieces at random delays, --threads 1, 4 runs | all together |")
        print("|---|---|---|---|---|")
        for entry in self.of_set("determinism"):
            path = self.path(entry)
            sums = {}
            for threads in (15, 1):
                sums[threads] = [md5(subprocess.run(
                    [str(self.programs.bin / "tallowave-decode"), "--alphabet",
                     self.programs.alphabet, "-t", str(threads), str(path)],
                    capture_output=True, check=False).stdout) for _ in range(8)]
            sums["pipe"] = [md5(self.fed_in_pieces(path, seed)) for seed in range(4)]
            every = set().union(*map(set, sums.values()))
            print(f"| {entry['name']} | {len(set(sums[15]))} | {len(set(sums[1]))} | "
                  f"{len(set(sums['pipe']))} | {len(every)} |")

    def fed_in_pieces(self, path, seed):
        """The decoder's output with the file fed through a pipe in random pieces at random
        delays."""
        data = read_wav(path).astype("<i2").tobytes()
        generator = random.Random(seed)
        process = subprocess.Popen([str(self.programs.bin / "tallowave-decode"), "--alphabet",
                                    self.programs.alphabet, "-t", "1", "--raw", str(RATE), "-"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        output = []
        reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
        reader.start()
        position = 0
        while position < len(data):
            size = generator.choice([1, 7, 512, 4096, 65536, generator.randrange(1, 200000)])
            process.stdin.write(data[position:position + size])
            process.stdin.flush()
            position += size
            if generator.random() < 0.2:
                time.sleep(generator.uniform(0, 0.05))
        process.stdin.close()
        reader.join()
        process.wait()
        return output[0]

    def latency(self, speed):
        entries = self.of_set("latency")
        print(f"\n### (e) Latency from a FIFO fed at {speed}x real time, signal seconds\n")
        print("| mode | first character after the signal starts | last character after the "
              "last symbol | final record after the last symbol | most a final record came "
              "after its line's end | records |")
        print("|---|---|---|---|---|---|")
        results = self.parallel(lambda e: self.fed_live(e, speed), entries)
        for entry, result in zip(entries, results):
            print(f"| {entry['mode']} | {result} |")

    def fed_live(self, entry, speed):
        """Feeds the file as raw PCM through a FIFO at `speed` times real time and times each
        line."""
        samples = read_wav(self.path(entry)).astype("<i2").tobytes()
        folder = Path(tempfile.mkdtemp())
        fifo = folder / "input"
        os.mkfifo(fifo)
        process = subprocess.Popen(self.programs.decode_command("--raw", str(RATE), str(fifo)),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        arrivals = []

        def read_lines():
            for line in process.stdout:
                arrivals.append((time.monotonic(), json.loads(line)))
        reader = threading.Thread(target=read_lines)
        reader.start()
        block = 2 * RATE // 100  # 10 ms
        with open(fifo, "wb", buffering=0) as feed:
            began = time.monotonic()
            for position in range(0, len(samples), block):
                due = began + position / 2 / RATE / speed
                time.sleep(max(0.0, due - time.monotonic()))
                feed.write(samples[position:position + block])
        reader.join()
        process.wait()
        shutil.rmtree(folder)
        near = [(t, line) for t, line in arrivals if abs(line["frequency"] - entry["centre"])
                <= WINDOW_HZ and line["text"].strip()]
        if not near:
            return "no text | - | - | - | 0"
        signal_time = [((t - began) * speed, line) for t, line in near]
        first = signal_time[0][0] - entry["start"]
        final_text = signal_time[-1][1]["text"].rstrip()
        # A partial record holds its line's whole text so far: the last character is out with
        # the first record that holds the final text in full.
        shown = next(at for at, line in signal_time if line["text"].startswith(final_text))
        last = shown - entry["end"]
        final = signal_time[-1][0] - entry["end"]
        behind = max(at - line["end"] for at, line in signal_time if not line.get("partial"))
        return f"{first:.1f} | {last:.1f} | {final:.1f} | {behind:.1f} | {len(near)}"


def crowded_assignment(signals, lines):
    """Each signal's lines (within WINDOW_HZ of its centre, the nearest, and within 2 s of its
    time), and the lines of none."""
    assigned = [[] for _ in signals]
    phantoms = []
    for line in lines:
        near = [(abs(line["frequency"] - s["centre"]), k) for k, s in enumerate(signals)
                if abs(line["frequency"] - s["centre"]) <= WINDOW_HZ
                and line["start"] <= s["end"] + 2 and line["end"] >= s["start"] - 2]
        if near:
            assigned[min(near)[1]].append(line)
        else:
            phantoms.append(line)
    return assigned, phantoms


def mean_percent(values):
    """The mean of the values that were measured, in per cent."""
    known = [value for value in values if value is not None]
    return f"{100 * np.mean(known):.0f}" if known else "-"


def curve(entries, scores, picked):
    """(SNR, mean CER) points of the picked entries."""
    by_snr = {}
    for i in picked:
        if scores[i][0] is not None:
            by_snr.setdefault(entries[i]["snr"], []).append(scores[i][0])
    return sorted((snr, float(np.mean(values))) for snr, values in by_snr.items())


def threshold_value(points, level):
    """The SNR where the mean CER falls through `level`, coming down from the highest SNR;
    interpolated in log CER between the two points around it. None outside the sweep."""
    above = None
    for snr, value in reversed(points):
        if value > level:
            if above is None:
                return None
            low, high = np.log10(max(value, 1e-4)), np.log10(max(above[1], 1e-4))
            target = np.log10(level)
            return snr + (above[0] - snr) * (low - target) / (low - high)
        above = (snr, value)
    return -np.inf


def threshold(points, level):
    if not points:
        return "-"
    value = threshold_value(points, level)
    if value is None:
        return f"> {points[-1][0]:+.0f}"
    if value == -np.inf:
        return f"< {points[0][0]:+.0f}"
    return f"{value:+.1f}"


def judge(entry, lines):
    near = [line for line in lines if "centre" in entry
            and abs(line["frequency"] - entry["centre"]) <= WINDOW_HZ]
    if entry["rule"] == "silent":
        return not lines
    if len(near) != len(lines):
        return False
    text = plain("".join(line["text"] for line in near))
    if entry["rule"] == "text":
        return text.strip() == entry["text"]
    return all(t in text for t in entry["texts"]) and len(text.strip()) <= len(" ".join(
        entry["texts"])) + 2


def summary(lines):
    """The number of lines and characters, and the first three lines, shortened."""
    if not lines:
        return "nothing"
    shown = "; ".join(f"{line['frequency']:.1f} {line['mode']} {line['text'][:40]!r}"
                      for line in lines[:3])
    characters = sum(len(line["text"]) for line in lines)
    plural = "" if len(lines) == 1 else "s"
    return f"{len(lines)} line{plural}, {characters} characters: {shown}"


def pass_fail(verdict):
    return "pass" if verdict else "FAIL"


def escape(text):
    return text.replace("|", "\\|").replace("\n", " ")


def md5(data):
    return hashlib.md5(data).hexdigest()


def run_quality(args):
    quality = Quality(args)
    if not quality.use_fldigi:
        print("(fldigi not run)")
    sections = {"a": quality.sensitivity, "r": quality.resampled, "b": quality.interference,
                "c": quality.checklist, "d": quality.determinism,
                "e": lambda: quality.latency(args.speed), "f": quality.fading,
                "g": quality.crowded}
    for letter in args.sections:
        started = time.monotonic()
        sections[letter]()
        print(f"\n({letter}: {time.monotonic() - started:.0f} s)")
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    default_bin = str(ROOT / "build" / "bin")
    corpus = commands.add_parser("corpus")
    default_dir = os.environ.get("TALLOWAVE_CORPUS", "/tmp/tallowave-decode-corpus")
    corpus.add_argument("--dir", default=default_dir)
    corpus.add_argument("--seed", type=int, default=1)
    corpus.add_argument("--seeds", type=int, default=2, help="runs per sweep point")
    corpus.add_argument("--step", type=float, default=2.0, help="SNR step of the sweeps, dB")
    corpus.add_argument("--no-fldigi", action="store_true")
    corpus.add_argument("--fading-runs", type=int, default=1,
                        help="transmissions per fading point (3: 180 per channel)")
    corpus.add_argument("--no-fading", action="store_true")
    corpus.add_argument("--sweep", action="append", default=[], metavar="MODE:LOW:HIGH",
                        help="only sensitivity files, of this mode from LOW to HIGH dB "
                             "(repeatable)")
    corpus.add_argument("--sources", default="fldigi,tallowave",
                        help="the sources of the --sweep files")
    corpus.add_argument("--bin", default=default_bin)
    quality = commands.add_parser("quality")
    quality.add_argument("--dir", default=default_dir)
    quality.add_argument("--no-fldigi", action="store_true")
    quality.add_argument("--jobs", type=int, default=6)
    quality.add_argument("--sections", default="arbcdefg")
    quality.add_argument("--speed", type=float, default=1.0)
    quality.add_argument("--fldigi-runs", type=int, default=1)
    quality.add_argument("--fldigi-sources", default="fldigi,tallowave")
    quality.add_argument("--bin", default=default_bin)
    args = parser.parse_args()
    (make_corpus if args.command == "corpus" else run_quality)(args)


if __name__ == "__main__":
    main()
