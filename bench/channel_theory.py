#!/usr/bin/python3
"""Measures what tallowave-channel did to test signals and draws the channel page's figures.

Called by bench/channel.sh, which makes the signals and runs the programs; every subcommand
reads waveform text files and prints one Markdown table row or writes one PNG picture.
"""

import json
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
from scipy import stats

RATE = 11025.0
CARRIER = 1050.0  # Hz; 105 samples hold exactly ten cycles
BLOCK = 105
PRESETS = {  # paths, delay ms, spread Hz
    "good": (2, 0.5, 0.1),
    "moderate": (2, 1.0, 0.5),
    "poor": (2, 2.0, 1.0),
    "flutter": (2, 0.5, 10.0),
    "flat": (1, 0.0, 0.1),
}


def read(path):
    return np.loadtxt(path, dtype=np.float64)


def envelope(samples, amplitude):
    """The complex gain of the channel on the carrier, one value per 105 samples (105 Hz)."""
    count = len(samples) // BLOCK
    blocks = samples[: count * BLOCK].reshape(count, BLOCK)
    n = np.arange(BLOCK)
    mixer = np.exp(-2j * np.pi * 10.0 * n / BLOCK)
    return 2.0 * (blocks * mixer).mean(axis=1) / amplitude


def doppler_spectrum(gains):
    """Welch power spectrum of the gain, in Hz and normalised to unit area."""
    segment = min(len(gains), 1 << int(math.log2(len(gains) / 8)))
    spectrum = np.zeros(segment)
    window = np.hanning(segment)
    starts = range(0, len(gains) - segment + 1, segment // 2)
    for start in starts:
        spectrum += np.abs(np.fft.fft(gains[start : start + segment] * window)) ** 2
    frequencies = np.fft.fftfreq(segment, BLOCK / RATE)
    order = np.argsort(frequencies)
    frequencies, spectrum = frequencies[order], spectrum[order]
    return frequencies, spectrum / np.trapz(spectrum, frequencies)


def measured_spread(frequencies, spectrum, spread):
    """Twice the RMS width of the spectrum within four spreads of its centre."""
    inside = np.abs(frequencies) <= 4.0 * spread
    f, s = frequencies[inside], spectrum[inside]
    centre = np.trapz(f * s, f) / np.trapz(s, f)
    return 2.0 * math.sqrt(np.trapz((f - centre) ** 2 * s, f) / np.trapz(s, f))


def fading_row(preset, path, amplitude):
    samples = read(path)
    paths, delay, spread = PRESETS[preset]
    power_db = 10 * math.log10(np.mean(samples**2) / (amplitude**2 / 2))
    gains = envelope(samples, amplitude)
    # Values 1 / spread apart are nearly independent (the correlation there is below 0.01).
    stride = max(1, int(round(RATE / BLOCK / spread)))
    power = np.abs(gains[::stride]) ** 2
    ks = stats.kstest(power / power.mean(), "expon")
    f, s = doppler_spectrum(gains)
    found = measured_spread(f, s, spread)
    print(
        f"| {preset} | {len(samples) / RATE / 60:.0f} min | {power_db:+.3f} dB | "
        f"{len(power)} | {ks.statistic:.3f} | {ks.pvalue:.2f} | {found:.4g} Hz | "
        f"{100 * (found / spread - 1):+.1f} % |"
    )


def notch_row(preset, input_path, output_path, delay):
    """Notch spacing of the frozen two-path response, from tones every 5 Hz."""
    period = 2205
    x = read(input_path)[period : 2 * period]
    y = read(output_path)[period : 2 * period]
    response = np.abs(np.fft.rfft(y) / np.fft.rfft(x)) ** 2
    frequencies = np.fft.rfftfreq(period, 1 / RATE)
    usable = np.flatnonzero((frequencies >= 200) & (frequencies <= 5300))
    reach = int(1000 / delay / 3 / (RATE / period))
    notches = []
    for j in usable[reach:-reach]:
        if response[j] == response[j - reach : j + reach + 1].min():
            a, b, c = response[j - 1 : j + 2]
            notches.append((j + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / period)
    spacing = (notches[-1] - notches[0]) / (len(notches) - 1)
    depth = 10 * math.log10(response[usable].max() / response[usable].min())
    print(
        f"| {preset} | {delay} ms | {1000 / delay:.1f} Hz | {spacing:.1f} Hz | "
        f"{100 * (spacing * delay / 1000 - 1):+.2f} % | {len(notches)} | {depth:.0f} dB |"
    )


def levels(samples):
    count = len(samples) // BLOCK
    blocks = samples[: count * BLOCK].reshape(count, BLOCK)
    return 20 * np.log10(np.sqrt(2 * np.mean(blocks**2, axis=1)))


def qsb_row(path, depth, period):
    db = levels(read(path))
    found_depth = db.max() - db.min()
    low = db.min() + 1.0
    bottoms = [
        (k + 0.5) * BLOCK / RATE
        for k in range(1, len(db) - 1)
        if db[k] < db[k - 1] and db[k] <= db[k + 1] and db[k] < low
    ]
    found_period = (bottoms[-1] - bottoms[0]) / (len(bottoms) - 1)
    print(
        f"| QSB depth | {depth} dB | {found_depth:.3f} dB | "
        f"{100 * (found_depth / depth - 1):+.2f} % |\n"
        f"| QSB period | {period} s | {found_period:.4f} s | "
        f"{100 * (found_period / period - 1):+.2f} % |"
    )


def tone_frequency(samples, guess):
    """Frequency of the strongest tone near `guess`, from a zero-padded spectrum."""
    n = len(samples)
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(n), 16 * n))
    f = np.fft.rfftfreq(16 * n, 1 / RATE)
    near = np.flatnonzero(np.abs(f - guess) < 20)
    k = near[np.argmax(spectrum[near])]
    a, b, c = np.log(spectrum[k - 1 : k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (16 * n)


def clock_row(input_path, output_path, ppm, frequency):
    x, y = read(input_path), read(output_path)
    by_length = (len(x) / len(y) - 1) * 1e6
    by_tone = (tone_frequency(y, frequency) / tone_frequency(x, frequency) - 1) * 1e6
    print(
        f"| clock, from the length | {ppm} ppm | {by_length:.1f} ppm | "
        f"{100 * (by_length / ppm - 1):+.2f} % |\n"
        f"| clock, from the tone | {ppm} ppm | {by_tone:.1f} ppm | "
        f"{100 * (by_tone / ppm - 1):+.2f} % |"
    )


def tone_amplitude(samples, frequency):
    n = np.arange(len(samples))
    return 2 * abs(np.mean(samples * np.exp(-2j * np.pi * frequency * n / RATE)))


def carrier_row(input_path, output_path, frequency, db):
    x, y = read(input_path), read(output_path)
    signal_power = np.mean(x**2)
    expected = math.sqrt(2 * signal_power * 10 ** (db / 10))
    found = tone_amplitude(y, frequency)
    print(
        f"| carrier {frequency} Hz at {db} dB | {expected:.1f} | {found:.1f} | "
        f"{100 * (found / expected - 1):+.2f} % |"
    )


def clicks_row(input_path, output_path, rate, db):
    x, y = read(input_path), read(output_path)
    peak = math.sqrt(2 * np.mean(x**2) * 10 ** (db / 10))
    residual = np.abs(y - x)
    starts = residual > 0.85 * peak
    found_rate = starts.sum() / (len(x) / RATE)
    found_peak = residual[starts].mean()
    print(
        f"| clicks per second | {rate} | {found_rate:.3f} | {100 * (found_rate / rate - 1):+.2f} % |\n"
        f"| click peak | {peak:.1f} | {found_peak:.1f} | {100 * (found_peak / peak - 1):+.2f} % |"
    )


def envelope_figure(picture, amplitude, paths):
    figure, axes = plt.subplots(len(paths), 1, figsize=(9, 1.7 * len(paths)), sharex=True)
    for axis, path in zip(axes, paths):
        preset = path.split("faded-")[1].split(".")[0]
        gains = envelope(read(path)[: int(60 * RATE)], amplitude)
        t = np.arange(len(gains)) * BLOCK / RATE
        axis.plot(t, 20 * np.log10(np.abs(gains) + 1e-6), linewidth=0.6)
        axis.set_ylim(-40, 10)
        axis.set_ylabel("dB")
        axis.set_title(f"{preset}", fontsize=9, loc="left")
        axis.grid(alpha=0.3)
    axes[-1].set_xlabel("seconds")
    figure.suptitle("Envelope of a 1050 Hz carrier through each preset (first minute)")
    figure.tight_layout()
    figure.savefig(picture, dpi=90)


def doppler_figure(picture, amplitude, paths):
    figure, axes = plt.subplots(1, len(paths), figsize=(3 * len(paths), 2.8))
    for axis, path in zip(axes, paths):
        preset = path.split("faded-")[1].split(".")[0]
        spread = PRESETS[preset][2]
        f, s = doppler_spectrum(envelope(read(path), amplitude))
        sigma = spread / 2
        theory = np.exp(-(f**2) / (2 * sigma**2)) / (sigma * math.sqrt(2 * math.pi))
        inside = np.abs(f) <= 3 * spread
        axis.semilogy(f[inside], s[inside], label="measured", linewidth=0.8)
        axis.semilogy(f[inside], np.maximum(theory[inside], 1e-6), "--", label="Gaussian")
        axis.set_ylim(max(s[inside].max(), theory.max()) * 1e-4, None)
        axis.set_title(f"{preset}, spread {spread} Hz", fontsize=9)
        axis.set_xlabel("Hz")
    axes[0].legend(fontsize=7)
    figure.tight_layout()
    figure.savefig(picture, dpi=90)


def ber_figure(picture, paths):
    rows = []
    for path in paths:
        with open(path) as stream:
            for run in json.load(stream)["benchmarks"]:
                rows.append((run["ebn0_db"], run["ber"], run["bits"], run["errors"]))
    rows.sort()
    ebn0 = np.array([r[0] for r in rows])
    ber = np.array([r[1] for r in rows])
    grid = np.linspace(0, 25, 200)
    theory = lambda db: 1 / (2 * (1 + 10 ** (db / 10)))
    print("| Eb/N0 | bits | errors | BER | theory | Eb/N0 the theory needs for it | loss |")
    print("|---|---|---|---|---|---|---|")
    for db, rate, bits, errors in rows:
        needed = 10 * math.log10(1 / (2 * rate) - 1)
        print(
            f"| {db:.1f} dB | {bits:.0f} | {errors:.0f} | {rate:.5f} | {theory(db):.5f} | "
            f"{needed:.2f} dB | {db - needed:+.2f} dB |"
        )
    figure, axis = plt.subplots(figsize=(6, 4))
    axis.semilogy(grid, theory(grid), label="DBPSK, Rayleigh: 1/(2(1+Eb/N0))")
    axis.fill_between(grid, theory(grid - 1), theory(grid + 1), alpha=0.2, label="±1 dB")
    axis.semilogy(grid, 0.5 * np.exp(-(10 ** (grid / 10))), ":", label="DBPSK, no fading")
    axis.semilogy(ebn0, ber, "o", label="BPSK31 chain, flat fading")
    axis.set_ylim(1e-3, 0.5)
    axis.set_xlim(0, 25)
    axis.set_xlabel("mean Eb/N0, dB")
    axis.set_ylabel("bit error rate")
    axis.grid(alpha=0.3, which="both")
    axis.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(picture, dpi=90)


def cer_rows(paths):
    """The SNR at which each mode's character error rate falls through 10 %, per channel."""
    import csv

    crossings = {}
    channels = []
    for path in paths:
        with open(path) as stream:
            rows = list(csv.DictReader(stream))
        for channel in dict.fromkeys(row["channel"] for row in rows):
            if channel not in channels:
                channels.append(channel)
            for mode in dict.fromkeys(row["mode"] for row in rows):
                curve = [(float(r["snr_db"]), float(r["cer"])) for r in rows
                         if r["mode"] == mode and r["channel"] == channel]
                crossings.setdefault(mode, {})[channel] = crossing(curve, 0.1)
    print("| mode | " + " | ".join(channels) + " |")
    print("|---|" + "---|" * len(channels))
    for mode, found in crossings.items():
        cells = [f"{found[c]:.1f} dB" if found.get(c) is not None else "not reached"
                 for c in channels]
        print(f"| {mode} | " + " | ".join(cells) + " |")


def crossing(curve, level):
    """The lowest SNR above which the curve stays under `level`, by log-linear interpolation."""
    for k in range(len(curve) - 1, 0, -1):
        (s0, c0), (s1, c1) = curve[k - 1], curve[k]
        if c0 >= level > c1:
            if c1 <= 0:
                return s1
            t = (math.log(c0) - math.log(level)) / (math.log(c0) - math.log(c1))
            return s0 + t * (s1 - s0)
        if c1 >= level:
            return None
    return curve[0][0] if curve and curve[0][1] < level else None


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "fading":
        fading_row(arguments[0], arguments[1], float(arguments[2]))
    elif command == "notches":
        notch_row(arguments[0], arguments[1], arguments[2], float(arguments[3]))
    elif command == "qsb":
        qsb_row(arguments[0], float(arguments[1]), float(arguments[2]))
    elif command == "clock":
        clock_row(arguments[0], arguments[1], float(arguments[2]), float(arguments[3]))
    elif command == "carrier":
        carrier_row(arguments[0], arguments[1], float(arguments[2]), float(arguments[3]))
    elif command == "clicks":
        clicks_row(arguments[0], arguments[1], float(arguments[2]), float(arguments[3]))
    elif command == "envelopes":
        envelope_figure(arguments[0], float(arguments[1]), arguments[2:])
    elif command == "doppler":
        doppler_figure(arguments[0], float(arguments[1]), arguments[2:])
    elif command == "cer":
        cer_rows(arguments)
    elif command == "ber":
        ber_figure(arguments[0], arguments[1:])
    else:
        sys.exit(f"unknown command {command}")
