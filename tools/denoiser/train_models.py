#!/usr/bin/python3
"""Trains the speech-enhancement engine's three networks and writes a model archive.

Not part of the build, which needs no training: the archives it writes
(tools/denoiser/trained/QuenraRoom2_onnx.tar.gz, the plug-in's own model with
240 filter bins, and tools/denoiser/trained/Mervotane3_onnx.tar.gz, the default
model with 96) and the test vectors (tests/denoiser/vectors) are committed. Run
by hand on Debian 12 with python3-torch, python3-onnx, espeak-ng, flite,
festival and the festvox voices festvox-kallpc16k, festvox-kdlpc16k,
festvox-us-slt-hts, festvox-italp16k and festvox-itapc16k installed (none of
them is a build dependency), from any folder:

    /usr/bin/python3 tools/denoiser/train_models.py [--model quenra|mervotane] [--minutes M] [--steps N]
        [--threads T] [--makers K] [--out DIR] [--vectors DIR] [--seed S] [--init RUN.pt] [--lr R]
        [--targets plain|guarded|output] [--guard-factor F] [--noise-weights KIND=W,...]
        [--under U] [--under-by-target] [--level L] [--compressed C] [--df-context D] [--gru H]
    /usr/bin/python3 tools/denoiser/train_models.py --average A.pt=WA,B.pt=WB,... [--out DIR] [--vectors DIR]

It trains for N steps (6000) or M minutes, whichever ends first, on T CPU
threads in all (5; K of them, a quarter by default and at least one, make
the mixtures), writing the archive every --save-minutes (10) as well as at
the end (and the networks' torch state, for --init and --average, to the
temporary folder: set TMPDIR to keep runs apart). The learning rate falls
from R (2e-3) to 1e-4 over the run. What it learns against:

- --targets output: the engine's output itself. The band gains, the
  multi-frame filter over its frames and the voice guard's mix with the
  noisy bins (its floor taken as the noise's mean power, F times it
  subtracted) are applied to the mixture as the engine applies them, and the
  loss is the output's error against the voice in dB (each mixture's own SNR,
  what measure_denoiser judges) plus C (0.5) times the error of the spectra
  with their magnitudes compressed (power 0.3), which weighs the quiet bins;
  the filter's taps are free to be any complex filter. With --level L the
  voice's share of the output more than 0.5 dB under the voice costs L times
  its square in dB.
- --targets plain: the ideal gains; guarded (the default): what the voice
  guard leaves to the networks, the guard's over-subtraction taken as F (4.5,
  the engine's; less lies between the two). The filter is then learnt as the
  ideal bin gain on its target frame's tap and zero on the others.
- --noise-weights: kinds of noise drawn more or less often than the rest
  (each 1), e.g. pink=3,babble=3;
- --under U: with plain or guarded targets, a gain below its target counts
  1 + U times (0), with --under-by-target in proportion to the target;
- --level L with plain or guarded targets: the voice's level each frame keeps
  through the filter, where it keeps less than the targets, in dB squared.

The networks' sizes: --df-context D gives the filter's decoder D channels of
band context from the recurrent layer (0: each bin's taps come from its own
three bins and three frames alone, with one correction a frame for all of
them); --gru H units in the encoder's recurrent layer (96). An --init whose
decoder has no band context gets it starting from nothing (its output as
before), and one with fewer recurrent units is widened the same way.

--average writes, without training, the networks whose weights are the
weighted mean of saved ones of one line of training (each trained on from
the one before).

The committed QuenraRoom2 (240 filter bins; the default Mervotane3 is still
the earlier form's: 300 steps on espeak-ng speech only, plain targets, which
git keeps) comes from five runs, each from the networks the one before saved
(the first two on 5 threads, the others on 6, two of them making mixtures),
the first four against the guard's earlier over-subtraction of 3:

    --targets plain --seed 53 --minutes 31     (ck1282: 1282 steps from scratch, stopped by hand)
    --seed 54 --init ck1282.pt --lr 1e-3 --minutes 33 --guard-factor 3     (r2: 2000 steps, guarded targets)
    --targets output --df-context 8 --init r2.pt --lr 1e-3 --minutes 80 --seed 63 --compressed 0.3
        --level 0.5 --noise-weights white=2,pink=2,babble=2 --guard-factor 3
        (c: the networks saved after 280 steps)
    --targets output --df-context 8 --init c.pt --lr 1e-3 --minutes 68 --seed 65 --compressed 0.3
        --level 0.5 --noise-weights white=2,pink=2,babble=2 --guard-factor 3     (e: 2611 steps)
    --targets output --df-context 8 --init e.pt --lr 7e-4 --minutes 105 --seed 71 --compressed 0.3
        --level 1.0 --noise-weights white=2,pink=3,babble=2     (g: 4014 steps)

and beside the last, on 5 threads, also from e.pt:

    --targets output --df-context 8 --init e.pt --lr 3e-4 --minutes 55 --seed 77 --compressed 0.3
        --level 1.0 --noise-weights white=1,pink=4,babble=2     (h: stopped by hand after 1250 steps)

and then --average g3034.pt=1,g3440.pt=1,g3831.pt=1,h1073.pt=2 of the
networks g saved after 3034, 3440 and 3831 steps and h after 1073
(--save-minutes 10). Trained on against the guard's 4.5, the networks gain
more than before at every level of every noise: 0.4-1.1 dB in white and pink
from -5 to 10 dB SNR (pink at 0 dB: 6.38 -> 6.96), 0.1-0.2 dB in babble. The
mean of g's networks alone reached 0.06 dB more in pink noise, but less at
20 dB in white noise and in babble; h's alone more in babble and less in pink.

Training is not repeatable to the bit (the makers' mixtures arrive in the
order they are done), only in what it reaches. Judged by the engine's output
the networks gain 0.6-1.6 dB over those learnt against targets, and the
filter's band context most of that (its first 280 steps gave 1.3-1.6 dB in
white noise and 0.8-1.3 in pink, where the decoder without it had gained
0-0.5 and 0.45-0.8 in 850 steps). Tried beside it and left: 256 recurrent
units (widened from these) reached the same in half an hour, for about a
quarter more multiply-adds a hop; without --level the SNR is 0.05 dB higher
and the voice at -5 dB up to 0.7 dB lower. tools/denoiser/ideal_gains.py
prints what ideal gains would reach on the held-out voices: in pink noise at
0 dB, 9.9 dB with the bands' (11.3 with each bin's, 10.8 with each bin's
through the voice guard), where these networks reach 7.0.

Everything it learns from is made here: sentences put together from word
lists in English, German, French, Spanish and Italian, spoken by three speech
engines (espeak-ng: 20 voices and variants, 110-230 words a minute, pitch 10-90;
flite: kal, kal16, awb, rms; festival: kal, and the Italian lp and pc), the
flite and festival ones stretched 0.8-1.3 in duration and shifted 0.85-1.18 in
pitch by resampling; a quarter of the stretches put in a synthetic room
(RT60 0.15-0.9 s) and a fifth band-limited (high-pass up to 300 Hz, low-pass
from 3.4 to 12 kHz). Held out of the training, for the tests: festival's ked,
flite's slt (and festival's HTS voice of the same speaker) and espeak-ng's
en+f4. The noise is generated: white, pink, brown, blue, tilted, hum with
harmonics, a noise band, amplitude-modulated noise, crackle, tone chords, fan
noise and a babble of 3-6 training voices, at -8 to 30 dB SNR, and one mixture
in ten nearly clean (60-80 dB), so that a clean voice is learnt as one. The
features, the ERB band layout and the mask and filter application follow the
engine (denoiser/) frame by frame, so what the networks learn is what the
engine applies:

- encoder: feat_erb (1, 1, S, 32) and feat_spec (1, 2, S, nb_df) through causal
  convolutions to e0..e3 and c0, a GRU to emb (1, S, 512) and lsnr (1, S, 1).
- ERB decoder: emb and e3..e0 to the gain mask m (1, 1, S, 32) in 0..1, for the
  frame two hops back (the engine's look-ahead).
- multi-frame-filter decoder: emb and c0 to coefs (1, S, nb_df, 10), the
  complex taps over the frames two back to two ahead of the target frame, for
  each of the filter's bins (which it decides alone: the mask is not applied
  there).

Only operators the engine's runtime runs are exported (Conv, GRU, MatMul, Add,
Mul, Relu, Sigmoid, Transpose, Reshape, Squeeze, Unsqueeze, Constant): the
padding in front of each causal convolution is the exported Conv's own
(causal_pads) rather than a Pad node, the GRU's zero initial state is left out
rather than computed from the input's shape (drop_initial_state), and the
widening of the decoders is a MatMul by a constant matrix rather than a
transposed convolution.
"""

