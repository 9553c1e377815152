#!/usr/bin/python3
"""Accuracy of `ostrel match` on real speech and music copies with known offsets.

    bench/match/accuracy.py OSTREL WORKDIR

Pairs and quadruples are built from real recordings (matchset.py): each copy delayed by a known offset
(0.5 s to 120 s, both signs), filtered (low-pass, high-pass, telephone band), at another gain (-12 to +6 dB),
with noise down to 10 dB SNR and written at another sample rate. Every offset is counted as found (within one
32 ms block), null, or wrong. Swapped pairs must give the opposite offset; pairs with no common sound, or
only silence, must give null. Prints one line per run and a summary; exits 1 when a goal is missed.
"""
import json
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import matchset as ms  # noqa: E402

BLOCK = 256 / 8000
OFFSETS = [0.5, -0.5, 1.3, -2.7, 4.2, -6.9, 9.4, -13.1, 17.6, -22.8, 31.5, -40.2, 55.0, -67.3, 89.9, -120.0, 120.0,
           -0.8, 3.3, -9.9]
FILTERS = [None, ("lowpass", "2500"), ("highpass", "400"), ("sinc", "300-3400"), ("lowpass", "1200"),
           ("highpass", "800")]
GAINS = [0.0, -12.0, -6.0, 6.0, -3.0, 3.0]
SNRS = [None, 30, 20, 15, 10]
RATES = [8000, 16000, 22050, 44100, 48000, 32000]


def run_match(ostrel, files, env):
    t0 = time.monotonic()
    r = subprocess.run([ostrel, "match", *files], capture_output=True, text=True, env=env)
    took = time.monotonic() - t0
    if r.returncode != 0:
        raise SystemExit("ostrel match failed: %s" % r.stderr.strip())
    return json.loads(r.stdout), took


def main():
    ostrel, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, TMPDIR=work)
    rng = np.random.default_rng(20261220)
    speech = ms.speech_source()
    music = ms.music_source([1, 2])          # about 6 min
    other_music = ms.music_source([9, 11])   # unrelated, for pre-rolls and no-common pairs
    content = {"speech": speech, "music": music[int(20 * ms.WORK_RATE):int(110 * ms.WORK_RATE)]}

    def shaped(i, pre):
        return ms.Copy(pre, FILTERS[i % len(FILTERS)], GAINS[(i // 2) % len(GAINS)], SNRS[(i // 3) % len(SNRS)],
                       RATES[(i // 5) % len(RATES)], 1 + (i % 2))

    found = null = wrong = 0
    failures = []
    runs = []
    case = 0

    def score(label, files, expected, took, result):
        nonlocal found, null, wrong
        offsets = result["offsets"]
        for k, want in enumerate(expected):
            got = None if offsets is None else offsets[k]
            if got is None:
                null += 1
                verdict = "null"
            elif abs(got - want) <= BLOCK:
                found += 1
                verdict = "found"
            else:
                wrong += 1
                verdict = "WRONG"
                failures.append(label)
            print("%-58s want %+8.3f got %9s score %6.2f  %s  (%.1f s)" % (
                label[:58], want, "null" if got is None else "%+.3f" % got,
                result["scores"][k] if result["scores"] else 0, verdict, took))

    # Pairs: file 0 plain (at 8000 Hz or not), file 1 shaped; the pre-roll goes to whichever file is later.
    for source in ("speech", "music"):
        for i, offset in enumerate(OFFSETS):
            case += 1
            pre0, pre1 = (offset, 0.0) if offset > 0 else (0.0, -offset)
            filler = other_music if i % 2 else None
            a = ms.make_copy(os.path.join(work, "p%d-a.wav" % case), content[source],
                             ms.Copy(pre0, rate=RATES[i % len(RATES)]), filler, rng)
            copy = shaped(i + (7 if source == "music" else 0), pre1)
            b = ms.make_copy(os.path.join(work, "p%d-b.wav" % case), content[source], copy, filler, rng,
                             tail_cut=float(rng.uniform(0, 5)))
            result, took = run_match(ostrel, [a, b], env)
            runs.append(took)
            score("pair %s %+.1fs [%s]" % (source, offset, copy.describe()), [a, b], [pre0 - pre1], took, result)
            if i % 4 == 0:
                result, took = run_match(ostrel, [b, a], env)
                runs.append(took)
                score("  swapped", [b, a], [pre1 - pre0], took, result)

    # Quadruples: four copies with their own pre-rolls and shaping.
    for q in range(12):
        source = "speech" if q % 2 == 0 else "music"
        pres = [float(rng.choice([0.0, 0.5, 2.0, 7.5, 15.0, 33.0, 61.0, 120.0])) for _ in range(4)]
        files = []
        for k, pre in enumerate(pres):
            copy = shaped(q * 4 + k, pre) if k else ms.Copy(pre)
            files.append(ms.make_copy(os.path.join(work, "q%d-%d.wav" % (q, k)), content[source], copy,
                                      other_music if q % 3 == 0 else None, rng, tail_cut=float(rng.uniform(0, 5))))
        result, took = run_match(ostrel, files, env)
        runs.append(took)
        score("quad %s pre %s" % (source, "/".join("%g" % p for p in pres)), files,
              [pres[0] - p for p in pres[1:]], took, result)

    total = found + null + wrong
    # No common sound, or only silence: null, never a confident offset.
    unrelated_wrong = 0
    # Two recordings of a quiet room: independent hiss, nothing in common.
    silence = ms.make_copy(os.path.join(work, "silence.wav"), np.zeros(60 * ms.WORK_RATE), ms.Copy(0.0), None, rng)
    silence2 = ms.make_copy(os.path.join(work, "silence2.wav"), np.zeros(50 * ms.WORK_RATE), ms.Copy(0.0, rate=44100),
                            None, rng)
    zeros = os.path.join(work, "zeros.wav")
    ms.write_wav(zeros, np.zeros(40 * 8000), 8000)
    plain_speech = ms.make_copy(os.path.join(work, "speech.wav"), speech, ms.Copy(0.0), None, rng)
    plain_music = ms.make_copy(os.path.join(work, "music.wav"), content["music"], ms.Copy(0.0), None, rng)
    unrelated = ms.make_copy(os.path.join(work, "other.wav"), other_music[:90 * ms.WORK_RATE], ms.Copy(0.0), None, rng)
    for label, files in (("speech vs other music", [plain_speech, unrelated]),
                         ("music vs other music", [plain_music, unrelated]),
                         ("speech vs music", [plain_speech, plain_music]),
                         ("speech vs silence", [plain_speech, silence]),
                         ("quiet room vs quiet room", [silence, silence2]),
                         ("digital silence vs speech", [zeros, plain_speech]),
                         ("digital silence vs digital silence", [zeros, zeros])):
        result, took = run_match(ostrel, files, env)
        ok = result["offsets"] is None
        unrelated_wrong += 0 if ok else 1
        print("%-58s offsets %s scores %s  %s" % (label, result["offsets"], result["scores"], "null" if ok else "WRONG"))

    print()
    print("offsets: %d   found within one block: %d (%.1f %%)   null: %d   wrong: %d" % (
        total, found, 100.0 * found / total, null, wrong))
    print("no-common/silence pairs: 7, given an offset: %d" % unrelated_wrong)
    print("ostrel match runs: %d, median %.2f s, longest %.2f s" % (len(runs), float(np.median(runs)), max(runs)))
    if failures:
        print("wrong:", *failures, sep="\n  ")
    ok = found >= 0.95 * total and wrong == 0 and unrelated_wrong == 0
    print("goal (>= 95 %% found, none wrong): %s" % ("met" if ok else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
