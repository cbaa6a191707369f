#!/usr/bin/env bash
# Audio library benchmarks, each a ratio measured in one run:
#   move:   choose_audio_location of a library of FILES files (SIZE_KB each) against `cp -r` of the
#           same tree followed by a byte-for-byte comparison (`diff -rq`);
#   folder: add_audio_folder of ADD_FILES files against `cp` of the same files.
# The host flushes its copies to the disk before answering; the plain copies do not, so each
# baseline is also reported with a final `sync`.
# Usage: tools/bench/audio.sh   (BUILD=build, WORK=a folder on the disk to measure, RUNS=3)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
RUNS="${RUNS:-3}"
FILES="${FILES:-2000}"
SIZE_KB="${SIZE_KB:-1024}"
ADD_FILES="${ADD_FILES:-500}"
cmake --build "$BUILD" -j2 --target orbo-invoke >/dev/null
INVOKE="$(realpath "$BUILD")/orbo-invoke"
WORK="$(mktemp -d "${WORK:-/tmp}/orbo-audio-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/home" ORBO_SCRIPTED_DIALOGS="$WORK/dialogs"
now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "== library: $FILES files of $SIZE_KB KiB"
LIB="$WORK/home/com.zem.collection/audio"
"$INVOKE" audio_root_dir >/dev/null
for ((i = 0; i < FILES; i++)); do
  d="$LIB/d$((i / 100))"
  mkdir -p "$d"
  head -c $((SIZE_KB * 1024)) /dev/urandom >"$d/track-$i.flac"
done
sync

move=() cp_cmp=() cp_cmp_sync=()
for ((r = 0; r < RUNS; r++)); do
  rm -rf "$WORK/plain" "$WORK/drive"; mkdir -p "$WORK/drive"; sync
  t0=$(now); cp -r "$LIB" "$WORK/plain"; diff -rq "$LIB" "$WORK/plain" >/dev/null; t1=$(now); sync; t2=$(now)
  cp_cmp+=("$(echo "$t1 - $t0" | bc)"); cp_cmp_sync+=("$(echo "$t2 - $t0" | bc)")
  rm -rf "$WORK/plain"; rm -f "$WORK/home/com.zem.collection/audio-location.json"; sync
  echo "{\"paths\":[\"$WORK/drive\"]}" >"$ORBO_SCRIPTED_DIALOGS"
  t0=$(now); "$INVOKE" choose_audio_location >/dev/null; t1=$(now)
  move+=("$(echo "$t1 - $t0" | bc)")
done
m=$(printf '%s\n' "${move[@]}" | median); b=$(printf '%s\n' "${cp_cmp[@]}" | median); bs=$(printf '%s\n' "${cp_cmp_sync[@]}" | median)
printf 'move %.2fs  cp -r + diff -rq %.2fs (ratio %.2f)  with sync %.2fs (ratio %.2f)\n' \
  "$m" "$b" "$(echo "$m / $b" | bc -l)" "$bs" "$(echo "$m / $bs" | bc -l)"
rm -rf "$WORK/drive" "$WORK/home/com.zem.collection/audio-location.json"

echo "== folder import: $ADD_FILES files of $SIZE_KB KiB"
SRC="$LIB/d0"
mkdir -p "$WORK/usb"
for ((i = 0; i < ADD_FILES; i++)); do cp "$LIB/d$((i / 100))/track-$i.flac" "$WORK/usb/$i.flac"; done
rm -rf "$LIB"/d*; sync
add=() cp_only=() cp_sync=()
for ((r = 0; r < RUNS; r++)); do
  rm -rf "$WORK/plain" "$LIB/d1"; mkdir -p "$WORK/plain"; sync
  t0=$(now); cp "$WORK/usb"/* "$WORK/plain/"; t1=$(now); sync; t2=$(now)
  cp_only+=("$(echo "$t1 - $t0" | bc)"); cp_sync+=("$(echo "$t2 - $t0" | bc)")
  rm -rf "$WORK/plain"; sync
  echo "{\"paths\":[\"$WORK/usb\"]}" >"$ORBO_SCRIPTED_DIALOGS"
  t0=$(now); "$INVOKE" add_audio_folder '{"cdId":"d1"}' >/dev/null; t1=$(now)
  add+=("$(echo "$t1 - $t0" | bc)")
done
a=$(printf '%s\n' "${add[@]}" | median); c=$(printf '%s\n' "${cp_only[@]}" | median); cs=$(printf '%s\n' "${cp_sync[@]}" | median)
printf 'add_audio_folder %.2fs  cp %.2fs (ratio %.2f)  with sync %.2fs (ratio %.2f)\n' \
  "$a" "$c" "$(echo "$a / $c" | bc -l)" "$cs" "$(echo "$a / $cs" | bc -l)"
