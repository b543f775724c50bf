"""The tallowave module against the programs it wraps: the same samples, text and lines."""

import json
import pydoc
import threading

import numpy as np
import pytest

import tallowave
from conftest import ALPHABET, noisy, read_waveform, run, write_waveform

# The 31-baud modes of the module with the command line's letters; and every mode of the family.
MODES = [("BPSK31", "B"), ("QPSK31", "Q"), ("QPSK31R", "QR")]
FAMILY = tallowave.MODES
BAUD = {"31": 31.25, "63": 62.5, "125": 125.0}


def baud(mode):
    return BAUD[mode.rstrip("R").lstrip("BPSKQ")]
PHRASE = "The quick brown fox jumps over the lazy dog 0123456789 \u00e9!"


def received_text(stdout):
    """What tallowave -r prints between its three setting lines and its closing line."""
    body = stdout.split(b"\n", 3)[3]
    closing = b"\nReception complete\n"
    assert body.endswith(closing)
    return body[: -len(closing)]


@pytest.mark.parametrize("mode,letters", MODES)
@pytest.mark.parametrize("centre", [17, 1000, 2987])
def test_transmit_gives_the_samples_of_the_program(workdir, mode, letters, centre):
    run("TALLOWAVE_EXECUTABLE", f"-x{letters}", PHRASE, "-f", "wave.txt", "-c", str(centre),
        cwd=workdir)
    samples = tallowave.transmit(PHRASE, mode=mode, centre=centre, frame="short",
                                 alphabet=ALPHABET)
    assert samples.dtype == np.int16 and samples.ndim == 1
    np.testing.assert_array_equal(samples, read_waveform(workdir / "wave.txt"))


@pytest.mark.parametrize(
    "mode,centre,level,framing",
    [
        ("BPSK63", 1000.0, 0.0, {}),
        ("QPSK125R", 1234.5, 0.0, {"frame": "short"}),
        ("QPSK31", 800.0, 6.0, {"preamble": 0, "postamble": 30}),
        ("BPSK125", 17.25, 20.0, {"frame": "short", "preamble": 12, "postamble": 0, "tail": 9}),
    ],
    ids=["faster rate", "fractional centre", "level and postamble", "all together"],
)
def test_transmit_gives_the_samples_of_the_encoder(workdir, mode, centre, level, framing):
    options = [f"--{name}={value}" for name, value in framing.items()]
    run("TALLOWAVE_ENCODE_EXECUTABLE", PHRASE, "-m", mode, "-c", repr(centre), "--level",
        repr(level), *options, "-o", "wave.txt", cwd=workdir)
    samples = tallowave.transmit(PHRASE, mode=mode, centre=centre, level=level, **framing)
    np.testing.assert_array_equal(samples, read_waveform(workdir / "wave.txt"))


@pytest.mark.parametrize("mode,letters", MODES)
def test_receive_gives_the_text_of_the_program(workdir, mode, letters):
    # Noise strong enough for errors and junk, so that the whole decoding is compared.
    samples = noisy(tallowave.transmit(PHRASE * 3, mode=mode, centre=1200), 6000.0, seed=7)
    write_waveform(workdir / "noisy.txt", samples)
    stdout = run("TALLOWAVE_EXECUTABLE", f"-r{letters}", "-f", "noisy.txt", "-c", "1200",
                 cwd=workdir)
    assert tallowave.receive(samples, mode=mode, centre=1200) == received_text(stdout)


def test_the_family_has_nine_modes():
    assert len(FAMILY) == 9 and "QPSK125R" in FAMILY and "BPSK63" in FAMILY


@pytest.mark.parametrize("mode", FAMILY)
def test_round_trip_in_every_mode(mode):
    samples = tallowave.transmit(PHRASE, mode=mode)
    assert PHRASE.encode() in tallowave.receive(samples, mode=mode)
    # Names in any case; the same symbols at every rate, each 11025 / baud samples long.
    np.testing.assert_array_equal(tallowave.transmit(PHRASE, mode=mode.lower()), samples)
    symbols = tallowave.transmit(PHRASE, mode="BPSK31").size * 31.25 / 11025
    assert abs(samples.size * baud(mode) / 11025 - symbols) < 0.05


