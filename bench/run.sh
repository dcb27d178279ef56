#!/usr/bin/env bash
# Runs the audio benchmarks and prints their figures side by side with a baseline measured in the same run.
#  1. A crossfaded hour of 16 tracks rendered to WAV in virtual time, against ffmpeg's acrossfade chain
#     over the same tracks (x real time, peak memory). ffmpeg is installed here for this comparison only.
#  2. The real-time mix of four players into a throwaway sound server: CPU share of one core (20 s), then
#     underruns during 60 s with two CPU-bound processes running.
#  3. The cost of probing accepted and refused audio files (time and read calls), against open + one
#     4 KiB read + close of the same file.
#  4. The on-air window: playout on the offscreen platform and the null output in a demonstration
#     installation, CPU share of one core over 30 s, against the same engine ticking with no window.
#  5. The program editor: load and list, an add of marked rows, a delete from two years of programs,
#     against plain reads and appends of the same files.
#  6. The recorder's folder import of 10,000 tagged MP3 files against reading their tags alone with TagLib,
#     and the hard-disk browser's scan of a tree of 100,000 files against find over the same tree.
#  7. The recorder's grid on a 100,000-row library: open, sort by each column, search by prefix, against a
#     plain read of every row.
#  8. The internet stream: encoding cost (MP3 128 kbit/s, Ogg quality 5) against the lame program, and the
#     delay from the air to a listener of a local Icecast 2 server.
#  9. The recorder's normalize of a 60-minute 16-bit stereo WAV against `sox --norm` on the same file (time
#     and peak memory of each, in a child process; the same on a 6-minute file shows memory stays flat).
# 10. The status page's server: the on-air tick's lateness and underruns for 60 s without it, then with it
#     under 200 requests a second of /api/now from 20 clients; the answer times.
# 11. The loudness of a library of 100 tracks (ten hours of MP3 and WAV) measured as `recorder --measure
#     --all` does, against ffmpeg's ebur128 filter with true peak over the same files, file after file
#     (VELTRA_BENCH_LOUDNESS_TRACKS=N for a smaller library).
# Usage: bench/run.sh [BUILD_DIR]   (default: build; configured here as an optimised build)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_hour bench_realtime bench_open bench_window bench_editor bench_import bench_recorder_grid bench_stream bench_process bench_web bench_loudness veltra-demo >/dev/null
build=$(cd "$build" && pwd)
work=${VELTRA_BENCH_DIR:-/tmp/veltra-bench}
mkdir -p "$work"
"$src/bench/make-tracks.sh" "$work/tracks" >/dev/null
tracks=()
for i in $(seq -w 1 16); do
    for f in "$work/tracks/track$i.wav" "$work/tracks/track$i.mp3"; do [ -e "$f" ] && tracks+=("$f"); done
done

if ! command -v ffmpeg >/dev/null; then
    echo "installing ffmpeg for the baseline..."
    (apt-get install -y --no-install-recommends ffmpeg >/dev/null 2>&1 ||
        sudo apt-get install -y --no-install-recommends ffmpeg >/dev/null)
fi

# Runs a command and prints its wall time and peak memory (of the child) as "seconds megabytes".
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - t
print(f"{wall:.2f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.1f}")
PY
}

echo "== a crossfaded hour (16 tracks, 5 s overlaps) rendered to WAV"
"$build/bench/bench_hour" "$work/hour-veltra.wav" "${tracks[@]}"
read -r ours_wall ours_mem < <(measure "$build/bench/bench_hour" "$work/hour-veltra.wav" "${tracks[@]}")

inputs=()
filter=""
prev="0"
for i in "${!tracks[@]}"; do
    inputs+=(-i "${tracks[$i]}")
    if (( i > 0 )); then
        out="a$i"
        filter+="[$prev][$i]acrossfade=d=5:c1=tri:c2=tri[$out];"
        prev=$out
    else
        prev="0"
    fi
done
filter=${filter%;}
filter=${filter/%\[$prev\]/}
read -r ff_wall ff_mem < <(measure ffmpeg -nostdin -y "${inputs[@]}" -filter_complex "$filter" -ar 44100 -ac 2 \
    -c:a pcm_s16le "$work/hour-ffmpeg.wav")
audio=$(python3 -c "import wave; w=wave.open('$work/hour-veltra.wav'); print(w.getnframes()/w.getframerate())")
python3 - "$audio" "$ours_wall" "$ours_mem" "$ff_wall" "$ff_mem" <<'PY'
import sys
audio, ow, om, fw, fm = map(float, sys.argv[1:])
print(f"veltra: {ow:.2f} s, {audio/ow:.1f} x real time, peak {om:.1f} MB")
print(f"ffmpeg: {fw:.2f} s, {audio/fw:.1f} x real time, peak {fm:.1f} MB")
print(f"veltra speed / ffmpeg speed = {fw/ow:.2f} (target >= 1.5); veltra memory target < 50 MB")
PY

echo "== real-time mix of 4 players into the sound server"
pulse="$work/pulse"
"$src/tests/fixtures/pulse-start.sh" "$pulse" >/dev/null
trap '"$src/tests/fixtures/pulse-stop.sh" "$pulse"' EXIT
export XDG_RUNTIME_DIR=$pulse PULSE_SERVER=unix:$pulse/pulse/native
t=$work/tracks
# (PortAudio probes JACK at start; its complaints are not ours.)
quiet() { grep -vE '^(Jack|Cannot connect|jack server)' || true; }
"$build/bench/bench_realtime" 20 "$t/track01.mp3" "$t/track02.wav" "$t/spot.wav" "$t/jingle.wav" 2>&1 | quiet
echo "-- 60 s with two CPU-bound processes running"
hogs=()
for _ in 1 2; do
    (while :; do :; done) &
    hogs+=($!)
done
"$build/bench/bench_realtime" 60 "$t/track01.mp3" "$t/track02.wav" "$t/spot.wav" "$t/jingle.wav" 2>&1 | quiet
for pid in "${hogs[@]}"; do kill "$pid"; done

echo "== opening audio files"
"$build/bench/bench_open"
echo "== the on-air window against the engine alone"
"$build/bench/bench_window" 30 - 3
echo "== the program editor against plain reads and appends"
"$build/bench/bench_editor" "$work/editor"
rm -rf "$work/editor"
echo "== the recorder's import and the hard-disk browser's scan"
"$build/bench/bench_import" 10000 100000 "$work/import"
echo "== the recorder's grid on a 100,000-row library"
mkdir -p "$work/recorder-grid"
"$build/bench/bench_recorder_grid" 100000 "$work/recorder-grid"
echo "== the internet stream"
"$build/bench/bench_stream"
echo "== the recorder's normalize against sox --norm"
"$build/bench/bench_process" 60 2>/dev/null
echo "== the status page's server against the tick without it"
rm -rf "$work/web"
"$build/tools/veltra-demo" "$work/web" --days 1 >/dev/null
"$build/bench/bench_web" "$work/web" 60 2>/dev/null
rm -rf "$work/web"
echo "== the loudness of a library against ffmpeg's ebur128 filter"
loudness_tracks=${VELTRA_BENCH_LOUDNESS_TRACKS:-100}
"$src/bench/make-loudness-tracks.sh" "$work/loudness" "$loudness_tracks" >/dev/null
"$build/bench/bench_loudness" "$work/loudness" --tracks "$loudness_tracks" 2>/dev/null || echo "(target missed)"