import argparse
import gzip
import io
import math
import os
import random
import subprocess
import sys
import tarfile
import tempfile
import wave

import numpy as np
import onnx
import onnx.numpy_helper
import torch
import torch.nn as nn
import torch.nn.functional as F

SR = 48000
FFT = 960
HOP = 480
FREQ = FFT // 2 + 1
NB_ERB = 32
CONV_CH = 64
DF_ORDER = 5
LOOKAHEAD = 2          # conv_lookahead = df_lookahead: the mask is for the frame two hops back
ALPHA = 0.99           # the engine's normAlpha for 48 kHz, hop 480, tau 1 s
GRU_HIDDEN = 96
LSNR_MIN, LSNR_MAX = -20.0, 40.0   # the read-out's range (the engine's stage thresholds are -15 and 35)

# 90 characters, as in the hand-built archive: the ustar name fields of erb_dec.onnx,
# df_dec.onnx, config.ini and version.txt are cut at 100 and only the pax path names them.
OWN_FOLDER = "QuenraRoom2_onnx/" + "trained_by_tools_denoiser_train_models_py".ljust(72, "_") + "/"
DEFAULT_FOLDER = "Mervotane3_onnx/"


# ---------------------------------------------------------------- the engine's features

def erb_widths():
    """The engine's ERB band layout (erbBandWidths), in float32 like the engine."""
    f32 = np.float32
    nyquist = f32(SR // 2)
    freq_width = f32(SR) / f32(FFT)
    erb_high = f32(9.265) * f32(math.log1p(nyquist / f32(228.84552)))
    step = erb_high / f32(NB_ERB)
    widths, prev, over = [], 0, 0
    for i in range(1, NB_ERB + 1):
        f = f32(228.84552) * (f32(math.exp(f32(i) * step / f32(9.265))) - f32(1.0))
        fb = max(0, int(np.round(f / freq_width)))
        n = fb - prev - over
        widths.append(max(n, 2))
        over = 2 - n if n < 2 else 0
        prev = fb
    widths[-1] += 1
    total = sum(widths)
    if total != FREQ:
        widths[-1] = max(0, widths[-1] - (total - FREQ))
    return widths


WIDTHS = erb_widths()


def window():
    n = np.arange(FFT, dtype=np.float64)
    s = np.sin((n + 0.5) * (math.pi / 2) / (FFT // 2))
    return np.sin(math.pi / 2 * s * s).astype(np.float32)


WINDOW = window()
WNORM = 1.0 / (FFT * FFT / (2 * HOP))


def stft(x):
    """The engine's analysis: frame i ends with hop i (a hop of zeros before the start)."""
    frames = len(x) // HOP
    padded = np.concatenate([np.zeros(FFT - HOP, np.float32), x[: frames * HOP]])
    idx = np.arange(FFT)[None, :] + HOP * np.arange(frames)[:, None]
    return (np.fft.rfft(padded[idx] * WINDOW, axis=1) * WNORM).astype(np.complex64)


def band_power(spec):
    out = np.zeros((spec.shape[0], NB_ERB), np.float32)
    b0 = 0
    for b, w in enumerate(WIDTHS):
        out[:, b] = (np.abs(spec[:, b0:b0 + w]) ** 2).mean(axis=1)
        b0 += w
    return out


def features(spec, nb_df):
    """feat_erb (T, 32) and feat_spec (T, 2, nb_df), with the engine's running normalisations."""
    db = 10.0 * np.log10(band_power(spec) + 1e-10)
    mean = np.array([-60.0 - i * (30.0 / (NB_ERB - 1)) for i in range(NB_ERB)], np.float32)
    unit = np.array([0.001 - i * (0.0009 / (nb_df - 1)) for i in range(nb_df)], np.float32)
    erb = np.zeros_like(db)
    cplx = np.zeros((spec.shape[0], 2, nb_df), np.float32)
    for t in range(spec.shape[0]):
        mean = mean * ALPHA + db[t] * (1 - ALPHA)
        erb[t] = (db[t] - mean) / 40.0
        low = spec[t, :nb_df]
        unit = unit * ALPHA + np.abs(low) * (1 - ALPHA)
        cplx[t, 0] = low.real / np.sqrt(unit)
        cplx[t, 1] = low.imag / np.sqrt(unit)
    return erb, cplx


def expand_bands(gains):
    """(..., 32) band gains spread to the 481 bins as the engine applies them."""
    return np.repeat(gains, WIDTHS, axis=-1)


# ---------------------------------------------------------------- synthetic data

WORDS = ("the quick brown fox jumps over a lazy dog while seven bright singers hum along "
         "under heavy rain people often wonder how small machines listen to voices in noisy rooms "
         "please bring my yellow coat before the evening train leaves the station at nine "
         "every morning she walks past the old bakery and buys warm bread for her family "
         "numbers like twelve forty and ninety sound different when spoken slowly or quickly "
         "thunder rolled across the valley as farmers gathered their sheep into wooden barns "
         "my brother fixed the broken radio with a tiny screwdriver and some patience "
         "would you like tea or coffee with your breakfast this sunny saturday morning "
         "the children laughed loudly when the clown dropped seventeen oranges on the floor").split()
WORDS_IT = ("buongiorno come stai oggi il sole splende sulla piazza del mercato dove la gente "
            "compra pane fresco frutta e verdura mentre i bambini giocano vicino alla fontana antica").split()
WORDS_DE = ("guten morgen heute regnet es in der stadt und die leute warten auf den bus "
            "mein bruder trinkt kaffee mit milch und liest die zeitung am fenster").split()
WORDS_FR = ("bonjour tout le monde aujourd'hui il fait beau et les enfants jouent dans le jardin "
            "pendant que leur mère prépare le dîner avec des légumes du marché").split()
WORDS_ES = ("hola amigos hoy hace mucho calor en la ciudad y todos buscan la sombra de los árboles "
            "mientras los niños comen helado de fresa en el parque").split()

# (engine, voice, language): what the training speaks with. Held out of it, for
# the evaluation: flite's slt (with festival's HTS voice of the same speaker),
# festival's ked and espeak-ng's en+f4.
TRAINING_VOICES = (
    [("espeak", v, "en") for v in ["en", "en-us", "en+f3", "en+m3", "en-gb", "en+f2", "en+m7", "en-us+f5",
                                    "en+m1", "en-gb-x-rp+f1", "en-gb-scotland", "en+klatt2"]]
    + [("espeak", "de", "de"), ("espeak", "de+f3", "de"), ("espeak", "fr", "fr"), ("espeak", "fr+f2", "fr"),
       ("espeak", "es", "es"), ("espeak", "es+m3", "es"), ("espeak", "it", "it"), ("espeak", "it+f4", "it")]
    + [("flite", v, "en") for v in ["kal", "kal16", "awb", "rms"]]
    + [("festival", "kal_diphone", "en"), ("festival", "lp_diphone", "it"), ("festival", "pc_diphone", "it")])
HELD_OUT_VOICES = [("festival", "ked_diphone", "en"), ("flite", "slt", "en")]


def read_wav(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(np.float32) / 32768.0
        if w.getnchannels() > 1:
            data = data.reshape(-1, w.getnchannels()).mean(axis=1)
    return data, rate


def resample(x, rate, to):
    """Linear interpolation after a low-pass at the lower Nyquist (good enough for training data)."""
    if rate == to:
        return x.astype(np.float32)
    if to < rate:
        spec = np.fft.rfft(x)
        spec[np.fft.rfftfreq(len(x), 1.0 / rate) > 0.45 * to] = 0
        x = np.fft.irfft(spec, len(x))
    t = np.arange(int(len(x) * to / rate)) * (rate / to)
    return np.interp(t, np.arange(len(x)), x).astype(np.float32)


def speak(text, voice, speed, pitch, engine="espeak"):
    """One utterance at SR. speed is words per minute for espeak-ng and a
    duration stretch (1 = the voice's own) otherwise; pitch 0..99 for espeak-ng,
    for the other engines a shift by resampling (speech rate moves with it)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "u.wav")
        quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if engine == "espeak":
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", path, text], **quiet)
        elif engine == "flite":
            subprocess.run(["flite", "-voice", voice, "--setf", f"duration_stretch={speed:.2f}", "-t", text,
                            "-o", path], **quiet)
        else:
            subprocess.run(["text2wave", "-o", path, "-eval", f"(voice_{voice})", "-eval",
                            f"(Parameter.set 'Duration_Stretch {speed:.2f})"], input=text.encode(),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data, rate = read_wav(path)
    if engine != "espeak" and pitch != 1.0:
        rate = rate * pitch
    return resample(data, rate, SR)


def sentence(rng, language):
    words = {"it": WORDS_IT, "de": WORDS_DE, "fr": WORDS_FR, "es": WORDS_ES}.get(language, WORDS)
    return " ".join(rng.choice(words) for _ in range(rng.randint(4, 10)))


def utterance(seed, voices=None):
    """One utterance of a random training voice, speed and pitch."""
    rng = random.Random(seed)
    engine, voice, language = rng.choice(voices or TRAINING_VOICES)
    if engine == "espeak":
        return speak(sentence(rng, language), voice, rng.randint(110, 230), rng.randint(10, 90), engine)
    return speak(sentence(rng, language), voice, rng.uniform(0.8, 1.3), rng.uniform(0.85, 1.18), engine)


def make_corpus(count, seed, workers, log):
    """Utterances of the training voices, made by `workers` processes."""
    import multiprocessing
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        corpus = [u for u in pool.imap_unordered(utterance, range(seed * 100000, seed * 100000 + count), 8)
                  if len(u) > SR // 4]
    log(f"{len(corpus)} utterances, {sum(map(len, corpus)) / SR / 60:.1f} minutes")
    return corpus


def room_response(rng, nprng):
    """A synthetic room: exponentially decaying noise (RT60 0.15-0.9 s) after a direct path."""
    rt60 = rng.uniform(0.15, 0.9)
    n = int(rt60 * SR)
    t = np.arange(n) / SR
    tail = nprng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    tail[: int(0.003 * SR)] = 0
    h = tail * rng.uniform(0.1, 0.5) / (np.sqrt(np.sum(tail ** 2)) + 1e-9)
    h[0] = 1.0
    return h.astype(np.float32)


def convolved(x, h):
    """x through h, as long as x (by FFT: a second of room at 48 kHz directly
    would cost the mixture makers more than everything else they do)."""
    n = 1 << int(math.ceil(math.log2(len(x) + len(h) - 1)))
    return np.fft.irfft(np.fft.rfft(x, n) * np.fft.rfft(h, n), n)[: len(x)].astype(np.float32)


def band_limit(rng, x):
    """A telephone-like or muffled copy: high-pass and/or low-pass in the spectrum."""
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / SR)
    low = rng.choice([0.0, 80.0, 200.0, 300.0])
    high = rng.choice([3400.0, 5000.0, 8000.0, 12000.0])
    spec[(f < low) | (f > high)] = 0
    return np.fft.irfft(spec, len(x)).astype(np.float32)


def speech(rng, seconds, corpus=None, nprng=None):
    out = []
    total = 0
    while total < seconds * SR:
        s = rng.choice(corpus) if corpus else utterance(rng.randrange(1 << 30))
        gap = np.zeros(int(SR * rng.uniform(0.05, 0.6)), np.float32)
        out += [s * rng.uniform(0.5, 1.0), gap]
        total += len(s) + len(gap)
    x = np.concatenate(out)
    start = rng.randrange(max(1, len(x) - int(seconds * SR))) if rng.random() < 0.5 else 0
    x = x[start: start + int(seconds * SR)]
    x = np.pad(x, (0, int(seconds * SR) - len(x)))
    if nprng is not None and rng.random() < 0.25:
        x = convolved(x, room_response(rng, nprng))
    if rng.random() < 0.2:
        x = band_limit(rng, x)
    return (x / (np.abs(x).max() + 1e-9) * rng.uniform(0.1, 0.7)).astype(np.float32)


def coloured(nprng, n, exponent):
    spec = np.fft.rfft(nprng.standard_normal(n))
    f = np.arange(len(spec), dtype=np.float64)
    f[0] = 1.0
    spec /= f ** (exponent / 2)
    x = np.fft.irfft(spec, n)
    return (x / (np.std(x) + 1e-12)).astype(np.float32)


NOISE_KINDS = ["white", "pink", "brown", "blue", "hum", "band", "babble", "modulated", "crackle", "tones", "fan",
               "tilted"]


NOISE_WEIGHTS = None   # a weight per kind of NOISE_KINDS (--noise-weights), or None for an even choice


def noise(rng, nprng, n, corpus=None):
    kind = rng.choices(NOISE_KINDS, NOISE_WEIGHTS)[0] if NOISE_WEIGHTS else rng.choice(NOISE_KINDS)
    t = np.arange(n) / SR
    if kind == "white":
        x = nprng.standard_normal(n).astype(np.float32)
    elif kind == "pink":
        x = coloured(nprng, n, 1.0)
    elif kind == "brown":
        x = coloured(nprng, n, 2.0)
    elif kind == "blue":
        x = coloured(nprng, n, -1.0)
    elif kind == "tilted":
        x = coloured(nprng, n, rng.uniform(-0.5, 2.5))
    elif kind == "hum":
        f0 = rng.choice([50.0, 60.0, 100.0, 120.0])
        x = sum(np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 6.3)) / k for k in range(1, 12))
        x = x.astype(np.float32) + 0.1 * coloured(nprng, n, 1.0)
    elif kind == "band":
        spec = np.fft.rfft(nprng.standard_normal(n))
        f = np.fft.rfftfreq(n, 1.0 / SR)
        lo = rng.uniform(200, 4000)
        spec[(f < lo) | (f > lo * rng.uniform(1.5, 4))] = 0
        x = np.fft.irfft(spec, n).astype(np.float32)
    elif kind == "modulated":
        rate = rng.uniform(0.5, 6.0)
        x = coloured(nprng, n, rng.uniform(0, 2)) * (1.0 + 0.9 * np.sin(2 * np.pi * rate * t + rng.uniform(0, 6.3)))
    elif kind == "crackle":
        x = 0.3 * coloured(nprng, n, 1.0)
        clicks = nprng.random(n) < rng.uniform(2, 40) / SR
        x = x + np.convolve(clicks * nprng.standard_normal(n) * 8, np.exp(-np.arange(96) / 12.0))[:n]
    elif kind == "tones":
        x = np.zeros(n)
        for _ in range(rng.randint(1, 4)):
            f0 = 110 * 2 ** (rng.randint(0, 36) / 12)
            x += sum(np.sin(2 * np.pi * f0 * k * t) / k ** 1.5 for k in range(1, 6))
        x = x + 0.05 * nprng.standard_normal(n)
    elif kind == "fan":
        x = coloured(nprng, n, 1.5) + 0.5 * np.sin(2 * np.pi * rng.uniform(80, 400) * t)
    else:
        x = sum(speech(rng, n / SR, corpus) for _ in range(rng.randint(3, 6)))
    x = np.asarray(x, np.float32)[:n]
    return (x / (np.sqrt(np.mean(x ** 2)) + 1e-12)).astype(np.float32), kind


def mixture(rng, nprng, seconds, snr_db, corpus=None):
    clean = speech(rng, seconds, corpus, nprng)
    n, kind = noise(rng, nprng, len(clean), corpus)
    active = clean[np.abs(clean) > 1e-4]
    level = np.sqrt(np.mean(active ** 2)) if len(active) else 1e-3
    n = n * level / (10 ** (snr_db / 20))
    noisy = clean + n
    peak = np.abs(noisy).max()
    if peak > 0.95:
        clean, n, noisy = clean * 0.95 / peak, n * 0.95 / peak, noisy * 0.95 / peak
    return clean.astype(np.float32), n.astype(np.float32), noisy.astype(np.float32), kind


def training_snr(rng):
    """Mostly -8..30 dB, and one mixture in ten with the noise 60-80 dB down: clean speech passes untouched."""
    return rng.uniform(60, 80) if rng.random() < 0.1 else rng.uniform(-8, 30)


def example(rng, nprng, seconds, snr_db, nb_df, corpus=None):
    """Inputs and targets of one mixture, aligned as the engine applies them."""
    clean, noise_part, noisy, kind = mixture(rng, nprng, seconds, snr_db, corpus)
    X, S, N = stft(noisy), stft(clean), stft(noise_part)
    erb, cplx = features(X, nb_df)
    ps, pn, px = band_power(S), band_power(N), band_power(X)
    gain = np.clip(np.sqrt(ps / (px + 1e-12)), 0.0, 1.0)
    bin_gain = np.clip(np.abs(S) / (np.abs(X) + 1e-9), 0.0, 1.0)[:, :nb_df]
    weight = 1.0 + gain
    if TARGETS == "guarded":
        # The engine's voice guard keeps about 1 - 3 x noise / power of each
        # bin whatever the networks say (denoiser/VoiceGuard.h): the networks
        # learn the rest, the gain g that makes keep + (1 - keep) g the ideal
        # one, and matter little where the guard keeps nearly everything.
        keep = np.clip(1.0 - GUARD_FACTOR * pn / (px + 1e-12), 0.0, 1.0)
        gain = np.clip((gain - keep) / np.maximum(1.0 - keep, 1e-3), 0.0, 1.0)
        pbn, pbx = np.abs(N[:, :nb_df]) ** 2, np.abs(X[:, :nb_df]) ** 2
        bin_keep = np.clip(1.0 - GUARD_FACTOR * pbn / (pbx + 1e-12), 0.0, 1.0)
        bin_gain = np.clip((bin_gain - bin_keep) / np.maximum(1.0 - bin_keep, 1e-3), 0.0, 1.0)
        weight = 0.1 + (1.0 - keep)
    lsnr = np.clip(10 * np.log10(ps.sum(1) / (pn.sum(1) + 1e-12) + 1e-12), LSNR_MIN, LSNR_MAX)
    # What the networks give at frame t is applied to frame t - LOOKAHEAD.
    shift = lambda a: np.concatenate([np.zeros((LOOKAHEAD,) + a.shape[1:], a.dtype), a[:-LOOKAHEAD]])
    # The voice's power in the filter's bins, relative to the frame's loudest
    # (for the voice's level kept, frame by frame).
    voice = np.abs(S[:, :nb_df]) ** 2
    voice = voice / (voice.max() + 1e-12)
    out = dict(erb=erb, spec=cplx, gain=shift(gain.astype(np.float32)), bin_gain=shift(bin_gain.astype(np.float32)),
               weight=shift(weight.astype(np.float32)), lsnr=shift(lsnr.astype(np.float32)),
               voice=shift(voice.astype(np.float32)), kind=kind)
    if TARGETS == "output":
        # What the engine's output is judged against: the noisy spectrum with
        # the filter's earlier frames in front (frame t + DF_ORDER - 1 is
        # frame t's newest), the clean one on the frame the gains apply to, and
        # what the voice guard keeps of each bin there.
        out["noisy"] = np.concatenate([np.zeros((DF_ORDER - 1, FREQ), np.complex64), X]).view(np.float32)
        out["clean"] = shift(S).view(np.float32)
        out["keep"] = shift(guard_keep(X, N).astype(np.float32))
    return out


def guard_keep(X, N):
    """What the voice guard (denoiser/VoiceGuard.h) keeps of each noisy bin: its
    floor taken as the noise's mean power in the bin over the mixture (what
    minimum statistics measure of a steady noise), each bin 1 - 3 x floor over
    the least of its power and its neighbourhood's."""
    floor = (np.abs(N) ** 2).mean(axis=0, keepdims=True)
    power = np.abs(X) ** 2
    padded = np.pad(power, ((0, 0), (1, 1)), mode="edge")
    local = (padded[:, :-2] + padded[:, 1:-1] + padded[:, 2:]) / 3.0
    own = np.minimum(power, local)
    return np.clip(1.0 - GUARD_FACTOR * floor / np.maximum(own, 1e-20), 0.0, 1.0)


TARGETS = "plain"   # or "guarded": what the engine's voice guard leaves to the networks
# The guard's over-subtraction the guarded targets assume (the engine's is 4.5):
# less makes targets between the plain and the guarded ones, for networks that
# leave the guard less to keep where the voice is weak.
GUARD_FACTOR = 4.5
# With --targets output, the weight of the compressed spectra's error beside
# the SNR's.
COMPRESSED_WEIGHT = 0.5


# ---------------------------------------------------------------- the three networks

class CausalConv(nn.Module):
    """A convolution over (time, width) that sees only the current and earlier frames.

    While exporting (`exporting` True) the frames in front are not padded here:
    the exported Conv gets them as its own front padding (causal_pads), which the
    engine's runtime runs, rather than as a Pad node, which it does not."""

    exporting = False

    def __init__(self, cin, cout, kt, kw, stride_w=1):
        super().__init__()
        self.kt = kt
        self.conv = nn.Conv2d(cin, cout, (kt, kw), stride=(1, stride_w), padding=(0, kw // 2))

    def forward(self, x):
        if self.kt > 1 and not CausalConv.exporting:
            x = F.pad(x, (0, 0, self.kt - 1, 0))
        return self.conv(x)


class Encoder(nn.Module):
    def __init__(self, nb_df):
        super().__init__()
        self.batch = 1
        self.erb0 = CausalConv(1, CONV_CH, 3, 3)
        self.erb1 = CausalConv(CONV_CH, CONV_CH, 1, 3, 2)
        self.erb2 = CausalConv(CONV_CH, CONV_CH, 1, 3, 2)
        self.erb3 = CausalConv(CONV_CH, CONV_CH, 1, 3)
        self.df0 = CausalConv(2, 16, 3, 3)
        self.df1 = CausalConv(16, CONV_CH, 1, 1)
        self.gru = nn.GRU(NB_ERB * CONV_CH // 4, GRU_HIDDEN, batch_first=True)
        self.emb_out = nn.Linear(GRU_HIDDEN, NB_ERB * CONV_CH // 4)
        self.lsnr_out = nn.Linear(GRU_HIDDEN, 1)

    def forward(self, feat_erb, feat_spec):
        e0 = F.relu(self.erb0(feat_erb))
        e1 = F.relu(self.erb1(e0))
        e2 = F.relu(self.erb2(e1))
        e3 = F.relu(self.erb3(e2))
        c0 = F.relu(self.df1(F.relu(self.df0(feat_spec))))
        flat = e3.permute(0, 2, 1, 3).reshape(self.batch, -1, NB_ERB * CONV_CH // 4)
        h, _ = self.gru(flat)
        emb = F.relu(self.emb_out(h))
        lsnr = torch.sigmoid(self.lsnr_out(h)) * (LSNR_MAX - LSNR_MIN) + LSNR_MIN
        return e0, e1, e2, e3, emb, c0, lsnr


class ErbDecoder(nn.Module):
    def __init__(self):
        super().__init__()
        self.batch = 1
        self.emb_in = nn.Linear(NB_ERB * CONV_CH // 4, 8 * (NB_ERB // 4))
        self.emb_ch = nn.Conv2d(8, CONV_CH, 1)
        self.c3 = nn.Conv2d(CONV_CH, CONV_CH, 1)
        self.c2 = nn.Conv2d(CONV_CH, CONV_CH, 1)
        self.c1 = nn.Conv2d(CONV_CH, CONV_CH, 1)
        self.c0 = nn.Conv2d(CONV_CH, 1, 1)
        self.up1 = nn.Parameter(torch.tensor(np.repeat(np.eye(NB_ERB // 4), 2, axis=1), dtype=torch.float32))
        self.up0 = nn.Parameter(torch.tensor(np.repeat(np.eye(NB_ERB // 2), 2, axis=1), dtype=torch.float32))

    def forward(self, emb, e3, e2, e1, e0):
        x = F.relu(self.emb_in(emb)).reshape(self.batch, -1, 8, NB_ERB // 4).permute(0, 2, 1, 3)
        x = F.relu(self.c3(self.emb_ch(x) + e3))
        x = F.relu(self.c2(x + e2))
        x = F.relu(self.c1(torch.matmul(x, self.up1) + e1))
        return torch.sigmoid(self.c0(torch.matmul(x, self.up0) + e0))


class DfDecoder(nn.Module):
    """The filter's taps for each of its bins: from the bin's own neighbourhood
    (c0, three frames and three bins of the noisy spectrum) and, with
    DF_CONTEXT channels, from what the recurrent layer knows of each band
    (emb, seconds of context: where the voice is, how loud the noise is),
    spread over the band's bins as the engine spreads the band gains. Without
    that the filter, which decides every bin it covers, would see no further
    than a bin's neighbours."""

    def __init__(self, nb_df):
        super().__init__()
        self.batch = 1
        self.c0 = nn.Conv2d(CONV_CH, 16, 1)
        self.out = nn.Conv2d(16, 2 * DF_ORDER, 1)
        self.emb = nn.Linear(NB_ERB * CONV_CH // 4, 2 * DF_ORDER)
        if DF_CONTEXT:
            self.bands = nn.Linear(NB_ERB * CONV_CH // 4, DF_CONTEXT * NB_ERB)
            spread = np.zeros((NB_ERB, nb_df), np.float32)
            start = 0
            for b, w in enumerate(WIDTHS):
                spread[b, start: min(start + w, nb_df)] = 1.0
                start += w
            self.register_buffer("spread", torch.tensor(spread))
            self.context = nn.Conv2d(DF_CONTEXT, 16, 1)
            # Starts as the filter without it (a network trained before goes on as it was).
            nn.init.zeros_(self.context.weight), nn.init.zeros_(self.context.bias)

    def forward(self, emb, c0):
        hidden = self.c0(c0)
        if DF_CONTEXT:
            bands = F.relu(self.bands(emb)).reshape(self.batch, -1, DF_CONTEXT, NB_ERB).permute(0, 2, 1, 3)
            hidden = hidden + self.context(torch.matmul(bands, self.spread))
        x = self.out(F.relu(hidden)).permute(0, 2, 3, 1)
        return x + self.emb(emb).unsqueeze(2)


# Channels of band context the filter's decoder takes from the recurrent layer
# (--df-context; 0: the filter decides from each bin's neighbourhood alone).
DF_CONTEXT = 0

TARGET_TAP = DF_ORDER - 1 - LOOKAHEAD    # the tap that carries the target frame (2)


# ---------------------------------------------------------------- training

def batch_tensors(examples):
    t = lambda key: torch.tensor(np.stack([e[key] for e in examples]))
    spectra = tuple(t(k).reshape(len(examples), -1, FREQ, 2) if k != "keep" else t(k)
                    for k in ("noisy", "clean", "keep")) if "noisy" in examples[0] else None
    return (t("erb").unsqueeze(1), t("spec").permute(0, 2, 1, 3), t("gain"), t("bin_gain"), t("lsnr"), t("weight"),
            t("voice"), spectra)


def engine_output(m, coefs, noisy, keep, nb_df):
    """The enhanced spectrum as the engine makes it, in (..., 2) real pairs:
    the band gains on the target frame, the multi-frame filter over the
    filter's frames in its bins, then the voice guard's mix with the noisy bin
    and no bin louder than it came."""
    frames = m.shape[1]
    target = noisy[:, LOOKAHEAD: LOOKAHEAD + frames]
    widths = torch.tensor(WIDTHS)
    gains = torch.repeat_interleave(m, widths, dim=-1).unsqueeze(-1)
    masked = target * gains
    taps = torch.stack([noisy[:, j: j + frames, :nb_df] for j in range(DF_ORDER)], dim=3)   # (B, T, nb_df, order, 2)
    re = (taps[..., 0] * coefs[..., 0] - taps[..., 1] * coefs[..., 1]).sum(-1)
    im = (taps[..., 0] * coefs[..., 1] + taps[..., 1] * coefs[..., 0]).sum(-1)
    y = torch.cat([torch.stack([re, im], -1), masked[:, :, nb_df:]], dim=2)
    y = y + (target - y) * keep.unsqueeze(-1)
    power_in = (target ** 2).sum(-1)
    power_out = (y ** 2).sum(-1)
    scale = torch.clamp(torch.sqrt((power_in + 1e-12) / (power_out + 1e-12)), max=1.0)
    return y * scale.unsqueeze(-1)


def output_loss(y, clean):
    """Each mixture's error against the voice in dB (what the engine's SNR is
    judged by; 40 dB down counts as none, so that a clean voice passed
    untouched is not chased further), and the error of the spectra with their
    magnitudes compressed (power 0.3), which weighs the quiet bins too."""
    signal = (clean ** 2).sum((1, 2, 3))
    error = ((y - clean) ** 2).sum((1, 2, 3))
    snr = 10.0 * torch.log10(error / (signal + 1e-12) + 1e-4).mean() / 10.0
    compress = lambda z: z * ((z ** 2).sum(-1, keepdim=True) + 1e-12) ** ((0.3 - 1.0) / 2)
    yc, cc = compress(y), compress(clean)
    scale = (cc ** 2).sum((1, 2, 3)) + 1e-9
    compressed = (((yc - cc) ** 2).sum((1, 2, 3)) / scale).mean()
    return snr, compressed


_CORPUS = None


def _example_worker(args):
    seed, nb_df = args
    rng, nprng = random.Random(seed), np.random.default_rng(seed)
    return example(rng, nprng, 1.5, training_snr(rng), nb_df, _CORPUS)


def train(nb_df, steps, seed, log, minutes=None, threads=5, save=None, save_minutes=10.0, init=None, lr=2e-3,
          makers=None, under=0.0, under_by_target=False, level=0.0):
    """Trains for `steps` steps or `minutes` minutes, whichever ends first.
    One of the `threads` makes mixtures (a process of its own) while the
    others train; `save` gets the networks every `save_minutes`. `under`
    weighs a mask or a filter gain below its target that much more than one
    above it (a voice attenuated is worse than noise kept); with
    `under_by_target` in proportion to the target gain, so that it weighs where
    the voice is (a gain far below its target there takes most of the voice)
    and hardly where the noise is (keeping more there only keeps noise).
    `level` weighs the voice's level each frame keeps through the filter (its
    power under the target tap's gains against what the target gains keep of
    it, in dB) where it keeps less than the targets: the loud bins of a voice
    decide its level, which a mean over all bins hardly sees."""
    global _CORPUS
    import multiprocessing
    import time
    began = time.time()
    rng = random.Random(seed)
    torch.manual_seed(seed)
    enc, erb_dec, df_dec = Encoder(nb_df), ErbDecoder(), DfDecoder(nb_df)
    if init is not None:
        state = torch.load(init)
        enc.load_state_dict(widened(state["enc"], GRU_HIDDEN)), erb_dec.load_state_dict(state["erb"])
        missing, _ = df_dec.load_state_dict(state["df"], strict=False)
        log(f"starting from {init}" + (f" (new: {', '.join(missing)})" if missing else ""))
    params = list(enc.parameters()) + list(erb_dec.parameters()) + list(df_dec.parameters())
    optimiser = torch.optim.Adam(params, lr=lr)
    log("speaking the training corpus")
    _CORPUS = make_corpus(1500, seed, threads, log)
    workers = makers or max(1, threads // 4)
    torch.set_num_threads(max(1, threads - workers))
    pool = multiprocessing.get_context("fork").Pool(workers)
    seeds = ((seed * 1000003 + i, nb_df) for i in range(1 << 40))
    # A bounded number of mixtures in the making (imap would queue whatever
    # the makers finish ahead of the training, without limit).
    import collections
    pending = collections.deque(pool.apply_async(_example_worker, (next(seeds),)) for _ in range(4 * workers))

    def take():
        ready = pending.popleft().get()
        pending.append(pool.apply_async(_example_worker, (next(seeds),)))
        return ready
    log("making the first training mixtures")
    store = [take() for _ in range(64)]
    batch_size = 8
    last_save = time.time()
    total = None if minutes is None else minutes * 60.0
    for step in range(steps):
        elapsed = time.time() - began
        if total is not None and elapsed > total:
            log(f"time is up after {step} steps")
            break
        # The learning rate falls from lr to 1e-4 over the time (or the steps) given.
        done = elapsed / total if total is not None else step / steps
        for group in optimiser.param_groups:
            group["lr"] = 1e-4 + (lr - 1e-4) * 0.5 * (1 + math.cos(math.pi * min(1.0, done)))
        # Two new mixtures a step, more while the makers are ahead; the store
        # keeps the 1500 newest.
        for _ in range(2):
            store.append(take())
        while len(pending) and pending[0].ready() and len(store) < 1500 + 6:
            store.append(take())
        if len(store) > 1500:
            del store[: len(store) - 1500]
        chosen = rng.sample(store, batch_size)
        erb, spec, gain, bin_gain, lsnr, weight, voice, spectra = batch_tensors(chosen)
        for net in (enc, erb_dec, df_dec):
            net.batch = batch_size
        e0, e1, e2, e3, emb, c0, lsnr_hat = enc(erb, spec)
        m = erb_dec(emb, e3, e2, e1, e0)[:, 0]
        coefs = df_dec(emb, c0).reshape(batch_size, -1, nb_df, DF_ORDER, 2)
        loss_lsnr = F.mse_loss(lsnr_hat[..., 0], lsnr) / 400.0
        loss_level = torch.zeros(())
        if spectra is not None:
            # Judged by the output: the gains and the filter's taps are free to
            # be whatever brings the engine's output nearest the voice.
            noisy, clean, keep = spectra
            y = engine_output(m, coefs, noisy, keep, nb_df)
            loss_mask, loss_df = output_loss(y, clean)
            loss = loss_mask + COMPRESSED_WEIGHT * loss_df + loss_lsnr
            if level > 0:
                # The voice's share of the output (its projection on the
                # voice) more than 0.5 dB under the voice, in dB squared.
                along = (y * clean).sum((1, 2, 3)) / ((clean ** 2).sum((1, 2, 3)) + 1e-12)
                short = F.relu(-20.0 * torch.log10(along.clamp(min=1e-3)) - 0.5)
                loss_level = (short ** 2).mean() / 100.0
                loss = loss + level * loss_level
        else:
            target = torch.zeros_like(coefs)
            target[:, :, :, TARGET_TAP, 0] = bin_gain
            # Plain targets: the mask's error counts twice where the voice is (a
            # voice attenuated is worse than noise kept).
            lift = lambda target: under * (target if under_by_target else 1.0)
            loss_mask = (weight * (1.0 + lift(gain) * (m < gain).float()) * (m - gain) ** 2).mean()
            # The filter's bins below their target on the target tap (what
            # carries the voice through the filter) count `under` times more.
            low = torch.zeros_like(coefs)
            low[:, :, :, TARGET_TAP, 0] = (coefs[:, :, :, TARGET_TAP, 0] < bin_gain).float() * lift(bin_gain)
            loss_df = ((1.0 + low) * (coefs - target) ** 2).mean() * DF_ORDER * 2
            loss = loss_mask + loss_df + loss_lsnr
            if level > 0:
                tap = coefs[:, :, :, TARGET_TAP, 0]
                kept = (tap.clamp(min=0.0) ** 2 * voice).sum(-1)
                wanted = (bin_gain ** 2 * voice).sum(-1)
                voiced = (voice.sum(-1) > 1e-3).float()
                short = F.relu(torch.log10(wanted + 1e-6) - torch.log10(kept + 1e-6)) * 10.0   # dB
                loss_level = (voiced * short ** 2).sum() / (voiced.sum() + 1.0) / 100.0
                loss = loss + level * loss_level
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 1.0)
        optimiser.step()
        if step % 50 == 0:
            log(f"step {step} ({elapsed / 60:.1f} min): mask {loss_mask.item():.4f} df {loss_df.item():.4f} "
                f"lsnr {loss_lsnr.item():.4f} level {loss_level.item():.4f}")
        if save is not None and time.time() - last_save > save_minutes * 60:
            for net in (enc, erb_dec, df_dec):
                net.batch = 1
            save(enc.eval(), erb_dec.eval(), df_dec.eval(), step)
            enc.train(), erb_dec.train(), df_dec.train()
            last_save = time.time()
    pool.terminate()
    for net in (enc, erb_dec, df_dec):
        net.batch = 1
    return enc.eval(), erb_dec.eval(), df_dec.eval()


def widened(state, hidden):
    """An encoder's saved weights with its recurrent layer widened to `hidden`
    units: the old units keep their weights and the new ones start with small
    random ones, none of which reaches the old units or the outputs yet, so
    the network goes on as it was and learns from there."""
    old = state["gru.weight_hh_l0"].shape[1]
    if old == hidden:
        return state
    g = torch.Generator().manual_seed(7)
    small = lambda *shape: torch.randn(*shape, generator=g) * (1.0 / math.sqrt(hidden))
    out = dict(state)
    for name in ("weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0"):
        w = state["gru." + name]
        cols = w.shape[1] if w.dim() == 2 else None
        new_cols = hidden if name == "weight_hh_l0" else cols
        grown = small(3 * hidden, new_cols) if cols is not None else small(3 * hidden)
        for gate in range(3):
            rows = slice(gate * hidden, gate * hidden + old)
            if cols is None:
                grown[rows] = w[gate * old:(gate + 1) * old]
            else:
                grown[rows] = 0.0
                grown[rows, :cols] = w[gate * old:(gate + 1) * old]
        out["gru." + name] = grown
    for name in ("emb_out.weight", "lsnr_out.weight"):
        w = state[name]
        out[name] = torch.cat([w, torch.zeros(w.shape[0], hidden - old)], dim=1)
    return out


def average(nb_df, spec, log):
    """The networks whose every weight is the weighted mean of those of saved
    networks ("a.pt=0.6,b.pt=0.4"). Networks trained on from one another lie
    close enough for their mean to work, and it lands between what each does
    (one that cleans more, one that keeps more of the voice)."""
    parts = [(path, float(w)) for path, w in (item.rsplit("=", 1) for item in spec.split(","))]
    total = sum(w for _, w in parts)
    mean = None
    for path, w in parts:
        state = torch.load(path)
        if mean is None:
            mean = {net: {k: v.clone() * (w / total) for k, v in state[net].items()} for net in state}
        else:
            for net in state:
                for k, v in state[net].items():
                    mean[net][k] += v * (w / total)
        log(f"{path}: {w / total:.3f} of the mean")
    enc, erb_dec, df_dec = Encoder(nb_df), ErbDecoder(), DfDecoder(nb_df)
    enc.load_state_dict(mean["enc"]), erb_dec.load_state_dict(mean["erb"]), df_dec.load_state_dict(mean["df"])
    return enc.eval(), erb_dec.eval(), df_dec.eval()


# ---------------------------------------------------------------- export

def causal_pads(model):
    """Gives each Conv with a kernel over several frames its padding in front on
    the time axis (what CausalConv pads while training)."""
    for node in model.graph.node:
        if node.op_type != "Conv":
            continue
        attrs = {a.name: a for a in node.attribute}
        kt = attrs["kernel_shape"].ints[0]
        if "dilations" in attrs and attrs["dilations"].ints[0] != 1:
            raise RuntimeError("a dilated causal convolution: " + node.name)
        pads = list(attrs["pads"].ints) if "pads" in attrs else [0, 0, 0, 0]
        if pads[0] or pads[2]:
            raise RuntimeError("a convolution padded on the time axis: " + node.name)
        pads[0] = kt - 1
        if "pads" in attrs:
            node.attribute.remove(attrs["pads"])
        node.attribute.append(onnx.helper.make_attribute("pads", pads))
    return model


def drop_initial_state(model):
    """Drops the zero initial state torch computes for each GRU from the input's
    shape (Shape, Gather, Concat, ConstantOfShape: operators the runtime does not
    run): a GRU without one starts from zero all the same. Then drops every node
    whose outputs nothing uses."""
    graph = model.graph
    for node in graph.node:
        if node.op_type == "GRU" and len(node.input) > 5:
            node.input[5] = ""
            while node.input and node.input[-1] == "":
                del node.input[-1]
    outputs = {o.name for o in graph.output}
    nodes = list(graph.node)
    while True:
        used = {name for n in nodes for name in n.input} | outputs
        kept = [n for n in nodes if any(o in used for o in n.output)]
        if len(kept) == len(nodes):
            break
        nodes = kept
    del graph.node[:]
    graph.node.extend(nodes)
    used = {name for n in nodes for name in n.input}
    kept_init = [t for t in graph.initializer if t.name in used]
    del graph.initializer[:]
    graph.initializer.extend(kept_init)
    return model


def export(net, args, input_names, output_names, dynamic):
    buffer = io.BytesIO()
    CausalConv.exporting = True
    try:
        torch.onnx.export(net, args, buffer, opset_version=12, input_names=input_names, output_names=output_names,
                          dynamic_axes=dynamic, do_constant_folding=True)
    finally:
        CausalConv.exporting = False
    model = drop_initial_state(causal_pads(onnx.load_from_string(buffer.getvalue())))
    model.ir_version = 7
    onnx.checker.check_model(model)
    ops = sorted({n.op_type for n in model.graph.node})
    return model.SerializeToString(), ops


def export_all(enc, erb_dec, df_dec, nb_df, frames=4):
    g = torch.Generator().manual_seed(7)
    feat_erb = torch.randn(1, 1, frames, NB_ERB, generator=g)
    feat_spec = torch.randn(1, 2, frames, nb_df, generator=g)
    with torch.no_grad():
        outs = enc(feat_erb, feat_spec)
    e0, e1, e2, e3, emb, c0, lsnr = outs
    names = ["e0", "e1", "e2", "e3", "emb", "c0", "lsnr"]
    enc_bytes, enc_ops = export(enc, (feat_erb, feat_spec), ["feat_erb", "feat_spec"], names,
                                {"feat_erb": {2: "S"}, "feat_spec": {2: "S"}, "e0": {2: "S"}, "e1": {2: "S"},
                                 "e2": {2: "S"}, "e3": {2: "S"}, "emb": {1: "S"}, "c0": {2: "S"}, "lsnr": {1: "S"}})
    erb_bytes, erb_ops = export(erb_dec, (emb, e3, e2, e1, e0), ["emb", "e3", "e2", "e1", "e0"], ["m"],
                                {"emb": {1: "S"}, "e3": {2: "S"}, "e2": {2: "S"}, "e1": {2: "S"}, "e0": {2: "S"},
                                 "m": {2: "S"}})
    df_bytes, df_ops = export(df_dec, (emb, c0), ["emb", "c0"], ["coefs"],
                              {"emb": {1: "S"}, "c0": {2: "S"}, "coefs": {1: "S"}})
    return (enc_bytes, erb_bytes, df_bytes), sorted(set(enc_ops + erb_ops + df_ops))


def write_vectors(path, tensors):
    """Tensors for the tests, in a form they read without Python: "TVEC1\n", a
    u32 count, then per tensor a u32 name length, the name, a u32 element type
    (0 float32, 1 int16 for value / 32768), a u32 rank, the u32 dimensions and
    the elements, all little-endian."""
    out = bytearray(b"TVEC1\n")
    out += np.uint32(len(tensors)).tobytes()
    for name, array, kind in tensors:
        array = np.asarray(array)
        out += np.uint32(len(name)).tobytes() + name.encode()
        out += np.uint32(kind).tobytes() + np.uint32(array.ndim).tobytes()
        out += np.asarray(array.shape, "<u4").tobytes()
        if kind == 0:
            out += np.ascontiguousarray(array, "<f4").tobytes()
        else:
            out += np.ascontiguousarray(np.clip(np.round(array * 32768), -32768, 32767), "<i2").tobytes()
    with open(path, "wb") as f:
        f.write(bytes(out))


def network_vectors(enc, erb_dec, df_dec, nb_df, frames=3):
    """The three networks' outputs in torch on fixed inputs of a few frames: the
    encoder's on feat_erb and feat_spec, each decoder's on the encoder's outputs."""
    g = torch.Generator().manual_seed(11)
    feat_erb = torch.randn(1, 1, frames, NB_ERB, generator=g)
    feat_spec = torch.randn(1, 2, frames, nb_df, generator=g)
    with torch.no_grad():
        e0, e1, e2, e3, emb, c0, lsnr = enc(feat_erb, feat_spec)
        m = erb_dec(emb, e3, e2, e1, e0)
        coefs = df_dec(emb, c0)
    named = [("feat_erb", feat_erb), ("feat_spec", feat_spec), ("e0", e0), ("e1", e1), ("e2", e2), ("e3", e3),
             ("emb", emb), ("c0", c0), ("lsnr", lsnr), ("m", m), ("coefs", coefs)]
    return [(name, t.numpy(), 0) for name, t in named]


def held_out_speech(seconds=3.0):
    """Speech in a voice and of words the training never used, for the tests' SNR measurement."""
    x = speak("a curious engineer measured how much cleaner the quiet voice became after filtering",
              "en+f4", 150, 60)
    x = np.concatenate([np.zeros(SR // 4, np.float32), x])[: int(seconds * SR)]
    x = np.pad(x, (0, max(0, int(seconds * SR) - len(x))))
    return (x / (np.abs(x).max() + 1e-9) * 0.5).astype(np.float32)


HELD_OUT_RATE = 16000


def held_out_voices():
    """Two voices of other engines than the training's (festival's ked, flite's
    slt), 16 kHz as they speak, a sentence each: 4.5 s in all."""
    global SR
    parts = []
    keep, SR = SR, HELD_OUT_RATE
    try:
        for (engine, voice, _), text in zip(HELD_OUT_VOICES, ["the gardener carefully painted seven old fences",
                                                             "a curious owl watched the lanterns over the lake"]):
            x = speak(text, voice, 1.0, 1.0, engine)
            x = x[np.argmax(np.abs(x) > 1e-3):][: int(2.0 * SR)]
            parts += [np.zeros(SR // 4, np.float32), x / (np.abs(x).max() + 1e-9) * 0.5]
    finally:
        SR = keep
    x = np.concatenate(parts)
    return np.pad(x, (0, max(0, int(4.5 * HELD_OUT_RATE) - len(x))))[: int(4.5 * HELD_OUT_RATE)].astype(np.float32)


def config_text(nb_df, crlf):
    nl = "\r\n" if crlf else "\n"
    lines = ["[train]", "model = mervotane3", "device = ", f"max_steps = trained by tools/denoiser/train_models.py", "",
             "[df]", f"sr = {SR}", f"fft_size = {FFT}", f"hop_size = {HOP}", f"nb_erb = {NB_ERB}", f"nb_df = {nb_df}",
             "min_nb_erb_freqs = 2", "norm_tau = 1", "lsnr_max = 35", "lsnr_min = -15", f"df_order = {DF_ORDER}",
             f"df_lookahead = {LOOKAHEAD}", "", "[mervotane]", f"conv_lookahead = {LOOKAHEAD}", f"conv_ch = {CONV_CH}",
             f"gru_hidden = {GRU_HIDDEN}", ""]
    return nl.join(lines) + nl


def write_archive(path, name, folder, members):
    """A gzip-compressed pax tar, each member behind a pax header (mtime, and path when long)."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for member, content in members:
            info = tarfile.TarInfo(folder + member)
            info.size, info.mtime, info.mode = len(content), 1798675200, 0o644
            info.pax_headers = {"mtime": "1798675200"}
            tar.addfile(info, io.BytesIO(content))
    out = io.BytesIO()
    with gzip.GzipFile(filename=name, mode="wb", fileobj=out, mtime=1798675200) as z:
        z.write(raw.getvalue())
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", choices=["quenra", "mervotane"], default="quenra")
    parser.add_argument("--steps", type=int, default=6000)
    parser.add_argument("--minutes", type=float, default=None, help="stop after this long, whatever the step")
    parser.add_argument("--threads", type=int, default=5, help="CPU threads in all (--makers of them make the mixtures)")
    parser.add_argument("--save-minutes", type=float, default=10.0, help="write the archive this often too")
    parser.add_argument("--seed", type=int, default=53)
    parser.add_argument("--targets", choices=["plain", "guarded", "output"], default="guarded",
                        help="the ideal gains, what the engine's voice guard leaves to the networks, "
                             "or none: the engine's output against the voice")
    parser.add_argument("--gru", type=int, default=96,
                        help="units of the encoder's recurrent layer (an --init with fewer is widened)")
    parser.add_argument("--df-context", type=int, default=0,
                        help="channels of band context the filter's decoder takes from the recurrent layer (0: none)")
    parser.add_argument("--compressed", type=float, default=0.5,
                        help="with --targets output, the weight of the compressed spectra's error")
    parser.add_argument("--guard-factor", type=float, default=4.5,
                        help="the over-subtraction the guarded targets assume (the engine's voice guard's is 4.5)")
    parser.add_argument("--init", default=None, help="start from the networks a run saved (its .pt file)")
    parser.add_argument("--lr", type=float, default=2e-3, help="the first learning rate (it falls to 1e-4)")
    parser.add_argument("--noise-weights", default=None,
                        help="kinds drawn more or less often than the rest, e.g. pink=3,babble=3 (the rest 1)")
    parser.add_argument("--makers", type=int, default=None,
                        help="of the threads, how many make mixtures (a quarter of them, at least one)")
    parser.add_argument("--under", type=float, default=0.0,
                        help="how much more a gain below its target counts than one above it")
    parser.add_argument("--average", default=None,
                        help="no training: the weighted mean of saved networks of one run's line, e.g. a.pt=0.5,b.pt=0.5")
    parser.add_argument("--under-by-target", action="store_true",
                        help="--under in proportion to the target gain (where the voice is)")
    parser.add_argument("--level", type=float, default=0.0,
                        help="the weight of the voice's level each frame keeps, where it keeps less than the targets")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "trained"))
    parser.add_argument("--vectors", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "..", "..", "tests", "denoiser", "vectors"))
    args = parser.parse_args()
    os.makedirs(args.vectors, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    log = lambda text: print(text, flush=True)
    global TARGETS, NOISE_WEIGHTS, GUARD_FACTOR, COMPRESSED_WEIGHT
    TARGETS = args.targets
    COMPRESSED_WEIGHT = args.compressed
    global DF_CONTEXT, GRU_HIDDEN
    DF_CONTEXT = args.df_context
    GRU_HIDDEN = args.gru
    GUARD_FACTOR = args.guard_factor
    if args.noise_weights:
        given = dict((k, float(w)) for k, w in (item.split("=") for item in args.noise_weights.split(",")))
        unknown = set(given) - set(NOISE_KINDS)
        if unknown:
            parser.error("unknown noise kinds: " + ", ".join(sorted(unknown)))
        NOISE_WEIGHTS = [given.get(k, 1.0) for k in NOISE_KINDS]
    own = args.model == "quenra"
    nb_df = 240 if own else 96

    def save(enc, erb_dec, df_dec, step):
        (enc_b, erb_b, df_b), ops = export_all(enc, erb_dec, df_dec, nb_df)
        log("operators: " + ", ".join(ops))
        members = [("enc.onnx", enc_b), ("erb_dec.onnx", erb_b), ("df_dec.onnx", df_b),
                   ("config.ini", config_text(nb_df, own).encode())]
        if own:
            members.append(("version.txt", b"QuenraRoom2_epoch_39"))
        name = "QuenraRoom2_onnx.tar" if own else "Mervotane3_onnx.tar"
        path = os.path.join(args.out, name + ".gz")
        write_archive(path, name, OWN_FOLDER if own else DEFAULT_FOLDER, members)
        log(f"wrote {path} ({os.path.getsize(path)} bytes) after {step} steps")
        if own:     # the vectors are the plug-in's own model's only
            write_vectors(os.path.join(args.vectors, "trained_networks.tvec"),
                          network_vectors(enc, erb_dec, df_dec, nb_df))
        torch.save({"enc": enc.state_dict(), "erb": erb_dec.state_dict(), "df": df_dec.state_dict()},
                   os.path.join(tempfile.gettempdir(), name + ".pt"))

    if own:
        # The held-out speech (the older espeak-ng voice other tests share, and the other engines' voices).
        write_vectors(os.path.join(args.vectors, "held_out_speech.tvec"), [("speech", held_out_speech(), 1)])
        write_vectors(os.path.join(args.vectors, "held_out_voices.tvec"), [("speech_16k", held_out_voices(), 1)])
        log(f"wrote the held-out speech to {args.vectors}")
    if args.average:
        enc, erb_dec, df_dec = average(nb_df, args.average, log)
    else:
        enc, erb_dec, df_dec = train(nb_df, args.steps, args.seed, log, args.minutes, args.threads, save,
                                     args.save_minutes, args.init, args.lr, args.makers, args.under,
                                     args.under_by_target, args.level)
    save(enc, erb_dec, df_dec, "all")


if __name__ == "__main__":
    main()
