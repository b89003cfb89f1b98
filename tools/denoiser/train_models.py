#!/usr/bin/python3
"""Trains the speech-enhancement engine's three networks and writes a model archive.

Not part of the build, which needs no training: the archives it writes
(tools/denoiser/trained/QuenraRoom2_onnx.tar.gz, the plug-in's own model with
240 filter bins, and tools/denoiser/trained/Mervotane3_onnx.tar.gz, the default
model with 96) and the test vectors (tests/denoiser/vectors) are committed. Run
by hand on Debian 12 with python3-torch, python3-onnx and espeak-ng installed
(none of them is a build dependency), from any folder:

    /usr/bin/python3 tools/denoiser/train_models.py [--model quenra|mervotane] [--steps N] [--out DIR] [--vectors DIR]

The vectors are written for the plug-in's own model only.

Everything it learns from is made here: speech-like signals spoken by espeak-ng
(sentences put together from a word list, several voices and speeds), mixed
with generated noise (white, pink, brown, hum with harmonics, a noise band, a
babble of other espeak-ng voices) at known SNRs. The features, the ERB band
layout and the mask and filter application follow the engine (denoiser/) frame
by frame, so what the networks learn is what the engine applies:

- encoder: feat_erb (1, 1, S, 32) and feat_spec (1, 2, S, nb_df) through causal
  convolutions to e0..e3 and c0, a GRU to emb (1, S, 512) and lsnr (1, S, 1).
- ERB decoder: emb and e3..e0 to the gain mask m (1, 1, S, 32) in 0..1, learnt
  against the ideal band gain of the frame two hops back (the engine's look-ahead).
- multi-frame-filter decoder: emb and c0 to coefs (1, S, nb_df, 10), learnt against
  the ideal bin gain on the target frame's tap (tap 2 of 5) and zero elsewhere.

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
         "numbers like twelve forty and ninety sound different when spoken slowly or quickly").split()
VOICES = ["en", "en-us", "en+f3", "en+m3", "en-gb", "de", "fr", "es", "en+f2", "en+m7"]


def speak(text, voice, speed, pitch):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", f.name, text],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(f.name) as w:
            rate = w.getframerate()
            data = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(np.float32) / 32768.0
    t = np.arange(int(len(data) * SR / rate)) * (rate / SR)
    return np.interp(t, np.arange(len(data)), data).astype(np.float32)


def speech(rng, seconds):
    out = []
    total = 0
    while total < seconds * SR:
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 10)))
        s = speak(words, rng.choice(VOICES), rng.randint(120, 200), rng.randint(20, 80))
        gap = np.zeros(int(SR * rng.uniform(0.1, 0.6)), np.float32)
        out += [s, gap]
        total += len(s) + len(gap)
    x = np.concatenate(out)[: int(seconds * SR)]
    return x / (np.abs(x).max() + 1e-9) * rng.uniform(0.2, 0.7)


def coloured(nprng, n, exponent):
    spec = np.fft.rfft(nprng.standard_normal(n))
    f = np.arange(len(spec), dtype=np.float64)
    f[0] = 1.0
    spec /= f ** (exponent / 2)
    x = np.fft.irfft(spec, n)
    return (x / (np.std(x) + 1e-12)).astype(np.float32)


def noise(rng, nprng, n):
    kind = rng.choice(["white", "pink", "brown", "hum", "band", "babble"])
    if kind == "white":
        x = nprng.standard_normal(n).astype(np.float32)
    elif kind == "pink":
        x = coloured(nprng, n, 1.0)
    elif kind == "brown":
        x = coloured(nprng, n, 2.0)
    elif kind == "hum":
        f0 = rng.choice([50.0, 60.0, 100.0, 120.0])
        t = np.arange(n) / SR
        x = sum(np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 6.3)) / k for k in range(1, 12))
        x = x.astype(np.float32) + 0.1 * coloured(nprng, n, 1.0)
    elif kind == "band":
        spec = np.fft.rfft(nprng.standard_normal(n))
        f = np.fft.rfftfreq(n, 1.0 / SR)
        lo = rng.uniform(200, 4000)
        spec[(f < lo) | (f > lo * rng.uniform(1.5, 4))] = 0
        x = np.fft.irfft(spec, n).astype(np.float32)
    else:
        x = sum(speech(rng, n / SR) for _ in range(4))
    x = x[:n]
    return (x / (np.sqrt(np.mean(x ** 2)) + 1e-12)).astype(np.float32), kind


def mixture(rng, nprng, seconds, snr_db):
    clean = speech(rng, seconds)
    n, kind = noise(rng, nprng, len(clean))
    active = clean[np.abs(clean) > 1e-4]
    level = np.sqrt(np.mean(active ** 2)) if len(active) else 1e-3
    n = n * level / (10 ** (snr_db / 20))
    noisy = clean + n
    peak = np.abs(noisy).max()
    if peak > 0.95:
        clean, n, noisy = clean * 0.95 / peak, n * 0.95 / peak, noisy * 0.95 / peak
    return clean.astype(np.float32), n.astype(np.float32), noisy.astype(np.float32), kind


def example(rng, nprng, seconds, snr_db, nb_df):
    """Inputs and targets of one mixture, aligned as the engine applies them."""
    clean, noise_part, noisy, kind = mixture(rng, nprng, seconds, snr_db)
    X, S, N = stft(noisy), stft(clean), stft(noise_part)
    erb, cplx = features(X, nb_df)
    ps, pn, px = band_power(S), band_power(N), band_power(X)
    gain = np.clip(np.sqrt(ps / (px + 1e-12)), 0.0, 1.0)
    bin_gain = np.clip(np.abs(S) / (np.abs(X) + 1e-9), 0.0, 1.0)[:, :nb_df]
    lsnr = np.clip(10 * np.log10(ps.sum(1) / (pn.sum(1) + 1e-12) + 1e-12), LSNR_MIN, LSNR_MAX)
    # What the networks give at frame t is applied to frame t - LOOKAHEAD.
    shift = lambda a: np.concatenate([np.zeros((LOOKAHEAD,) + a.shape[1:], a.dtype), a[:-LOOKAHEAD]])
    return dict(erb=erb, spec=cplx, gain=shift(gain), bin_gain=shift(bin_gain), lsnr=shift(lsnr.astype(np.float32)),
                noisy=noisy, clean=clean, kind=kind)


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
    def __init__(self):
        super().__init__()
        self.c0 = nn.Conv2d(CONV_CH, 16, 1)
        self.out = nn.Conv2d(16, 2 * DF_ORDER, 1)
        self.emb = nn.Linear(NB_ERB * CONV_CH // 4, 2 * DF_ORDER)

    def forward(self, emb, c0):
        x = self.out(F.relu(self.c0(c0))).permute(0, 2, 3, 1)
        return x + self.emb(emb).unsqueeze(2)


TARGET_TAP = DF_ORDER - 1 - LOOKAHEAD    # the tap that carries the target frame (2)


# ---------------------------------------------------------------- training

def batch_tensors(examples):
    t = lambda key: torch.tensor(np.stack([e[key] for e in examples]))
    return (t("erb").unsqueeze(1), t("spec").permute(0, 2, 1, 3), t("gain"), t("bin_gain"), t("lsnr"))


def train(nb_df, steps, seed, log):
    rng, nprng = random.Random(seed), np.random.default_rng(seed)
    torch.manual_seed(seed)
    enc, erb_dec, df_dec = Encoder(nb_df), ErbDecoder(), DfDecoder()
    params = list(enc.parameters()) + list(erb_dec.parameters()) + list(df_dec.parameters())
    optimiser = torch.optim.Adam(params, lr=2e-3)
    log("making the training mixtures")
    pool = [example(rng, nprng, 1.5, rng.uniform(-5, 25), nb_df) for _ in range(40)]
    batch_size = 6
    for step in range(steps):
        chosen = rng.sample(pool, batch_size)
        erb, spec, gain, bin_gain, lsnr = batch_tensors(chosen)
        for net in (enc, erb_dec):
            net.batch = batch_size
        e0, e1, e2, e3, emb, c0, lsnr_hat = enc(erb, spec)
        m = erb_dec(emb, e3, e2, e1, e0)[:, 0]
        coefs = df_dec(emb, c0).reshape(batch_size, -1, nb_df, DF_ORDER, 2)
        target = torch.zeros_like(coefs)
        target[:, :, :, TARGET_TAP, 0] = bin_gain
        loss_mask = F.mse_loss(m, gain)
        loss_df = F.mse_loss(coefs, target) * DF_ORDER * 2
        loss_lsnr = F.mse_loss(lsnr_hat[..., 0], lsnr) / 400.0
        loss = loss_mask + loss_df + loss_lsnr
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 1.0)
        optimiser.step()
        if step % 25 == 0 or step == steps - 1:
            log(f"step {step}: mask {loss_mask.item():.4f} df {loss_df.item():.4f} lsnr {loss_lsnr.item():.4f}")
        if step % 50 == 49 and len(pool) < 120:
            pool += [example(rng, nprng, 1.5, rng.uniform(-5, 25), nb_df) for _ in range(8)]
    for net in (enc, erb_dec):
        net.batch = 1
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
    parser.add_argument("--steps", type=int, default=300)
    parser.add_argument("--seed", type=int, default=49)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "trained"))
    parser.add_argument("--vectors", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "..", "..", "tests", "denoiser", "vectors"))
    args = parser.parse_args()
    os.makedirs(args.vectors, exist_ok=True)
    torch.set_num_threads(3)
    os.makedirs(args.out, exist_ok=True)
    log = lambda text: print(text, flush=True)
    own = args.model == "quenra"
    nb_df = 240 if own else 96
    enc, erb_dec, df_dec = train(nb_df, args.steps, args.seed, log)
    (enc_b, erb_b, df_b), ops = export_all(enc, erb_dec, df_dec, nb_df)
    log("operators: " + ", ".join(ops))
    members = [("enc.onnx", enc_b), ("erb_dec.onnx", erb_b), ("df_dec.onnx", df_b),
               ("config.ini", config_text(nb_df, own).encode())]
    if own:
        members.append(("version.txt", b"QuenraRoom2_epoch_39"))
    name = "QuenraRoom2_onnx.tar" if own else "Mervotane3_onnx.tar"
    path = os.path.join(args.out, name + ".gz")
    write_archive(path, name, OWN_FOLDER if own else DEFAULT_FOLDER, members)
    log(f"wrote {path} ({os.path.getsize(path)} bytes)")
    if not own:
        return
    vectors = os.path.join(args.vectors, "trained_networks.tvec")
    write_vectors(vectors, network_vectors(enc, erb_dec, df_dec, nb_df))
    write_vectors(os.path.join(args.vectors, "held_out_speech.tvec"), [("speech", held_out_speech(), 1)])
    log(f"wrote the test vectors to {args.vectors}")
    torch.save({"enc": enc.state_dict(), "erb": erb_dec.state_dict(), "df": df_dec.state_dict()},
               os.path.join(tempfile.gettempdir(), "quenra_trained_state.pt"))


if __name__ == "__main__":
    main()
