#!/usr/bin/env bash
# Remakes the speech codecs' codebook tables (codecs/Audio/Lpc/LpcCodebookTables.cpp): ten
# minutes of our formant synthesiser's speech, plus sentences spoken by the espeak-ng text-to-
# speech program in several voices (Debian packages espeak-ng and sox, installed here when
# missing, as root) for more varied spectral envelopes.
#
#   tools/lpctrain/train.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
cmake --build "$build" --target lpctrain >/dev/null

if ! command -v espeak-ng >/dev/null || ! command -v sox >/dev/null; then
  { apt-get update -qq && apt-get install -y -qq espeak-ng sox; } >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
texts=(
  "Peter Piper picked a peck of pickled peppers while the rain in Spain stays mainly in the plain."
  "Every morning we walk along the river to watch the boats and count the birds that fly over the water."
  "How much wood would a woodchuck chuck if a woodchuck could chuck wood, asked the old farmer quietly."
  "Numbers one two three four five six seven eight nine ten eleven twelve, and then we start again from zero."
)
i=0
for voice in en en-us en+f3 en+m3 en-gb-x-rp en+f4 de fr es it nl; do
  for text in "${texts[@]}"; do
    i=$((i + 1))
    # Rate and pitch vary from sentence to sentence; no dither, so the tables are reproducible.
    espeak-ng -v "$voice" -s $((140 + (i * 7) % 60)) -p $((30 + (i * 13) % 40)) -w "$work/t$i.wav" "$text" 2>/dev/null
    sox -R -D "$work/t$i.wav" -r 8000 -c 1 -b 16 -e signed-integer "$work/t${i}_8k.wav"
  done
done
"$build/bin/lpctrain" codecs/Audio/Lpc/LpcCodebookTables.cpp 600 "$work"/*_8k.wav
