#!/usr/bin/python3
"""`ostrel match` against an FFT cross-correlation aligner (GCC-PHAT in numpy) on the same files, same run.

    bench/match/speed.py OSTREL WORKDIR [REPEATS]

Four 10-minute soundtracks made from real music (matchset.py), each copy with its own offset, filter, gain,
noise and sample rate, written as 8000 Hz 16-bit WAV files so both aligners read exactly the same samples.
`ostrel match` runs at the widest search width (its default: the longest duration); GCC-PHAT searches every
lag of each pair (file 0, file k). Prints the best-of-REPEATS wall time and the offsets of both, and exits 1
when `ostrel match` is not at most half the baseline's time with accuracy at least as good.
"""
import json
import os
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import matchset as ms  # noqa: E402

BLOCK = 256 / 8000
SECONDS = 600


def read_wav(path):
    with wave.open(path, "rb") as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        if w.getnchannels() == 2:
            x = x.reshape(-1, 2).mean(axis=1)
        return x, w.getframerate()


def gcc_phat(a, b):
    """Offset of b against a in samples: positive when the common sound occurs earlier in b."""
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    cross = np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n))
    cross /= np.maximum(np.abs(cross), 1e-12)
    cc = np.fft.irfft(cross, n)
    # cc[m] = sum a(t + m) b(t): it peaks at m = -d when b is a delayed by d, and the offset of b is -d.
    # Lags 0..len(a)-1 then -(len(b)-1)..-1.
    lags = np.concatenate([np.arange(0, len(a)), np.arange(-(len(b) - 1), 0)])
    values = np.concatenate([cc[:len(a)], cc[n - (len(b) - 1):]])
    return int(lags[int(np.argmax(values))])


def baseline(files):
    signals = [read_wav(f) for f in files]
    rate = signals[0][1]
    return [gcc_phat(signals[0][0], s[0]) / rate for s in signals[1:]]


def best_time(fn, repeats):
    best, result = None, None
    for _ in range(repeats):
        t0 = time.monotonic()
        result = fn()
        took = time.monotonic() - t0
        best = took if best is None else min(best, took)
    return best, result


def main():
    ostrel, work = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, TMPDIR=work)
    rng = np.random.default_rng(600)
    music = ms.music_source([1, 2, 3, 5, 9, 11, 14])  # about 15 min of real music
    pres = [0.0, 3.7, 41.3, 95.2]
    base = max(pres)
    content = music[:int((SECONDS - base) * ms.WORK_RATE)]
    copies = [ms.Copy(pres[0]), ms.Copy(pres[1], ("lowpass", "2500"), -6.0, 20),
              ms.Copy(pres[2], ("highpass", "400"), 4.0, 15), ms.Copy(pres[3], ("sinc", "300-3400"), -12.0, 10)]
    files = []
    for k, copy in enumerate(copies):
        # Every file is SECONDS long: the common sound after its pre-roll, then unrelated music to the end.
        path = os.path.join(work, "track%d.wav" % k)
        tail = SECONDS - copy.pre - len(content) / ms.WORK_RATE
        body = np.concatenate([content, music[-int(tail * ms.WORK_RATE):] if tail > 0 else np.zeros(0)])
        files.append(ms.make_copy(path, body, copy, music[len(content):], rng))
    truth = [pres[0] - p for p in pres[1:]]

    def ours():
        r = subprocess.run([ostrel, "match", *files], capture_output=True, text=True, env=env, check=True)
        return json.loads(r.stdout)

    ours_time, ours_result = best_time(ours, repeats)
    base_time, base_offsets = best_time(lambda: baseline(files), repeats)
    ours_offsets = ours_result["offsets"] or [None] * 3

    def errors(offsets):
        return [None if o is None else abs(o - t) for o, t in zip(offsets, truth)]

    print("files: 4 x %d s of music at 8000 Hz, offsets of files 2-4: %s" % (SECONDS, truth))
    print("%-22s %10s  %s" % ("aligner", "time (s)", "offsets (s)"))
    print("%-22s %10.2f  %s  scores %s" % ("ostrel match", ours_time, ours_offsets,
                                          ["%.2f" % s for s in ours_result["scores"]]))
    print("%-22s %10.2f  %s" % ("GCC-PHAT (numpy)", base_time, ["%.4f" % o for o in base_offsets]))
    ours_ok = all(e is not None and e <= BLOCK for e in errors(ours_offsets))
    base_ok = sum(e <= BLOCK for e in errors(base_offsets))
    print("within one 32 ms block: ostrel %d/3, GCC-PHAT %d/3; time ratio %.2f" % (
        sum(e is not None and e <= BLOCK for e in errors(ours_offsets)), base_ok, ours_time / base_time))
    ok = ours_ok and ours_time <= 0.5 * base_time
    print("goal (at most half the time, accuracy at least as good): %s" % ("met" if ok else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
