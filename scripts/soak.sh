#!/usr/bin/env bash
# Runs the soak program: a simulated month of a station with faults injected, rendered on the virtual
# clock through the real players (about 90 s of wall clock per simulated day, plus a minute to make the
# station's audio files the first time).
#   bash scripts/soak.sh [DAYS (30)] [SEED (1)]
# The table goes to stdout; every event (fault injected and undone, what the engine reported, silences
# over 8 s) goes to soak-events.txt in the build folder. The station is made in build/soak-station and
# kept there, so later runs skip making the audio files. Exits non-zero when the goal is not met (no
# silence over 8 s while music is due, every start in the play log, resident memory flat).
set -euo pipefail
cd "$(dirname "$0")/.."

days=${1:-30}
seed=${2:-1}
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_WERROR=ON >/dev/null
fi
cmake --build build --target veltra-soak >/dev/null
echo "== soak: $days days, seed $seed (events in build/soak-events.txt)"
./build/tools/veltra-soak --days "$days" --seed "$seed" --folder build/soak-station 2>build/soak-events.txt
