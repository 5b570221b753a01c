#!/usr/bin/env bash
# Compares the sound of speech codecs A and B with other low-rate speech coders (codec2 at 2400
# 1300 and 1200 bit/s, SoX's LPC-10) on the same speech: log-spectral distance (LSD) and cepstral
# distance (CD) to the original, in dB (lower is closer), bit rate and real-time factor. Two
# sets of speech: our formant synthesiser's (other seeds than the codebook training) and
# sentences from the espeak-ng text-to-speech program (other sentences than the training).
# Not a test: it prints a table per set.
#
#   bench/lpc/quality.sh [BUILD_DIR] [SECONDS_PER_SYNTHETIC_SAMPLE]
#
# The other coders and espeak-ng come from Debian packages (codec2, sox, espeak-ng), installed
# here when missing (as root); what cannot be had is left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
seconds="${2:-30}"
bin="$build/bin"
for tool in lpcspeech lpcwav lpcquality; do
  [ -x "$bin/$tool" ] || { echo "build $tool first (cmake --build $build --target $tool)" >&2; exit 1; }
done

if ! command -v c2enc >/dev/null || ! command -v sox >/dev/null || ! command -v espeak-ng >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    { apt-get update -qq && apt-get install -y -qq codec2 sox espeak-ng; } >/dev/null 2>&1 ||
      echo "could not install codec2, sox and espeak-ng" >&2
  fi
fi
have_codec2=0; command -v c2enc >/dev/null && command -v c2dec >/dev/null && have_codec2=1
have_sox=0; command -v sox >/dev/null && have_sox=1
have_lpc10=0; [ $have_sox = 1 ] && sox -h 2>/dev/null | grep -qw lpc10 && have_lpc10=1
have_tts=0; [ $have_sox = 1 ] && command -v espeak-ng >/dev/null && have_tts=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }

declare -A lsd cd bytes elapsed count length
# measure SET NAME REFERENCE DECODED CODED_BYTES SECONDS_TAKEN
measure() {
  local key="$1|$2" l c
  read -r l c < <("$bin/lpcquality" "$3" "$4" | sed -E 's/lsd=([^ ]+) cd=([^ ]+).*/\1 \2/')
  lsd[$key]=$(echo "${lsd[$key]:-0} + $l" | bc -l)
  cd[$key]=$(echo "${cd[$key]:-0} + $c" | bc -l)
  bytes[$key]=$(( ${bytes[$key]:-0} + $5 ))
  elapsed[$key]=$(echo "${elapsed[$key]:-0} + $6" | bc -l)
  count[$key]=$(( ${count[$key]:-0} + 1 ))
}

# run_all SET REFERENCE.wav: every coder on one sample.
run_all() {
  local set="$1" ref="$2" base="$work/$(basename "$2" .wav)" t0
  local secs
  secs=$(echo "($(stat -c %s "$ref") - 44) / 16000" | bc -l)
  length[$set]=$(echo "${length[$set]:-0} + $secs" | bc -l)
  tail -c +45 "$ref" > "$base.raw"
  for v in A B; do
    # The stream file frames its blocks; the rate counts the coded bytes that lpcwav reports.
    t0=$(now); coded=$("$bin/lpcwav" "$v" "$ref" "$base.$v.wav" | sed -E 's/.*, ([0-9]+) bytes,.*/\1/')
    measure "$set" "LPC $v" "$ref" "$base.$v.wav" "$coded" "$(since "$t0")"
  done
  if [ $have_codec2 = 1 ]; then
    for mode in 2400 1300 1200; do
      t0=$(now)
      c2enc "$mode" "$base.raw" "$base.c2.bit"
      c2dec "$mode" "$base.c2.bit" "$base.c2.raw"
      measure "$set" "codec2 $mode" "$ref" "$base.c2.raw" "$(stat -c %s "$base.c2.bit")" "$(since "$t0")"
    done
  fi
  if [ $have_lpc10 = 1 ]; then
    t0=$(now)
    sox -R "$ref" -t lpc10 "$base.l10.bit"
    sox -R -t lpc10 "$base.l10.bit" -r 8000 -c 1 -b 16 -e signed-integer "$base.l10.wav" 2>/dev/null
    measure "$set" "SoX LPC-10" "$ref" "$base.l10.wav" "$(stat -c %s "$base.l10.bit")" "$(since "$t0")"
  fi
}

sets=(synthetic)
for seed in 1 2 3; do
  "$bin/lpcspeech" "$work/synthetic$seed.wav" "$seconds" "$seed"
  run_all synthetic "$work/synthetic$seed.wav"
done
if [ $have_tts = 1 ]; then
  sets+=(espeak)
  i=0
  for voice in en en+f2 en-us de; do
    i=$((i + 1))
    espeak-ng -v "$voice" -w "$work/tts.wav" "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore. A large size in stockings is hard to sell. The birch canoe slid on the smooth planks." 2>/dev/null
    sox -R -D "$work/tts.wav" -r 8000 -c 1 -b 16 -e signed-integer "$work/espeak$i.wav"
    run_all espeak "$work/espeak$i.wav"
  done
fi

for set in "${sets[@]}"; do
  echo "$set speech, $(printf '%.0f' "${length[$set]}") s:"
  printf '  %-12s %9s %8s %8s %10s\n' coder "bit/s" "LSD dB" "CD dB" "RT factor"
  for name in "LPC A" "LPC B" "codec2 2400" "codec2 1300" "codec2 1200" "SoX LPC-10"; do
    key="$set|$name"
    [ -n "${lsd[$key]:-}" ] || continue
    printf '  %-12s %9.0f %8.2f %8.2f %10.4f\n' "$name" \
      "$(echo "${bytes[$key]} * 8 / ${length[$set]}" | bc -l)" \
      "$(echo "${lsd[$key]} / ${count[$key]}" | bc -l)" \
      "$(echo "${cd[$key]} / ${count[$key]}" | bc -l)" \
      "$(echo "${elapsed[$key]} / ${length[$set]}" | bc -l)"
  done
done
echo "(the other coders' real-time factors include process start and file conversion)"
