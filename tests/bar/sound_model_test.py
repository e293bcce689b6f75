#!/usr/bin/python3
"""The analyser and the generators against models in numpy: each band is the
DFT of the decimated block at the band's frequency (np.fft.rfft where the
frequency falls on a bin), within the error of the 256-step sine table; the
generator patch follows from the same random words, and the samples and bands
from the patch and the clock."""
import json
import math
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

F = np.float32


def probe(mode):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        r = pwtest.run(sys.argv[1], pwtest.native_path(out), mode)
        if r.returncode != 0:
            pwtest.fail(f"probe {mode} exit {r.returncode}: {r.stderr.decode(errors='replace')[-2000:]}")
        with open(out) as f:
            return json.load(f)


# ---- analyser ----

def halve(rate, x):
    n = len(x) // 2
    return rate // 2, (x[0:2 * n:2] + x[1:2 * n:2]) >> 1


def band_setup(spec, n, bands, rate, x):
    low, high, periods, min_time, max_time, linear = spec
    low, high = F(low), F(high)
    c = F(n) / F(bands)
    if linear:
        f = low + c * (high - low)
    else:
        f = low * F(2.0) ** (c * F(math.log2(F(high / low))))
    f = float(f)
    r = math.floor(f + 0.5)
    if r == 0:
        return f, 0, rate, x
    while rate // r >= 16:
        rate, x = halve(rate, x)
    if rate // r < 4:
        return f, 0, rate, x
    p = max(math.ceil(f * float(F(min_time))), min(math.trunc(float(F(periods))), math.floor(f * float(F(max_time)))))
    count, k = p * rate // r, 1
    while count > len(x):
        count, k = (p * rate - k * rate) // r, k + 1
    return f, max(count, 0), rate, x


def check_analyser():
    cases = probe("analyze")
    aligned = 0
    for case in cases:
        spec, bands, rate0 = case["spec"], case["bands"], case["rate"]
        x = np.array(case["samples"], dtype=np.int64)
        rate = rate0
        setup = {row[0]: row[1:] for row in case["setup"]}
        for n in range(bands - 1, -1, -1):
            f, count, rate, x = band_setup(spec, n, bands, rate, x)
            got_f, got_count, got_rate, got_len = setup[n]
            what = f"rate {rate0} spec {spec} band {n}"
            pwtest.check(abs(got_f - f) <= 1e-5 * f, f"{what}: frequency {got_f}, model {f}")
            pwtest.check((got_count, got_rate, got_len) == (count, rate, len(x)),
                         f"{what}: count/rate/length {(got_count, got_rate, got_len)}, model {(count, rate, len(x))}")
            out = case["out"][n]
            if count == 0:
                pwtest.check(out == 0.0, f"{what}: no samples but {out}")
                continue
            seg = x[-count:].astype(np.float64)
            i = np.arange(count)
            dft = abs(np.sum(seg * np.exp(-2j * np.pi * f * i / rate))) / 32768 / count
            # The table's phase steps of 2 pi / 256 bound the error per sample.
            tolerance = 0.03 * np.mean(np.abs(seg)) / 32768 + 1e-5
            pwtest.check(abs(out - dft) <= tolerance, f"{what}: {out} vs DFT {dft} (+-{tolerance})")
            k = f * count / rate
            if abs(k - round(k)) < 1e-6 and 0 < round(k) <= count // 2:
                aligned += 1
                bin_value = abs(np.fft.rfft(seg)[round(k)]) / 32768 / count
                pwtest.check(abs(out - bin_value) <= tolerance, f"{what}: {out} vs rfft bin {bin_value}")
    pwtest.check(aligned >= 3, f"only {aligned} bin-aligned bands")
    print(f"analyser: {len(cases)} layouts, {aligned} bin-aligned bands")


# ---- generators ----

TWO_PI = F(6.28318530718)


