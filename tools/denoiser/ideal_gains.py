#!/usr/bin/python3
"""What ideal gains would make of the held-out voices: the ceiling of any
network that, like the engine's, scales the noisy spectrum's bins and keeps
the noisy phase.

Not part of the build. Run by hand with Debian's python3-numpy (and the
training script beside it, whose analysis, band layout and synthesis it uses):

    /usr/bin/python3 tools/denoiser/ideal_gains.py [VECTORS_FOLDER]

It mixes the held-out voices (tests/denoiser/vectors/held_out_voices.tvec,
brought to 48 kHz as measure_denoiser does) with white and pink noise at -5,
0 and 10 dB SNR, gives each frame the gains worked out from the clean voice
and the noise themselves, and prints the output's SNR against the voice
measured as measure_denoiser measures it (after the first half second, the
level change counting as error):

- bands: the ideal gain of each of the 32 bands (the ERB decoder's kind);
- bins: the ideal gain of each bin (|voice| / |noisy|, at most 1);
- Wiener: each bin's voice power over voice and noise power;
- guarded bins: the bins' gains after the voice guard's mix, as the training
  script models it (guard_keep: at least what a power subtraction of 4.5
  times the noise keeps).
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_models as tm   # noqa: E402


def read_int16_tensor(path):
    data = open(path, "rb").read()
    at = 6 + 4
    name_length = int(np.frombuffer(data, "<u4", 1, at)[0])
    at += 4 + name_length
    kind, rank = np.frombuffer(data, "<u4", 2, at)
    at += 8
    dims = np.frombuffer(data, "<u4", int(rank), at)
    at += 4 * int(rank)
    assert kind == 1, "not an int16 tensor"
    return np.frombuffer(data, "<i2", int(np.prod(dims)), at).astype(np.float32) / 32768.0


def upsample3(x):
    """As SpeechMeasure.h's upsample3: zeros between the samples, then a
    Blackman-windowed sinc at 7.6 kHz."""
    half = 48
    i = np.arange(-half, half + 1)
    arg = np.pi * (i / 3.0) * 0.95
    sinc = np.where(i == 0, 1.0, np.sin(arg) / np.where(i == 0, 1.0, arg))
    w = 0.42 + 0.5 * np.cos(np.pi * i / (half + 1)) + 0.08 * np.cos(2 * np.pi * i / (half + 1))
    z = np.zeros(len(x) * 3)
    z[::3] = x
    return np.convolve(z, 0.95 * sinc * w)[half: half + len(z)].astype(np.float32)


def pink(n, seed):
    """Pink noise by the same three one-pole sections as the measurement's."""
    white = np.random.default_rng(seed).uniform(-1.0, 1.0, n)
    out = np.zeros(n, np.float32)
    b0 = b1 = b2 = 0.0
    for k, w in enumerate(white):
        b0 = 0.99765 * b0 + w * 0.0990460
        b1 = 0.96300 * b1 + w * 0.2965164
        b2 = 0.57000 * b2 + w * 1.0526913
        out[k] = b0 + b1 + b2 + w * 0.1848
    return out


def synthesis(spec):
    """The engine's overlap-add, aligned with the analysis' input."""
    frames = np.fft.irfft(spec / tm.WNORM, tm.FFT, axis=1) * tm.WINDOW
    out = np.zeros((spec.shape[0] + 1) * tm.HOP)
    for t in range(spec.shape[0]):
        out[t * tm.HOP: t * tm.HOP + tm.FFT] += frames[t]
    return out[tm.FFT - tm.HOP:]


def snr_db(clean, out, settled=24000):
    n = min(len(clean), len(out))
    c, o = clean[settled:n], out[settled:n]
    return 10.0 * np.log10(np.sum(c * c) / np.sum((o - c) ** 2))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "..", "..", "tests", "denoiser", "vectors")
    voice = upsample3(read_int16_tensor(os.path.join(folder, "held_out_voices.tvec")))
    noises = {"white": np.random.default_rng(99).uniform(-1.0, 1.0, len(voice)).astype(np.float32),
              "pink": pink(len(voice), 99)}
    print(f"{'noise':7} {'input':>6} | {'in SNR':>7} {'bands':>7} {'bins':>7} {'Wiener':>7} {'guarded':>7}")
    for name, noise in noises.items():
        for target in (-5.0, 0.0, 10.0):
            noise_part = noise * np.sqrt(np.sum(voice ** 2) / np.sum(noise ** 2) / 10 ** (target / 10))
            noisy = voice + noise_part
            X, S, N = tm.stft(noisy), tm.stft(voice), tm.stft(noise_part)
            bins = np.clip(np.abs(S) / (np.abs(X) + 1e-9), 0.0, 1.0)
            bands = tm.expand_bands(np.clip(np.sqrt(tm.band_power(S) / (tm.band_power(X) + 1e-12)), 0.0, 1.0))
            wiener = np.abs(S) ** 2 / (np.abs(S) ** 2 + np.abs(N) ** 2 + 1e-12)
            guarded = bins + (1.0 - bins) * tm.guard_keep(X, N)
            figures = [snr_db(voice, synthesis(X * g)) for g in (bands, bins, wiener, guarded)]
            print(f"{name:7} {int(target):>6} | {snr_db(voice, noisy):7.2f} " + " ".join(f"{f:7.2f}" for f in figures))


if __name__ == "__main__":
    main()
