#!/usr/bin/env bash
# Installs the Debian packages VELTRA builds, runs and tests with, when any is missing.
# A no-op on a machine that has them all. Run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql
  libsndfile1-dev libmpg123-dev libsoxr-dev libsoundtouch-dev libtag1-dev libebur128-dev
  portaudio19-dev libasound2-dev libpulse-dev
  # the internet stream: libshout (Icecast), LAME and libvorbis encoders; Icecast 2 for its tests
  libshout-dev libmp3lame-dev libvorbis-dev libogg-dev icecast2
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev postgresql
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # sound server, virtual display, PDF and audio tools
  pulseaudio pulseaudio-utils xvfb xauth poppler-utils sox lame espeak-ng fonts-dejavu-core
  # the status page read by a real browser in its tests
  chromium
  # a real X screen for the screen test: xwd (x11-apps), xprop and xwininfo (x11-utils), the operator's keys
  # and clicks (xdotool), a window manager (openbox)
  x11-apps x11-utils xdotool openbox
  # a throwaway print scheduler for the printing test (started on a socket of its own)
  cups-daemon cups-client
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
