"""Real recordings shaped into sets of copies with known offsets, for the sound-matching benchmarks.

Sources are real recordings from Debian packages (scripts/setup-deps.sh --bench): read speech from
pocketsphinx-testdata and game music from drascula-music. Each copy of a set is the same stretch of a
source preceded by a pre-roll of known length (filled with unrelated sound or near silence), then
filtered, re-levelled, given noise and written at its own sample rate. File k's offset against file 0
is pre_0 - pre_k seconds: positive when the common sound occurs earlier in file k.
"""
import glob
import os
import subprocess
import wave

import numpy as np

WORK_RATE = 48000
SPEECH_DIR = "/usr/share/pocketsphinx/test/data"
MUSIC_DIR = "/usr/share/scummvm/drascula/audio"


def sox_read(path, raw_rate=None):
    """Any file sox reads, as mono float samples in -1..1 at WORK_RATE."""
    src = [path]
    if raw_rate:  # headerless 16-bit mono recordings
        src = ["-t", "raw", "-r", str(raw_rate), "-b", "16", "-e", "signed-integer", "-c", "1", path]
    out = subprocess.run(["sox", *src, "-t", "raw", "-r", str(WORK_RATE), "-c", "1", "-b", "16",
                          "-e", "signed-integer", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.float64) / 32768.0


def sox_effects(x, effects, rate=WORK_RATE, out_rate=None):
    """x through sox effects (and a rate change), as floats."""
    pcm = (np.clip(x, -1, 1 - 1 / 32768) * 32768).astype("<i2").tobytes()
    fmt = ["-t", "raw", "-b", "16", "-e", "signed-integer", "-c", "1"]
    out = subprocess.run(["sox", *fmt, "-r", str(rate), "-", *fmt, "-r", str(out_rate or rate), "-", *effects],
                         input=pcm, check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.float64) / 32768.0


def write_wav(path, x, rate, channels=1):
    """16-bit WAV, clipped like a recorder would; written under a temporary name and renamed."""
    pcm = (np.clip(x, -1, 1 - 1 / 32768) * 32768).astype("<i2")
    if channels == 2:
        pcm = np.repeat(pcm, 2)
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def normalise(x, peak=0.5):
    m = np.max(np.abs(x))
    return x * (peak / m) if m > 0 else x


def speech_source():
    """Every read-speech recording of the package, one after another with short pauses (about 46 s)."""
    parts = []
    gap = np.zeros(int(0.25 * WORK_RATE))
    for path in sorted(glob.glob(os.path.join(SPEECH_DIR, "librivox", "*.wav")) +
                       glob.glob(os.path.join(SPEECH_DIR, "cards", "*.wav"))):
        parts += [normalise(sox_read(path)), gap]
    for path in sorted(glob.glob(os.path.join(SPEECH_DIR, "*.raw")) +
                       glob.glob(os.path.join(SPEECH_DIR, "tidigits", "*.raw"))):
        parts += [normalise(sox_read(path, raw_rate=16000)), gap]
    return np.concatenate(parts)


def music_source(tracks):
    """Music tracks one after another."""
    return np.concatenate([normalise(sox_read(os.path.join(MUSIC_DIR, "track%d.ogg" % t))) for t in tracks])


def rms(x):
    return float(np.sqrt(np.mean(x * x))) if len(x) else 0.0


class Copy:
    """How one file of a set is made."""

    def __init__(self, pre, filt=None, gain_db=0.0, snr_db=None, rate=8000, channels=1):
        self.pre, self.filt, self.gain_db, self.snr_db, self.rate, self.channels = pre, filt, gain_db, snr_db, rate, channels

    def describe(self):
        parts = ["pre %.2fs" % self.pre]
        if self.filt:
            parts.append(" ".join(self.filt))
        if self.gain_db:
            parts.append("%+.0f dB" % self.gain_db)
        if self.snr_db is not None:
            parts.append("SNR %d dB" % self.snr_db)
        parts.append("%d Hz %s" % (self.rate, "stereo" if self.channels == 2 else "mono"))
        return ", ".join(parts)


def make_copy(path, content, copy, filler, rng, tail_cut=0.0):
    """Writes one copy: pre-roll from `filler` (or near silence when None), the content, shaped by `copy`."""
    n_pre = int(round(copy.pre * WORK_RATE))
    if filler is None or n_pre == 0:
        pre = np.zeros(n_pre)
    else:
        start = int(rng.integers(0, max(1, len(filler) - n_pre)))
        pre = np.resize(filler[start:start + n_pre], n_pre) * 0.5
    body = content[:len(content) - int(tail_cut * WORK_RATE)] if tail_cut else content
    x = np.concatenate([pre, body])
    if copy.filt:
        x = sox_effects(x, list(copy.filt))[:len(x)]
    x = x * 10 ** (copy.gain_db / 20)
    if copy.snr_db is not None:
        level = rms(x[n_pre:]) / 10 ** (copy.snr_db / 20)
        x = x + rng.normal(0.0, level, len(x))
    else:
        x = x + rng.normal(0.0, 1e-4, len(x))  # a recorder's own hiss, never digital silence
    if copy.rate != WORK_RATE:
        x = sox_effects(x, [], out_rate=copy.rate)
    write_wav(path, x, copy.rate, copy.channels)
    return path
