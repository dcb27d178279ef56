#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and runs each for SECONDS (default 60) on a working copy of its
# seed corpus (fuzz/corpus/NAME; the repository's seeds are never changed), then prints a line per
# harness: executions, corpus size, and whether it found a fault. A fault's input is kept in
# build-fuzz/findings/NAME/. Exits non-zero when a harness found one. The harnesses run side by side, one a
# core (each is one process on one core).
#   bash scripts/fuzz.sh [SECONDS] [NAME...]
# VELTRA_FUZZ_SEED picks libFuzzer's seed (default 1, so that a CI run is reproducible; 0 draws one).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(fuzz_dayfile fuzz_history fuzz_settings fuzz_decoder)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_FUZZ=ON \
  -DVELTRA_BUILD_TESTS=OFF -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${names[@]}"

# fuzz NAME: one harness's run; its line of the summary goes to build-fuzz/NAME.result.
fuzz() {
  local name=$1 work=build-fuzz/corpus/$1 found=build-fuzz/findings/$1 log=build-fuzz/$1.log result execs units
  mkdir -p "$work" "$found"
  cp -n fuzz/corpus/"${name#fuzz_}"/* "$work"/ 2>/dev/null || true
  if ./build-fuzz/fuzz/"$name" -seed="${VELTRA_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$found/" -print_final_stats=1 "$work" >"$log" 2>&1; then
    result="no fault"
  else
    result="FAULT: $(ls "$found" | head -1) (see $log)"
  fi
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  units=$(ls "$work" | wc -l)
  printf '%-14s %10s executions in %ss, corpus %5s, %s\n' "$name" "${execs:-?}" "$seconds" "$units" "$result" \
    >"build-fuzz/$name.result"
}

cores=$(nproc)
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
    wait -n || true
  done
  fuzz "$name" &
done
wait

status=0
echo "== fuzzing"
for name in "${names[@]}"; do
  cat "build-fuzz/$name.result"
  grep -q 'FAULT' "build-fuzz/$name.result" && status=1
done
exit $status
