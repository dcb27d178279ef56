#!/usr/bin/env bash
# VELTRA's first run: sets up what is missing, builds the programs, makes a demonstration installation in
# ./demo when there is none (a small library of generated songs, spoken commercials and jingles, today's
# programs with a zone already begun and a commercial break a few minutes ahead, a producer's jingle list)
# and starts `playout` in it. Within minutes you hear crossfades, a break and a jingle.
# With a sound server (PulseAudio or PipeWire) playout plays on it; without one it runs on the null output
# and says so in its window. Without a display it runs on a virtual one (xvfb-run) so the command still
# works. Close playout with its X button (top right).
#   bash scripts/demo.sh            playout in the demonstration installation
#   bash scripts/demo.sh recorder   recorder (the audio library) in the same installation
set -euo pipefail
program=${1:-playout}
case "$program" in
  playout|recorder) ;;
  *) echo "usage: bash scripts/demo.sh [playout|recorder]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRA_BUILD_TESTS=OFF -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target playout recorder veltra-demo

if [ ! -f demo/db/library.sqlite ]; then
  echo "demo: making the demonstration installation in $root/demo (about a minute)"
fi
# Makes the installation when there is none, and new programs from today when its week has run out.
build-release/tools/veltra-demo demo

if pactl info >/dev/null 2>&1; then
  echo "demo: playing on the sound server: $(pactl info | sed -n 's/^Server Name: //p')"
else
  echo "demo: no sound server answers: playout runs on the null output (nothing is heard)"
  export VELTRA_OUTPUT=null
fi

cd demo
binary=$root/build-release/playout/app/playout
[ "$program" = recorder ] && binary=$root/build-release/recorder/recorder
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary"
fi
echo "demo: no display: $program runs on a virtual display (xvfb-run); stop it with Ctrl+C"
exec xvfb-run -a "$binary"
