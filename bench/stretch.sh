#!/usr/bin/env bash
# Speed control benchmark: ten minutes of 48 kHz stereo speech and music re-timed at 0.5x and 2x by
# `ostrel stretch`, beside soundstretch, rubberband and ffmpeg's atempo filter on the same file in the same run.
# Prints throughput as multiples of real time and the ratios, the peak resident memory of each (ostrel also on
# a one-hour file: it streams, so that figure must stay flat), then shows where allocations happen.
#   bench/stretch.sh            (needs scripts/setup-deps.sh --bench; builds the release preset)
#   RUNS=5 bench/stretch.sh     (hyperfine runs per command, default 3)
#   CPUS=2,3 bench/stretch.sh   (the two cores every command is pinned to, default 0,1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
seconds=600
# Two cores for every program, so a tool that spreads over threads gets no more than the others.
pin=(taskset -c "${CPUS:-0,1}")

for tool in hyperfine soundstretch rubberband ffmpeg sox espeak-ng heaptrack heaptrack_print /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "stretch.sh: $tool missing (scripts/setup-deps.sh --bench)" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-6}" --target ostrel test_slowsound >/dev/null
ostrel=$root/build/release/tools/ostrel/ostrel

work=$root/build/bench/stretch
mkdir -p "$work"
input=$work/speech-music-${seconds}s.wav
if [[ ! -f $input ]]; then
  tmp=$(mktemp -d "$work/.make.XXXXXX")
  # Speech: a few sentences from the speech synthesiser, looped.
  cat >"$tmp/text.txt" <<'TEXT'
The rider leaves the ridge at first light and the camera hums against the wind.
Gravel, then a long bend through pine trees, then the valley opens below.
Slow motion turns the jump into a calm arc; fast motion folds an hour of road into a minute.
Counting down: three, two, one, and the chair lift swings out over the snow.
TEXT
  espeak-ng -v en -s 165 -w "$tmp/speech0.wav" -f "$tmp/text.txt"
  sox "$tmp/speech0.wav" -r 48000 -c 2 "$tmp/speech1.wav" pad 0 1.5
  # Music: plucked chords and a bass line, two seconds each.
  chords=()
  i=0
  for notes in "A2 C#4 E4 A4" "F#2 A3 C#4 F#4" "D2 F#3 A3 D4" "E2 G#3 B3 E4"; do
    set -- $notes
    sox -n -r 48000 -c 2 "$tmp/chord$i.wav" synth 2 pluck "$1" pluck "$2" pluck "$3" pluck "$4" \
      remix 1,3 2,4 gain -n -3
    chords+=("$tmp/chord$i.wav")
    i=$((i + 1))
  done
  sox "${chords[@]}" "$tmp/music1.wav"
  sox "$tmp/speech1.wav" "$tmp/speech.wav" repeat 200 trim 0 "$seconds"
  sox "$tmp/music1.wav" "$tmp/music.wav" repeat 100 trim 0 "$seconds"
  sox -m -v 0.6 "$tmp/speech.wav" -v 0.3 "$tmp/music.wav" -b 16 "$tmp/mix.wav" gain -n -1
  mv "$tmp/mix.wav" "$input"
  rm -rf "$tmp"
fi
echo "input: $input ($(soxi -D "$input") s, $(soxi -r "$input") Hz, $(soxi -c "$input") channels)"

out=$work/out
mkdir -p "$out"
json=$work/hyperfine.json
"${pin[@]}" hyperfine --runs "$runs" --warmup 1 --export-json "$json" \
  -n "ostrel 0.5"       "$ostrel stretch $input $out/ostrel-0.5.wav --speed 0.5" \
  -n "soundstretch 0.5" "soundstretch $input $out/ss-0.5.wav -tempo=-50" \
  -n "rubberband 0.5"   "rubberband -q -T 0.5 $input $out/rb-0.5.wav" \
  -n "atempo 0.5"       "ffmpeg -nostdin -y -loglevel error -threads 1 -i $input -af atempo=0.5 $out/at-0.5.wav" \
  -n "ostrel 2.0"       "$ostrel stretch $input $out/ostrel-2.wav --speed 2" \
  -n "soundstretch 2.0" "soundstretch $input $out/ss-2.wav -tempo=+100" \
  -n "rubberband 2.0"   "rubberband -q -T 2 $input $out/rb-2.wav" \
  -n "atempo 2.0"       "ffmpeg -nostdin -y -loglevel error -threads 1 -i $input -af atempo=2 $out/at-2.wav"
