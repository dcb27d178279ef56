#!/usr/bin/env bash
# Rehearsal speed: playout --rehearse over a full demonstration day (music all day, a break every quarter
# of an hour, automatic jingles four times an hour), in an optimised build.
#  1. 24 hours without a sound file (the players count time, nothing is decoded): wall time, x real time.
#  2. One hour with --wav (every sample rendered and written): x real time.
#  3. Memory: peak resident size of a 1-hour and of the 24-hour run (flat when they agree).
# Usage: bench/rehearsal.sh [BUILD_DIR]   (default: build-release)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-release}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target playout veltra-demo >/dev/null
build=$(cd "$build" && pwd)
work=${VELTRA_BENCH_DIR:-/tmp/veltra-bench}
day=2027-01-04
mkdir -p "$work"
[ -e "$work/demo/db/library.sqlite" ] || "$build/tools/veltra-demo" "$work/demo" --date "$day" --days 1 >/dev/null

# Runs a rehearsal and prints "seconds megabytes lines".
measure() {
    python3 - "$build/playout/app/playout" "$work/demo" "$@" <<'PY'
import resource, subprocess, sys, time
exe, folder, args = sys.argv[1], sys.argv[2], sys.argv[3:]
t = time.monotonic()
out = subprocess.run([exe] + args, cwd=folder, check=True, capture_output=True, text=True).stdout
wall = time.monotonic() - t
print(f"{wall:.2f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.1f} {len(out.splitlines())}")
PY
}

read -r t24 m24 n24 < <(measure --rehearse "$day" --from 00:00 --to 24:00)
read -r t1 m1 n1 < <(measure --rehearse "$day" --from 12:00 --to 13:00)
read -r tw mw nw < <(measure --rehearse "$day" --from 12:00 --to 13:00 --wav "$work/rehearsal-hour.wav")
rm -f "$work/rehearsal-hour.wav"

python3 - "$t24" "$m24" "$n24" "$t1" "$m1" "$tw" "$mw" "$nw" <<'PY'
import sys
t24, m24, n24, t1, m1, tw, mw, nw = map(float, sys.argv[1:])
print("== rehearsal of a demonstration day")
print(f"24 h without sound file : {t24:6.2f} s  ({86400 / t24:7.0f} x real time)  {int(n24)} starts   target < 10 s")
print(f" 1 h with --wav         : {tw:6.2f} s  ({3600 / tw:7.0f} x real time)  {int(nw)} starts   target >= 100 x")
print(f"peak memory 1 h / 24 h  : {m1:.1f} MB / {m24:.1f} MB  (ratio {m24 / m1:.2f}; flat when near 1)")
PY
