#!/usr/bin/env bash
# A first look at VELTRA's files: builds the project, lets the tests write a sample day file and a
# sample history file, and shows them with veltra-files, the station engineer's file tool.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target veltra-files test_veltra_files
ctest --test-dir build -R '^VeltraFiles\.' >/dev/null

files=build/demo-files
echo "== veltra-files name $(date +%F) mus"
build/tools/veltra-files name "$(date +%F)" mus
for f in "$files"/data/13S12S2026.mus "$files"/history.kvr; do
  echo
  echo "== veltra-files dump $f"
  build/tools/veltra-files dump "$f"
  echo "== veltra-files check $f"
  build/tools/veltra-files check "$f"
done
