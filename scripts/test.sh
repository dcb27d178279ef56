#!/usr/bin/env bash
# Builds VELTRA and runs every test, the way CI does:
#   1. the packages (scripts/setup.sh, a no-op when present),
#   2. a build with warnings as errors, and all tests under CTest,
#   3. the audio layer's threads (players, mixer, outputs), the engine over them, the play log's and the
#      error log's writer threads with ThreadSanitizer,
#   4. the fuzz harnesses, a short run each (scripts/fuzz.sh runs them as long as asked),
#   5. a build with AddressSanitizer and UndefinedBehaviorSanitizer of the tests and the programs they run,
#      and all tests again.
# The builds use the precompiled headers (cmake/VeltraPch.cmake) and, when it is installed, ccache with its
# base folder above the source tree (cmake/VeltraCcache.cmake), so a fresh clone reuses what earlier builds
# compiled. CTest runs the tests on every core, the longest first: a build folder's first run takes the
# times of tests/costs.txt, later runs CTest's own record of the last one.
# The test servers (PulseAudio, PostgreSQL) are started and stopped by the tests' own fixtures.
# Exits non-zero when a build or a test fails; the last lines are each stage's wall-clock time, also after
# a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stage_names=()
stage_secs=()
stage=""
stage_start=0
run_start=$(date +%s)

# begin NAME: ends the stage that runs and starts the next.
begin() {
  finish
  stage=$1
  stage_start=$(date +%s)
  echo "== $stage"
}
finish() {
  if [ -n "$stage" ]; then
    stage_names+=("$stage")
    stage_secs+=($(($(date +%s) - stage_start)))
    stage=""
  fi
}
times_table() {
  local status=$? failed=$stage i
  finish
  echo "== stage times (wall clock)"
  for i in "${!stage_names[@]}"; do
    printf '%-28s %6d s%s\n' "${stage_names[$i]}" "${stage_secs[$i]}" \
      "$([ "$status" -ne 0 ] && [ "${stage_names[$i]}" = "$failed" ] && echo '  FAILED')"
  done
  printf '%-28s %6d s\n' "total" "$(($(date +%s) - run_start))"
  exit "$status"
}
trap times_table EXIT

# seed_costs BUILD: the tests' times for a build folder CTest has not run in yet, so that the longest
# tests start first.
seed_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/costs.txt "$costs"
  fi
}

begin "setup"
bash scripts/setup.sh

begin "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
begin "tests"
seed_costs build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

begin "build (ThreadSanitizer)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRA_WERROR=ON -DVELTRA_SANITIZE_THREAD=ON \
  -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_player test_decoder test_engine_music test_engine_breaks \
  test_engine_faults test_engine_protection test_engine_log test_playlog test_playout_errorlog \
  test_schedule test_stream test_recorder_scan test_programwatch test_loudness test_recorder_measure
begin "tests (ThreadSanitizer)"
echo "the audio layer's threads and the engine over them"
seed_costs build-tsan
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R '^(VirtualMix|NullDevice|Decoder|Formats|Engine(Music|Breaks|BreaksWait|Jingles|Output|Live|Tick|Log|Fades)|DeadAir|PlayLog|ErrorLog|ScheduleRewrite|AirTapOnOutput|DiskScan|ProgramWatch|LoudnessAhead|LoudnessKeeper|LoudnessAtTheStart|LoudnessOfALibraryRow|.*MeasureCommands)\.'

begin "fuzzing"
echo "the readers of outside files and the decoder front (clang, libFuzzer), ${VELTRA_FUZZ_SECONDS:-30} s each"
bash scripts/fuzz.sh "${VELTRA_FUZZ_SECONDS:-30}"

begin "build (sanitizers)"
echo "AddressSanitizer and UndefinedBehaviorSanitizer: the tests and the programs they run"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRA_WERROR=ON -DVELTRA_SANITIZE=ON \
  -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target veltra_tests
begin "tests (sanitizers)"
seed_costs build-asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900