for f in "$out"/ostrel-0.5.wav "$out"/ss-0.5.wav "$out"/rb-0.5.wav "$out"/at-0.5.wav "$out"/ostrel-2.wav \
  "$out"/ss-2.wav "$out"/rb-2.wav "$out"/at-2.wav; do
  echo "$(basename "$f"): $(soxi -D "$f") s"
done

python3 - "$json" "$seconds" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
seconds = float(sys.argv[2])
mean = {r["command"]: r["mean"] for r in data["results"]}
print()
print(f"{'command':<18} {'mean s':>8} {'x real time':>12}")
for name, m in mean.items():
    print(f"{name:<18} {m:8.3f} {seconds / m:12.1f}")
for speed in ("0.5", "2.0"):
    o = mean[f"ostrel {speed}"]
    print(f"speed {speed}: ostrel is {mean[f'soundstretch {speed}'] / o:.2f}x soundstretch's speed, "
          f"{mean[f'rubberband {speed}'] / o:.2f}x rubberband's, {mean[f'atempo {speed}'] / o:.2f}x atempo's")
PY

# Peak resident memory (GNU time's maximum resident set size) and CPU time of one run each, at 0.5x; ostrel
# also on an hour of the same sound, which it must stretch in the same flat memory (goal: under 32 MiB).
hour=$work/speech-music-3600s.wav
[[ -f $hour ]] || { sox "$input" "$hour.tmp.wav" repeat 5 && mv "$hour.tmp.wav" "$hour"; }
echo
echo "peak memory at 0.5x (MiB resident; user+system CPU seconds):"
measure() {
  local name=$1; shift
  "${pin[@]}" /usr/bin/time -o "$work/time.txt" -f '%M %U %S' "$@" >/dev/null 2>&1
  python3 -c "import sys; k, u, s = map(float, open(sys.argv[2]).read().split()[-3:]); print(f'  {sys.argv[1]:<28} {k / 1024:8.1f} MiB {u + s:8.2f} s')" \
    "$name" "$work/time.txt"
}
measure "ostrel, 10 min" "$ostrel" stretch "$input" "$out/mem.wav" --speed 0.5
measure "ostrel, 60 min" "$ostrel" stretch "$hour" "$out/mem.wav" --speed 0.5
measure "soundstretch, 10 min" soundstretch "$input" "$out/mem.wav" -tempo=-50
measure "rubberband, 10 min" rubberband -q -T 0.5 "$input" "$out/mem.wav"
measure "atempo, 10 min" ffmpeg -nostdin -y -loglevel error -threads 1 -i "$input" -af atempo=0.5 "$out/mem.wav"
rm -f "$out/mem.wav"

# Allocations. The engine allocates nothing once initialised (counted by the test's own operator new);
# whole-program counts show what remains: the wrapper hands every piece's output back in a new buffer.
# heaptrack watches ostrel-full itself: the `ostrel` front hands stretch over to it with exec, and the
# traced process's preload does not follow an exec.
echo
"$root/build/release/tests/AudioPlayer/SlowSound/test_slowsound" --gtest_filter='SarnplusMemory.*' --gtest_brief=1
frames=$(( $(soxi -s "$input") ))
# The whole file as one piece gives the start-up count (libraries, reading and writing the files); what a
# run with short pieces adds beyond it is per piece.
startup=
for piece in 16777216 128 4096; do
  rm -f "$work"/heaptrack.*
  "${pin[@]}" heaptrack -o "$work/heaptrack.$piece" "$ostrel-full" stretch "$input" "$out/heap.wav" --speed 0.5 --piece "$piece" >/dev/null 2>&1
  calls=$(heaptrack_print "$work"/heaptrack."$piece".* 2>/dev/null | sed -n 's/^calls to allocation functions: \([0-9]*\).*/\1/p')
  [[ -n $calls && $calls -gt 0 ]] || { echo "stretch.sh: heaptrack saw no allocations at all" >&2; exit 1; }
  pieces=$(( (frames + piece - 1) / piece ))
  if [[ -z $startup ]]; then
    startup=$calls
    echo "heaptrack, whole file as one piece: $calls allocation calls"
  else
    echo "heaptrack, --piece $piece: $calls allocation calls for $pieces pieces," \
      "$(python3 -c "print(f'{($calls - $startup) / $pieces:.2f}')") per piece beyond start-up"
  fi
done
rm -f "$work"/heaptrack.*
