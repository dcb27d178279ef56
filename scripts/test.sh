#!/usr/bin/env bash
# Builds VELTRA and runs every test, the way CI does:
#   1. the packages (scripts/setup.sh, a no-op when present),
#   2. a build with warnings as errors, and all tests under CTest,
#   3. the audio layer's threads (players, mixer, outputs), the engine over them, the play log's and the
#      error log's writer threads with ThreadSanitizer,
#   4. the fuzz harnesses, a short run each (scripts/fuzz.sh runs them as long as asked),
#   5. a build with AddressSanitizer and UndefinedBehaviorSanitizer, and all tests again.
# The test servers (PulseAudio, PostgreSQL) are started and stopped by the tests' own fixtures.
# Exits non-zero when a build or a test fails; the last line is CTest's closing line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
echo "== build (warnings as errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

echo "== the audio layer's threads and the engine over them with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRA_WERROR=ON -DVELTRA_SANITIZE_THREAD=ON \
  -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_player test_decoder test_engine_music test_engine_breaks \
  test_engine_faults test_engine_protection test_engine_log test_playlog test_playout_errorlog \
  test_schedule test_stream test_recorder_scan test_programwatch
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R '^(VirtualMix|NullDevice|Decoder|Formats|Engine(Music|Breaks|BreaksWait|Jingles|Output|Live|Tick|Log|Fades)|DeadAir|PlayLog|ErrorLog|ScheduleRewrite|AirTapOnOutput|DiskScan|ProgramWatch)\.'

echo "== fuzzing the readers of outside files and the decoder front (clang, libFuzzer), 30 s each"
bash scripts/fuzz.sh "${VELTRA_FUZZ_SECONDS:-30}"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRA_WERROR=ON -DVELTRA_SANITIZE=ON \
  -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900
