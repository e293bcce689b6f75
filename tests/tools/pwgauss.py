"""The Gaussian kernel of the signal kernels' blurs, as they make it: float32
side weights of gain / (sigma sqrt(2 pi)) exp(-k^2 / 2 sigma^2), the centre
taking the rest of the gain, the length from sigma x 7.6."""
import math

import numpy as np

f32 = np.float32


def gauss_weights(sigma, gain, width, height):
    sigma, gain = f32(sigma), f32(gain)
    raw = float(sigma) * 7.6
    larger = max(width, height)
    m = 1
    if raw >= 2.0:
        m = 4 * larger if raw > 4 * larger else int(raw)
    if m % 2 == 0:
        m += 1
    h = m // 2
    k = [f32(0)] * m
    side = f32(0)
    for i in range(1, h + 1):
        wv = float(gain) / (float(sigma) * 2.5066283) * math.exp(-float(i * i) / (2.0 * float(sigma) * float(sigma)))
        k[h + i] = k[h - i] = f32(wv)
        side = f32(side + f32(wv))
    k[h] = f32(gain - f32(f32(2.0) * side))
    return k
