#!/usr/bin/env python3
"""Designs the five band-pass power responses of the feature analysis and writes them as C++.

Each band is drawn through a few knots (bin -> power) with a monotone cubic (Fritsch-Carlson) in
the log domain, so it cannot ring or overshoot between knots; the peak knot is the maximum. The
skirts share one shape (rising from 0.01 to 0.5 in five or six bins, then to 0.98 in five more);
bands 0 and 3 are pinned to measured values. Outside the outermost knots the power keeps falling
by a factor of four per bin down to 1e-9. Bin width is 8000/512 = 15.625 Hz.

The script checks every target (half-power and 1 % bins, peak bin, pinned values, bin 0) and
refuses to write the table when one fails. Plain Python, no extra modules:

    python3 design_band_table.py > KoltavBandTable.cpp
"""
import math
import sys

FFT_SIZE = 512
HALF = FFT_SIZE // 2
FLOOR = 1e-9

# first bin >= 0.5, last bin >= 0.5, peak bin, first bin >= 0.01, last bin >= 0.01, peak value
BANDS = [
    (8, 13, 10, 3, 18, 0.996),
    (16, 27, 22, 11, 33, 1.0),
    (32, 58, 49, 26, 63, 1.0),
    (62, 120, 113, 57, 125, 1.0),
    (124, 242, 236, 118, 248, 1.0),
]

# Measured shapes the narrow and the middle band must keep (rounded to two decimals).
PINNED = {
    0: {5: 0.15, 6: 0.30, 7: 0.50, 8: 0.72, 9: 0.90, 10: 1.00,
        11: 0.96, 12: 0.81, 13: 0.60, 14: 0.39, 15: 0.21, 16: 0.10},
    3: {59: 0.12, 60: 0.23, 61: 0.38, 62: 0.54, 63: 0.70,
        119: 0.67, 120: 0.50, 121: 0.34, 122: 0.20, 123: 0.10},
}

# Explicit knots of the pinned bands (the pinned values, a 0.5 bin nudged to its side of 0.5,
# and the tails chosen to meet the 1 % bins).
KNOTS = {
    0: {0: 1e-5, 1: 5e-4, 2: 0.004, 3: 0.016, 4: 0.06, 5: 0.15, 6: 0.30, 7: 0.497, 8: 0.72, 9: 0.90,
        10: 0.996, 11: 0.96, 12: 0.81, 13: 0.60, 14: 0.39, 15: 0.21, 16: 0.10, 17: 0.04,
        18: 0.014, 19: 0.004, 20: 0.001},
    3: {55: 0.001, 56: 0.004, 57: 0.014, 58: 0.05, 59: 0.12, 60: 0.23, 61: 0.38, 62: 0.54,
        63: 0.70, 64: 0.82, 65: 0.90, 66: 0.95, 67: 0.98, 75: 0.99, 113: 1.0, 114: 0.995,
        115: 0.98, 116: 0.95, 117: 0.88, 118: 0.78, 119: 0.67, 120: 0.502, 121: 0.34,
        122: 0.20, 123: 0.10, 124: 0.04, 125: 0.014, 126: 0.004, 127: 0.001},
}

# Skirt shapes by distance from the half-power bin (positive = into the pass band), for a
# 1 % bin five or six bins outside it.
SKIRT = {
    5: {-7: 0.001, -6: 0.004, -5: 0.014, -4: 0.05, -3: 0.12, -2: 0.23, -1: 0.38,
        0: 0.54, 1: 0.70, 2: 0.82, 3: 0.90, 4: 0.95, 5: 0.98},
    6: {-8: 0.001, -7: 0.004, -6: 0.014, -5: 0.04, -4: 0.09, -3: 0.16, -2: 0.26, -1: 0.38,
        0: 0.54, 1: 0.70, 2: 0.82, 3: 0.90, 4: 0.95, 5: 0.98},
}


