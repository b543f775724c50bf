"""Fixtures of the module's tests: the programs of the build tree and the source alphabet."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("TALLOWAVE_SOURCE_DIR", pathlib.Path(__file__).parents[3]))
ALPHABET = SOURCE / "alphabet.txt"


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """An empty folder with the alphabet, as the working directory of the programs."""
    shutil.copy(ALPHABET, tmp_path / "alphabet.txt")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def run(variable, *arguments, cwd):
    """Runs the program the CTest test names in the environment variable; its stdout bytes."""
    program = os.environ.get(variable)
    if not program:
        pytest.skip(f"{variable} is not set (run the tests through ctest)")
    return subprocess.run([program, *arguments], cwd=cwd, check=True, capture_output=True).stdout


def write_waveform(path, samples):
    path.write_text("".join(f"{int(s)}\n" for s in samples))


def read_waveform(path):
    return np.array([int(line) for line in path.read_text().split()], dtype=np.int16)


def noisy(samples, sigma, seed):
    """The samples with Gaussian noise added, clipped to 16 bits."""
    rng = np.random.default_rng(seed)
    mixed = samples.astype(np.float64) + rng.normal(0.0, sigma, samples.size)
    return np.clip(np.round(mixed), -32768, 32767).astype(np.int16)