@pytest.mark.parametrize("mode", FAMILY)
def test_streaming_over_random_splits_equals_one_reception(mode):
    samples = noisy(tallowave.transmit(PHRASE, mode=mode, centre=900), 4000.0, seed=3)
    whole = tallowave.Receiver(mode.lower(), 900)
    assert whole.mode == mode
    text, positions = whole.push(samples)
    rest, rest_positions = whole.finish()
    text, positions = text + rest, np.concatenate([positions, rest_positions])
    assert text == tallowave.receive(samples, mode=mode, centre=900)
    assert np.all(np.diff(positions) >= 0) and positions[-1] <= samples.size
    rng = np.random.default_rng(11)
    for split in range(5):
        # Empty, single-sample and long blocks alike.
        cuts = np.sort(rng.integers(0, samples.size, rng.integers(1, 400)))
        receiver = tallowave.Receiver(mode=mode, centre=900)
        pieces = [receiver.push(block) for block in np.split(samples, cuts)]
        pieces.append(receiver.finish())
        assert b"".join(p[0] for p in pieces) == text, f"split {split}"
        np.testing.assert_array_equal(np.concatenate([p[1] for p in pieces]), positions)
        assert receiver.position == samples.size
    assert whole.finish()[0] == b""
    with pytest.raises(RuntimeError, match="after finish"):
        whole.push(samples)


def band():
    """Two signals a few hundred hertz apart with noise: BPSK31 and QPSK63."""
    first = tallowave.transmit("CQ CQ de TALLOWAVE band test " * 2, mode="BPSK31", centre=800)
    second = tallowave.transmit("second station QPSK63 " * 6, mode="QPSK63", centre=1500)
    length = max(first.size, second.size) + 11025
    mixed = np.zeros(length)
    mixed[2000 : 2000 + first.size] += 0.4 * first
    mixed[6000 : 6000 + second.size] += 0.4 * second
    return noisy(mixed, 300.0, seed=5)


CHANNELS = [
    ({"fading": "poor", "ebn0": 20.0}, ["--fading", "poor", "--ebn0", "20"]),
    ({"fading": "good", "delay": 1.5, "spread": 0.3, "qsb": (6.0, 3.0), "clock": 50.0},
     ["--fading", "good", "--delay", "1.5", "--spread", "0.3", "--qsb", "6:3", "--clock", "50"]),
    ({"carriers": [(1500.0, -10.0), (700.0, 0.0)], "clicks": (3.0, 6.0), "snr": 5.0,
      "offset": 2.5, "drift": -30.0, "gain": -3.0},
     ["--carrier", "1500:-10", "--carrier", "700:0", "--clicks", "3:6", "--snr", "5",
      "--offset", "2.5", "--drift", "-30", "--gain", "-3"]),
]


@pytest.mark.parametrize("options,arguments", CHANNELS)
def test_channel_gives_the_samples_of_the_program(workdir, options, arguments):
    samples = tallowave.transmit(PHRASE, level=12.0)
    write_waveform(workdir / "clean.txt", samples)
    write_waveform(workdir / "other.txt", tallowave.transmit("QRZ?", centre=1700.0))
    run("TALLOWAVE_CHANNEL_EXECUTABLE", "clean.txt", "heard.txt", "--seed", "8",
        "--mix", "other.txt:-6", *arguments, cwd=workdir)
    heard = tallowave.channel(samples, seed=8, mixes=[("other.txt", -6.0)], **options)
    assert heard.dtype == np.int16
    assert np.array_equal(heard, read_waveform(workdir / "heard.txt"))
    assert not np.array_equal(tallowave.channel(samples, seed=9, mixes=[("other.txt", -6.0)],
                                                **options), heard)