def generic_knots(band):
    lo5, hi5, peak, lo01, hi01, peak_value = band
    knots = {peak: peak_value}
    for d, v in SKIRT[lo5 - lo01].items():
        k = lo5 + d
        if k < peak:
            knots[k] = v
    for d, v in SKIRT[hi01 - hi5].items():
        k = hi5 - d
        if k > peak:
            knots[k] = v
    # Keep wide pass bands within 1 % of the peak.
    if lo5 + 7 < peak:
        knots[lo5 + 7] = 0.99
    if hi5 - 7 > peak:
        knots[hi5 - 7] = 0.99
    return knots


def pchip(xs, ys, x):
    """Monotone cubic through (xs, ys) evaluated at x, xs[0] <= x <= xs[-1]."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    d = [0.0] * n
    d[0], d[-1] = delta[0], delta[-1]
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] <= 0:
            d[i] = 0.0
        else:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])
    for i in range(n - 1):
        if xs[i] <= x <= xs[i + 1]:
            t = (x - xs[i]) / h[i]
            h00 = 2 * t ** 3 - 3 * t ** 2 + 1
            h10 = t ** 3 - 2 * t ** 2 + t
            h01 = -2 * t ** 3 + 3 * t ** 2
            h11 = t ** 3 - t ** 2
            return h00 * ys[i] + h10 * h[i] * d[i] + h01 * ys[i + 1] + h11 * h[i] * d[i + 1]
    raise ValueError(x)


def response(knots):
    xs = sorted(knots)
    logs = [math.log(knots[k]) for k in xs]
    w = [0.0] * (HALF + 1)
    for k in range(HALF + 1):
        if k < xs[0]:
            w[k] = max(FLOOR, knots[xs[0]] * 0.25 ** (xs[0] - k))
        elif k > xs[-1]:
            w[k] = max(FLOOR, knots[xs[-1]] * 0.25 ** (k - xs[-1]))
        else:
            w[k] = math.exp(pchip(xs, logs, k))
    return w


def check(index, w):
    lo5, hi5, peak, lo01, hi01, peak_value = BANDS[index]
    problems = []
    half = [k for k in range(HALF) if w[k] >= 0.5]
    if half != list(range(lo5, hi5 + 1)):
        problems.append(f">= 0.5 at {half[0]}..{half[-1]}")
    cent = [k for k in range(HALF) if w[k] >= 0.01]
    if cent != list(range(lo01, hi01 + 1)):
        problems.append(f">= 0.01 at {cent[0]}..{cent[-1]}")
    top = max(range(HALF), key=lambda k: w[k])
    if top != peak or abs(w[top] - peak_value) > 1e-6:
        problems.append(f"peak {w[top]} at {top}")
    if w[0] >= 1e-4:
        problems.append("bin 0")
    for k, v in PINNED.get(index, {}).items():
        if round(w[k], 2) != v:
            problems.append(f"bin {k} is {w[k]:.3f}, wants {v}")
    if hi5 - lo5 > 20 and min(w[lo5 + 7: hi5 - 6]) < 0.98 * peak_value:
        problems.append("pass band not flat")
    return problems


def design():
    rows = []
    for index, band in enumerate(BANDS):
        w = response(KNOTS.get(index) or generic_knots(band))
        problems = check(index, w)
        if problems:
            sys.exit(f"band {index}: " + "; ".join(problems))
        rows.append(w + [w[FFT_SIZE - k] for k in range(HALF + 1, FFT_SIZE)])
    return rows


def main():
    rows = design()
    out = sys.stdout
    out.write("// Generated by design_band_table.py; do not edit. Regenerate with:\n")
    out.write("//   python3 design_band_table.py > KoltavBandTable.cpp\n")
    out.write('#include "KoltavBandTable.h"\n\n')
    out.write("const float g_a_bpf[KOLTAV_NUM_BAND][KOLTAV_FFT_SIZE] = {\n")
    for row in rows:
        out.write("    {\n")
        for start in range(0, FFT_SIZE, 6):
            values = ", ".join(f"{v:.8e}f" for v in row[start:start + 6])
            out.write(f"        {values},\n")
        out.write("    },\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
