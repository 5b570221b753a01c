#!/usr/bin/env bash
# Compares the sound of speech codecs A and B with other low-rate speech coders (codec2 at 2400
# and 1300 bit/s, SoX's LPC-10) on the same synthetic speech: log-spectral distance (LSD) and
# cepstral distance (CD) to the original, in dB (lower is closer), bit rate and real-time
# factor. Not a test: it prints a table.
#
#   bench/lpc/quality.sh [BUILD_DIR] [SECONDS_PER_SAMPLE]
#
# The other coders come from the Debian packages codec2 and sox, installed here when missing
# (as root); a coder that cannot be had is left out of the table.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
seconds="${2:-30}"
bin="$build/bin"
for tool in lpcspeech lpcwav lpcquality; do
  [ -x "$bin/$tool" ] || { echo "build $tool first (cmake --build $build --target $tool)" >&2; exit 1; }
done

if ! command -v c2enc >/dev/null || ! command -v sox >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    { apt-get update -qq && apt-get install -y -qq codec2 sox; } >/dev/null 2>&1 || echo "could not install codec2 and sox" >&2
  fi
fi
have_codec2=0; command -v c2enc >/dev/null && command -v c2dec >/dev/null && have_codec2=1
have_lpc10=0; command -v sox >/dev/null && sox -h 2>/dev/null | grep -qw lpc10 && have_lpc10=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# row NAME BYTES ELAPSED_SECONDS DECODED_FILE, over every sample
declare -A lsd cd bytes elapsed
row() {
  local name="$1" ref="$2" out="$3" size="$4" time="$5"
  read -r l c < <("$bin/lpcquality" "$ref" "$out" | sed -E 's/lsd=([^ ]+) cd=([^ ]+).*/\1 \2/')
  lsd[$name]=$(echo "${lsd[$name]:-0} + $l" | bc -l)
  cd[$name]=$(echo "${cd[$name]:-0} + $c" | bc -l)
  bytes[$name]=$(( ${bytes[$name]:-0} + size ))
  elapsed[$name]=$(echo "${elapsed[$name]:-0} + $time" | bc -l)
}

samples=(1 2 3)
for seed in "${samples[@]}"; do
  ref="$work/ref$seed.wav"
  "$bin/lpcspeech" "$ref" "$seconds" "$seed"
  tail -c +45 "$ref" > "$work/ref$seed.raw"
  for v in A B; do
    t0=$(now); "$bin/lpcwav" "$v" "$ref" "$work/$v$seed.wav" "$work/$v$seed.bit" >/dev/null; t1=$(now)
    row "LPC $v" "$ref" "$work/$v$seed.wav" "$(stat -c %s "$work/$v$seed.bit")" "$(echo "$t1 - $t0" | bc -l)"
  done
  if [ $have_codec2 = 1 ]; then
    for mode in 2400 1300; do
      t0=$(now)
      c2enc "$mode" "$work/ref$seed.raw" "$work/c2_$mode.bit"
      c2dec "$mode" "$work/c2_$mode.bit" "$work/c2_$mode$seed.raw"
      t1=$(now)
      row "codec2 $mode" "$ref" "$work/c2_$mode$seed.raw" "$(stat -c %s "$work/c2_$mode.bit")" "$(echo "$t1 - $t0" | bc -l)"
    done
  fi
  if [ $have_lpc10 = 1 ]; then
    t0=$(now)
    sox "$ref" -t lpc10 "$work/l10.bit"
    sox -t lpc10 "$work/l10.bit" -r 8000 -c 1 -b 16 -e signed-integer "$work/l10_$seed.wav"
    t1=$(now)
    row "SoX LPC-10" "$ref" "$work/l10_$seed.wav" "$(stat -c %s "$work/l10.bit")" "$(echo "$t1 - $t0" | bc -l)"
  fi
done

total=$(echo "${#samples[@]} * $seconds" | bc -l)
printf '%-12s %9s %8s %8s %10s\n' coder "bit/s" "LSD dB" "CD dB" "RT factor"
for name in "LPC A" "LPC B" "codec2 2400" "codec2 1300" "SoX LPC-10"; do
  [ -n "${lsd[$name]:-}" ] || continue
  printf '%-12s %9.0f %8.2f %8.2f %10.4f\n' "$name" \
    "$(echo "${bytes[$name]} * 8 / $total" | bc -l)" \
    "$(echo "${lsd[$name]} / ${#samples[@]}" | bc -l)" \
    "$(echo "${cd[$name]} / ${#samples[@]}" | bc -l)" \
    "$(echo "${elapsed[$name]} / $total" | bc -l)"
done
echo "(real-time factors of the other coders include process start and file conversion)"
