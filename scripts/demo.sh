#!/usr/bin/env bash
# VELTRA's first run: sets up what is missing, builds the programs, makes a demonstration installation in
# ./demo when there is none (a small library of generated songs, spoken commercials and jingles, today's
# programs with a zone already begun and a commercial break a few minutes ahead, a producer's jingle list)
# and starts `playout` in it. Within minutes you hear crossfades, a break and a jingle.
# With a sound server (PulseAudio or PipeWire) playout plays on it; without one it runs on the null output
# and says so in its window. Without a display it runs on a virtual one (xvfb-run) so the command still
# works. Close playout with its X button (top right).
# It builds the three programs and the engineers' tools (veltra-files, veltra-program) in ./build, the
# folder the README's examples name; the first run compiles for some minutes, later runs only what changed.
#   bash scripts/demo.sh            playout in the demonstration installation
#   bash scripts/demo.sh recorder   recorder (the audio library) in the same installation
#   bash scripts/demo.sh history    history (the play log's viewer) on the installation's play log
set -euo pipefail
program=${1:-playout}
case "$program" in
  playout|recorder|history) ;;
  *) echo "usage: bash scripts/demo.sh [playout|recorder|history]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
# The folder the test command builds too: configured once here (it keeps the test command's settings when
# that came first), so the README's build/... examples work after this command alone.
if [ ! -f build/build.ninja ]; then
  echo "demo: the first build compiles everything (some minutes; later runs only what changed)"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_WERROR=ON >/dev/null
fi
cmake --build build -j"$(nproc)" --target playout recorder history veltra-files veltra-program veltra-demo \
  bench_recorder_grid bench_process

if [ ! -f demo/db/library.sqlite ]; then
  echo "demo: making the demonstration installation in $root/demo (about a minute)"
fi
# Makes the installation when there is none, and new programs from today when its week has run out.
build/tools/veltra-demo demo

if pactl info >/dev/null 2>&1; then
  echo "demo: playing on the sound server: $(pactl info | sed -n 's/^Server Name: //p')"
else
  echo "demo: no sound server answers: playout runs on the null output (nothing is heard)"
  export VELTRA_OUTPUT=null
fi

cd demo
binary=$root/build/playout/app/playout
[ "$program" = recorder ] && binary=$root/build/recorder/recorder
[ "$program" = history ] && binary=$root/build/history/history
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary"
fi
echo "demo: no display: $program runs on a virtual display (xvfb-run); stop it with Ctrl+C"
exec xvfb-run -a "$binary"
