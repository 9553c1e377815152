#!/usr/bin/env bash
# `ostrel mp4info` beside `ffprobe -show_entries format_tags=creation_time` on a sparse 8 GiB movie whose
# `moov` follows the media data: read calls on the movie (strace) and wall time (hyperfine when installed
# through `scripts/setup-deps.sh --bench`, else a plain loop). Fails when the reader needs more than a
# handful of reads or is not at least 10x faster than ffprobe.
#   bench/mp4info.sh [RUNS]   (builds the release preset's ostrel first; default 20 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
. bench/common.sh
bench_build ostrel
ostrel=$PWD/build/$preset/tools/ostrel/ostrel
for tool in ffmpeg ffprobe strace python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup-deps.sh)" >&2; exit 1; }
done

# On the build tree's file system, not /tmp: the holes must stay holes wherever /tmp lives.
bench_scratch "$PWD/build/.bench-mp4info.XXXXXX"

# A short camera-like movie; ffmpeg writes ftyp, an 8-byte free atom, mdat, then moov.
ffmpeg -nostdin -y -loglevel error \
  -f lavfi -i "testsrc2=size=640x360:rate=30:duration=2" -f lavfi -i "sine=frequency=440:duration=2" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 \
  -metadata creation_time=2024-06-01T09:30:00Z -f mp4 "$dir/small.mp4"

# The free atom and the mdat header (16 bytes) become one 64-bit mdat header, so every chunk offset
# stays right; the media data is then padded with a hole to 8 GiB and the moov follows.
python3 - "$dir/small.mp4" "$dir/big.mp4" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
atoms, pos = {}, 0
order = []
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    order.append((kind, pos, size))
    pos += size
kinds = [k for k, _, _ in order]
assert kinds == [b"ftyp", b"free", b"mdat", b"moov"], kinds
(_, ftyp_at, ftyp_size), (_, free_at, free_size), (_, mdat_at, mdat_size), (_, moov_at, moov_size) = order
assert free_size == 8
payload = data[mdat_at + 8:mdat_at + mdat_size]
target = 8 << 30
with open(dst, "wb") as out:
    out.write(data[ftyp_at:ftyp_at + ftyp_size])
    out.write(struct.pack(">I4sQ", 1, b"mdat", target - ftyp_size))
    out.write(payload)
    out.truncate(target)  # a hole up to the end of the media data
    out.seek(target)
    out.write(data[moov_at:moov_at + moov_size])
PY
movie=$dir/big.mp4
size=$(stat -c %s "$movie")
used=$(du -k "$movie" | cut -f1)
echo "movie: $size bytes ($((size >> 30)) GiB, ${used} KiB on disk), moov after the media data"

# Both must see the same creation time before anything is compared.
ours=$("$ostrel" mp4info "$movie" | python3 -c 'import json,sys; j=json.load(sys.stdin); print(j["secondsSince1970"])')
theirs=$(ffprobe -v error -show_entries format_tags=creation_time -of default=nw=1:nk=1 "$movie")
echo "creation time: ostrel ${ours} s since 1970, ffprobe ${theirs}"
[[ $(date -u -d "$theirs" +%s) == "${ours%.*}" ]] || { echo "bench: the two disagree" >&2; exit 1; }

# Read calls on the movie itself (strace -y names each descriptor's file).
reads() {
  strace -f -qq -y -e trace=read,pread64,readv,preadv,preadv2 -o "$dir/trace" "$@" >/dev/null 2>&1
  grep -c "<$movie>" "$dir/trace" || true
}
ours_reads=$(reads "$ostrel" mp4info "$movie")
theirs_reads=$(reads ffprobe -v error -show_entries format_tags=creation_time "$movie")
echo "read calls on the movie: ostrel mp4info ${ours_reads}, ffprobe ${theirs_reads}"

# Mean wall time of one run, in milliseconds.
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$dir/times.json" \
    "$ostrel mp4info $movie" "ffprobe -v error -show_entries format_tags=creation_time $movie" >&2
  read -r ours_ms theirs_ms < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.3f" % (x["mean"] * 1000) for x in r))' "$dir/times.json")
else
  mean_ms() {
    local start end
    "$@" >/dev/null 2>&1  # warm the cache
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
    end=$(date +%s%N)
    python3 -c "print('%.3f' % (($end - $start) / 1e6 / $runs))"
  }
  ours_ms=$(mean_ms "$ostrel" mp4info "$movie")
  theirs_ms=$(mean_ms ffprobe -v error -show_entries format_tags=creation_time "$movie")
fi
ratio=$(python3 -c "print('%.1f' % ($theirs_ms / $ours_ms))")
echo "mean time: ostrel mp4info ${ours_ms} ms, ffprobe ${theirs_ms} ms (${ratio}x)"

fail=0
(( ours_reads <= 10 )) || { echo "bench: goal missed: more than a handful of reads" >&2; fail=1; }
python3 -c "import sys; sys.exit(0 if $ratio >= 10 else 1)" || { echo "bench: goal missed: less than 10x faster" >&2; fail=1; }
exit $fail