@pytest.mark.parametrize("options,message", [
    ({"fading": "stormy"}, "unknown fading"),
    ({"spread": 1.0}, "need fading"),
    ({"fading": "flat", "delay": 1.0}, "one path"),
    ({"fading": "poor", "spread": 0.0}, "spread"),
    ({"snr": 3.0, "ebn0": 10.0}, "not both"),
    ({"carriers": [(9000.0, 0.0)]}, "carrier frequency"),
    ({"qsb": (10.0, 0.0)}, "qsb period"),
])
def test_channel_refuses_bad_values(options, message):
    with pytest.raises(ValueError, match=message):
        tallowave.channel(np.zeros(100, dtype=np.int16) + 5, **options)


def test_decode_gives_the_lines_of_the_program(workdir):
    samples = band()
    write_waveform(workdir / "band.txt", samples)
    stdout = run("TALLOWAVE_DECODE_EXECUTABLE", "--json", "band.txt", cwd=workdir)
    expected = [json.loads(line) for line in stdout.decode().splitlines()]
    assert {line["mode"] for line in expected} == {"BPSK31", "QPSK63"}
    assert tallowave.decode(samples) == expected
    assert tallowave.decode(samples.astype(np.float32), threads=2) == expected


def test_decode_from_many_threads_at_once_gives_the_same_lines():
    samples = band()
    expected = tallowave.decode(samples, threads=1)
    results = []

    def work():
        results.append(tallowave.decode(samples, threads=2))

    workers = [threading.Thread(target=work) for _ in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert results == [expected] * 8


def test_decode_reads_samples_that_are_not_finite_as_zero():
    samples = band()
    expected = tallowave.decode(samples)
    spoiled = samples.astype(np.float64)
    spoiled[100:103] = [np.nan, np.inf, -np.inf]
    with pytest.warns(RuntimeWarning, match="3 samples that were not finite read as 0"):
        assert tallowave.decode(spoiled) == expected


def test_decode_resamples_like_the_program(workdir):
    samples = band()
    at_8000 = np.round(np.interp(np.arange(0, samples.size, 11025 / 8000), np.arange(samples.size),
                                 samples)).astype(np.int16)
    (workdir / "band.raw").write_bytes(at_8000.astype("<i2").tobytes())
    stdout = run("TALLOWAVE_DECODE_EXECUTABLE", "--json", "--raw", "8000", "band.raw",
                 cwd=workdir)
    expected = [json.loads(line) for line in stdout.decode().splitlines()]
    assert expected
    assert tallowave.decode(at_8000, sample_rate=8000) == expected


@pytest.mark.parametrize("mode", FAMILY)
def test_trace_records_every_stage_of_the_reception(mode):
    samples = noisy(tallowave.transmit(PHRASE, mode=mode, centre=1000), 1000.0, seed=1)
    t = tallowave.trace(samples, mode=mode)
    decimated = t.decimated_position.size
    # 16 decimated values per symbol.
    assert abs(decimated / (samples.size * 16 * baud(mode) / 11025) - 1) < 1e-3
    for name in ["baseband_i", "baseband_q", "filtered_i", "filtered_q", "level", "clock"]:
        assert getattr(t, name).shape == (decimated,), name
    symbols = t.symbol_position.size
    assert abs(symbols - decimated / 16) < 3
    for name in ["symbol_i", "symbol_q", "symbol_level", "phase_change", "bits"]:
        assert getattr(t, name).shape == (symbols,), name
    # A symbol is the matched filter's output at the decimated value that completed a period.
    at = np.searchsorted(t.decimated_position, t.symbol_position)
    np.testing.assert_array_equal(t.filtered_i[at], t.symbol_i)
    np.testing.assert_array_equal(t.filtered_q[at], t.symbol_q)
    np.testing.assert_array_equal(t.level[at], t.symbol_level)
    assert t.text == tallowave.receive(samples, mode=mode)
    if mode.startswith("BPSK"):
        # A clear signal: the bit is 1 exactly where the phase holds.
        steady = np.abs(t.phase_change[1:]) < 90
        np.testing.assert_array_equal(t.bits[1:], steady)


def test_concurrent_receptions_give_their_own_text():
    waveforms = {mode: tallowave.transmit(PHRASE, mode=mode) for mode, _ in MODES}
    results = {}

    def receive(mode):
        results[mode] = tallowave.receive(waveforms[mode], mode=mode)

    threads = [threading.Thread(target=receive, args=(mode,)) for mode in waveforms]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for mode, samples in waveforms.items():
        assert results[mode] == tallowave.receive(samples, mode=mode)


def test_strided_samples_are_read_as_they_stand():
    samples = np.repeat(tallowave.transmit("strided"), 2)
    assert tallowave.receive(samples[::2]) == tallowave.receive(np.ascontiguousarray(samples[::2]))


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: tallowave.transmit("x", mode="BPSK32"), ValueError, "BPSK32 is not a mode"),
        (lambda: tallowave.receive(np.zeros(9), mode="BPSK31"), TypeError, "int16, not of float64"),
        (lambda: tallowave.receive([0, 1, 2]), TypeError, "numpy array of int16, not list"),
        (lambda: tallowave.receive(np.zeros((2, 3), np.int16)), ValueError, "shape (2, 3)"),
        (lambda: tallowave.Receiver().push(np.zeros(3, np.int32)), TypeError, "int32"),
        (lambda: tallowave.receive(np.zeros(9, np.int16), alphabet="/nonexistent/alphabet.txt"),
         tallowave.AlphabetError, "/nonexistent/alphabet.txt"),
        (lambda: tallowave.transmit("x", centre=6000), ValueError, "17 to 5496 Hz"),
        (lambda: tallowave.receive(np.zeros(9, np.int16), centre=1000.5), ValueError,
         "whole number"),
        (lambda: tallowave.transmit("x", level=-1.0), ValueError, "0 to 120 dB"),
        (lambda: tallowave.transmit("x", preamble=-1), ValueError, "preamble"),
        (lambda: tallowave.transmit(42), TypeError, "str or bytes"),
        (lambda: tallowave.decode(np.zeros(9, np.int16), sample_rate=500), ValueError, "384000"),
        (lambda: tallowave.decode(np.zeros(9, np.uint8)), TypeError, "float64"),
        (lambda: tallowave.transmit("x", alphabet=str(ALPHABET) + "\0.bak"), ValueError,
         "NUL byte"),
        (lambda: tallowave.transmit("x", frame="long"), ValueError, "'fldigi' or 'short'"),
        (lambda: tallowave.transmit("x", tail=100001), ValueError, "tail"),
        (lambda: tallowave.decode(np.zeros(9, np.int16), band=(200.0, 3500.5e3)), ValueError,
         "band: 3500500 Hz is outside 17 to 5496 Hz"),
    ],
    ids=["mode", "dtype", "not an array", "shape", "push dtype", "alphabet", "centre",
         "fractional centre", "level", "preamble", "text type", "rate", "decode dtype",
         "NUL in a path", "frame", "tail", "band"],
)
def test_errors_are_exceptions_with_clear_messages(call, error, message):
    with pytest.raises(error, match=None) as raised:
        call()
    assert message in str(raised.value)


@pytest.mark.parametrize("mode", ["B", "q", "Qr", "bpsk63", "q125R"])
def test_every_program_s_mode_names_are_taken(mode):
    assert tallowave.transmit("x", mode=mode).size > 0


def test_a_missing_alphabet_raises_without_printing(capfd):
    with pytest.raises(tallowave.AlphabetError):
        tallowave.transmit("x", alphabet="/nonexistent/alphabet.txt")
    assert capfd.readouterr() == ("", "")


def test_alphabet_error_is_an_os_error():
    assert issubclass(tallowave.AlphabetError, OSError)


def test_help_shows_the_api():
    page = pydoc.render_doc(tallowave, renderer=pydoc.plaintext)
    for entry in ["transmit(text", "receive(samples", "class Receiver", "push(samples)",
                  "decode(samples", "trace(samples", "phase_change"]:
        assert entry in page, entry
