#!/usr/bin/env bash
# Makes the loudness benchmark's library in DIR: COUNT tracks (100 by default) of 6 minutes, ten hours in
# all, MP3 (192 kbit/s) and WAV alternating, every tenth at 48 kHz, at levels from very quiet to loud.
# Each track is a chord of sine tones over pink noise, so decoders and meters do real work. Tracks made
# before are kept, so a second run costs nothing.
# Usage: bench/make-loudness-tracks.sh DIR [COUNT]
set -euo pipefail
dir=${1:?directory}
count=${2:-100}
mkdir -p "$dir"
cd "$dir"
one() { # number
    local i=$1 n=$((10#$1)) rate=44100 base vol
    [ -e "loud$i.wav" ] || [ -e "loud$i.mp3" ] && return 0
    (( n % 10 == 0 )) && rate=48000
    base=$((150 + (n % 17) * 23))
    vol=$(awk -v n="$n" 'BEGIN { printf "%.3f", 0.04 + (n % 9) * 0.1 }')
    if (( n % 2 == 1 )); then
        sox -n -r "$rate" -c 2 -b 16 "tmp$i.wav" synth 360 sine "$base" sine "$((base * 5 / 4))" \
            sine "$((base * 3 / 2))" pinknoise vol "$vol" 2>/dev/null
        lame --quiet -b 192 "tmp$i.wav" "loud$i.mp3"
        rm "tmp$i.wav"
    else
        sox -n -r "$rate" -c 2 -b 16 "loud$i.wav" synth 360 sine "$base" sine "$((base * 5 / 4))" \
            sine "$((base * 3 / 2))" pinknoise vol "$vol" 2>/dev/null
    fi
}
export -f one
seq -w 1 "$count" | sed 's/^/00/; s/^0*\(...\)$/\1/' | xargs -P 2 -I{} bash -c 'one {}'
ls "$dir" | grep -c '^loud' >/dev/null
