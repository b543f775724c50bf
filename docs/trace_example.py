"""Draws the stages of one reception of a noisy BPSK31 signal with tallowave.trace.

Usage (from the repository, after building):
    PYTHONPATH=build/python /usr/bin/python3 docs/trace_example.py docs/trace.png
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import tallowave

TEXT = "CQ CQ de TALLOWAVE"
rng = np.random.default_rng(1)
clean = tallowave.transmit(TEXT, mode="BPSK31", centre=1000, level=12.0)
noisy = np.clip(np.round(clean + rng.normal(0.0, 7000.0, clean.size)), -32768, 32767)
samples = noisy.astype(np.int16)
t = tallowave.trace(samples, mode="BPSK31", centre=1000)

rate = t.sample_rate
time = t.decimated_position / rate
symbol_time = t.symbol_position / rate
window = (time > 0.5) & (time < 2.0)  # a second and a half after the steady carrier
shown = (symbol_time > 0.5) & (symbol_time < 2.0)

figure, axes = plt.subplots(6, 1, figsize=(10, 13), constrained_layout=True)
figure.suptitle(f"BPSK31 at 1000 Hz with noise: received {t.text.decode('latin-1')!r}")

start, end = int(0.5 * rate), int(2.0 * rate)
axes[0].plot(np.arange(start, end) / rate, samples[start:end], lw=0.3, color="grey")
axes[0].set_title("Input samples, 11025 Hz")

axes[1].plot(time[window], t.baseband_i[window], lw=0.8, label="I")
axes[1].plot(time[window], t.baseband_q[window], lw=0.8, label="Q")
axes[1].set_title("Decimated baseband (moving sums, about 500 values a second)")
axes[1].legend(loc="lower left", fontsize=8, ncols=2)

axes[2].plot(time[window], t.filtered_i[window], lw=0.8, label="I")
axes[2].plot(time[window], t.filtered_q[window], lw=0.8, label="Q")
axes[2].plot(symbol_time[shown], t.symbol_i[shown], "k.", label="symbol instants")
axes[2].set_title("Matched-filter output and the symbol vectors taken from it")
axes[2].legend(loc="lower left", fontsize=8, ncols=3)

axes[3].plot(time[window], t.level[window], lw=0.8, label="level figure (about 3 dB a step)")
clock_axis = axes[3].twinx()
clock_axis.plot(time[window], t.clock[window] / 65536, lw=0.6, color="tab:red")
clock_axis.set_ylabel("symbol clock, periods", color="tab:red")
axes[3].set_title("Level figure and symbol clock (early/late timing)")
axes[3].legend(loc="lower left", fontsize=8)

axes[4].plot(symbol_time, t.phase_change, ".", ms=3)
axes[4].set_yticks([-180, -90, 0, 90, 180])
axes[4].set_ylabel("degrees")
axes[4].set_title("Phase change from the previous symbol (0: bit 1, 180: bit 0)")

axes[5].step(symbol_time, t.bits, where="post", lw=0.8)
for character, position in zip(t.text, t.character_position):
    axes[5].annotate(chr(character), (position / rate, 1.15), ha="center", fontsize=8)
axes[5].set_ylim(-0.2, 1.4)
axes[5].set_xlabel("seconds")
axes[5].set_title("Decided bits, and each character where the decoder delivered it")

figure.savefig(sys.argv[1] if len(sys.argv) > 1 else "trace.png", dpi=90)
