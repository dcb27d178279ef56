#!/usr/bin/env bash
# Makes the benchmark tracks in DIR: 16 tracks of 230 s (an hour with 5 s overlaps), MP3 and WAV
# alternating, one WAV at 48 kHz; plus a 30 s commercial and a 10 s jingle.
# Each track is a chord of sine tones over quiet pink noise, so encoders and resamplers do real work.
# Usage: bench/make-tracks.sh DIR
set -euo pipefail
dir=${1:?directory}
mkdir -p "$dir"
cd "$dir"
make() { # name seconds rate base-frequency
    sox -n -r "$3" -c 2 -b 16 "$1" synth "$2" sine "$4" sine "$(( $4 * 5 / 4 ))" sine "$(( $4 * 3 / 2 ))" \
        pinknoise vol 0.25 2>/dev/null
}
for i in $(seq -w 1 16); do
    n=$((10#$i))
    [ -e "track$i.wav" ] || [ -e "track$i.mp3" ] && continue
    rate=44100
    [ "$n" -eq 6 ] && rate=48000
    if (( n % 2 == 1 )); then
        make "tmp$i.wav" 230 "$rate" $((200 + n * 20))
        lame --quiet -b 192 "tmp$i.wav" "track$i.mp3"
        rm "tmp$i.wav"
    else
        make "track$i.wav" 230 "$rate" $((200 + n * 20))
    fi
done
[ -e spot.wav ] || make spot.wav 30 44100 500
[ -e jingle.wav ] || make jingle.wav 10 44100 700
ls "$dir"