class Random:
    def __init__(self, state):
        self.state = state

    def u(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return F(self.state >> 16) / F(65535)


def patch(g, state):
    rnd = Random(state)
    U = rnd.u
    oscillators, voices = [], []
    for _ in range((12, 10, 10)[g]):
        if g == 0:
            o = [F(0.35) * U(), TWO_PI / (F(30) * U() + F(30)), TWO_PI * U(), (F(0.7) * U() + F(0.3)) / F(12),
                 F(3) / (F(20) * U() + F(2)), F(10) / (F(10) * U() + F(0.5))]
        elif g == 1:
            o = [F(0.5) * U() - F(0.1), TWO_PI / (F(20) * U() + F(30)), TWO_PI * U(),
                 (F(0.6) * U() + F(0.4)) / F(10), F(3) / (F(10) * U() + F(2)), F(15) * U() + F(1)]
        else:
            o = [F(0.2) * U(), TWO_PI / (F(80) * U() + F(40)), TWO_PI * U(), (F(0.6) * U() + F(0.5)) / F(10),
                 F(2) / (F(20) * U() + F(2)), F(3) * U() + F(0.2)]
        oscillators.append(o)
    for _ in range((15, 17, 10)[g]):
        u1, u2 = U(), U()
        if g == 0:
            v = [(u1 + u2 - F(1)) * F(0.04), TWO_PI / (F(500) * U() + F(100)), U(),
                 (F(0.25) * U() + F(0.1)) / F(15) * F(0.3), F(1.5) * U(), F(2) * U(), F(2.5) * U(),
                 F(np.power(F(19) * U() + F(2), F(2.5))) / F(3.9)]
        elif g == 1:
            v = [(u1 + u2 - F(1)) * F(0.05), TWO_PI / (F(500) * U() + F(30)), U(),
                 (F(0.3) * U() + F(0.1)) / F(17) * F(0.35), F(3.5) * U(), F(4.5) * U(), F(4.5) * U(),
                 F(np.power(F(20) * U() + F(2), F(2.9))) / F(3.9)]
        else:
            v = [(u1 + u2 - F(1)) * F(0.01), TWO_PI / (F(500) * U() + F(100)), U(),
                 (F(0.3) * U() + F(0.1)) / F(10) * F(0.2), F(1.5) * U(), F(1.5) * U(), F(0),
                 F(np.power(F(20) * U() + F(2), F(2.1))) / F(3.9)]
        voices.append(v)
    return oscillators, voices


def close(a, b, rel, absolute=0.0):
    return abs(a - b) <= rel * abs(b) + absolute


def check_generators():
    for gen in probe("synth"):
        g = gen["generator"]
        oscillators, voices = patch(g, gen["state"])
        got_o = np.array(gen["oscillators"], dtype=np.float32).reshape(-1, 6)
        got_v = np.array(gen["voices"], dtype=np.float32).reshape(-1, 8)
        pwtest.check(got_o.shape[0] == len(oscillators) and got_v.shape[0] == len(voices),
                     f"generator {g}: {got_o.shape[0]} oscillators, {got_v.shape[0]} voices")
        for i, o in enumerate(oscillators):
            for j, value in enumerate(o):
                pwtest.check(close(got_o[i][j], value, 2e-6), f"generator {g} oscillator {i}.{j}: {got_o[i][j]} vs {value}")
        for i, v in enumerate(voices):
            for j, value in enumerate(v):
                pwtest.check(close(got_v[i][j], value, 2e-6), f"generator {g} voice {i}.{j}: {got_v[i][j]} vs {value}")
        last = None
        for k, frame in enumerate(gen["frames"]):
            ms = frame["ms"]
            # The clock never steps more than 100 ms, whatever the wall clock did.
            if last is not None:
                pwtest.check(0 <= ms - last <= 100, f"generator {g} frame {k}: clock stepped {ms - last} ms")
            last = ms
            t = F(ms) / F(1000)
            for i, (A, Fr, P, a, h1, h2) in enumerate(got_o):
                theta = A * t + TWO_PI * F(np.cos(Fr * t)) + P
                pwtest.check(close(frame["phases"][i], theta, 1e-5, 1e-5),
                             f"generator {g} frame {k} phase {i}: {frame['phases'][i]} vs {theta}")
            for i, (V0, V1, V2, V3, V4, V5, V6, V7) in enumerate(got_v):
                y = F(np.cos(V1 * t)) + V0 * t + V2
                z = abs(F(0.5) * y + F(0.5))
                p = abs(F(1) - F(2) * (z - F(np.floor(z))))
                level = V3 * (F(np.cos(V4 * t)) + F(np.cos(V5 * t + F(1.1))) + F(np.cos(V6 * t + F(2.8))) + F(2.2))
                level = max(level, F(0))
                pwtest.check(close(frame["positions"][i], p, 1e-4, 1e-5),
                             f"generator {g} frame {k} position {i}: {frame['positions'][i]} vs {p}")
                pwtest.check(close(frame["levels"][i], level, 1e-4, 1e-7),
                             f"generator {g} frame {k} level {i}: {frame['levels'][i]} vs {level}")
            # Samples and bands from the frame's own phases, positions and levels.
            table = np.cos(2 * np.pi * np.arange(256) / 256).astype(np.float32)
            n = len(frame["samples"])
            phases = np.array(frame["phases"], dtype=np.float32)
            for i in range(n):
                x = TWO_PI * F(i) / F(n)
                s = F(0)
                for (A, Fr, P, a, h1, h2), theta in zip(got_o, phases):
                    u = x + theta
                    ta = table[int(h1 * u * F(256) / TWO_PI) & 255]
                    tb = table[int(h2 * u * F(256) / TWO_PI) & 255]
                    s = s + a * ta * tb
                want = F(0.75) * s
                pwtest.check(close(frame["samples"][i], want, 1e-5, 1e-7),
                             f"generator {g} frame {k} sample {i}: {frame['samples'][i]} vs {want}")
            m = len(frame["bands"])
            positions = np.array(frame["positions"], dtype=np.float32)
            levels = np.array(frame["levels"], dtype=np.float32)
            for b in range(m):
                fb = F(b) / F(m)
                total = F(0)
                for v, p, level in zip(got_v, positions, levels):
                    d = fb - p
                    w = d * d * v[7]
                    if w < F(1):
                        total = total + level * (F(1) - w) * (F(1) - w) * (F(1) - F(0.444444) * w)
                pwtest.check(close(frame["bands"][b], total, 1e-5, 1e-8),
                             f"generator {g} frame {k} band {b}: {frame['bands'][b]} vs {total}")
    print("generators: patches, clocks, samples and bands agree")


check_analyser()
check_generators()
pwtest.finish()
