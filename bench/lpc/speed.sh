#!/usr/bin/env bash
# Speed of speech codecs A and B against codec2 at 2400 and 1200 bit/s, encoding and decoding
# apart, on one long sample of our synthesiser's speech. Ours is the time inside the codec's calls
# (lpcwav's own figures); codec2's tools report no time of their own, so theirs is the CPU time of
# c2enc and c2dec on a sample long enough (SECONDS, 600 by default) that process start and reading
# raw samples stay below one percent of it. Prints each speed as seconds of speech per second of
# CPU, our ratio to each codec2 mode and the gap to 1.0 (+ once reached). Not a test.
#
#   bench/lpc/speed.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
seconds="${2:-600}"
bin="$build/bin"
for tool in lpcspeech lpcwav; do
  [ -x "$bin/$tool" ] || { echo "build $tool first (cmake --build $build --target $tool)" >&2; exit 1; }
done
command -v c2enc >/dev/null && command -v c2dec >/dev/null || { echo "codec2 is not installed" >&2; exit 0; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/lpcspeech" "$work/speech.wav" "$seconds" 4
tail -c +45 "$work/speech.wav" >"$work/speech.raw"

# cpu_seconds COMMAND...: user + system CPU seconds of the command.
cpu_seconds() {
  local TIMEFORMAT='%U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{print $1 + $2}' <<<"$t"
}
# ours VARIANT: "encode_speed decode_speed" from lpcwav's real-time factors.
ours() {
  "$bin/lpcwav" "$1" "$work/speech.wav" "$work/out.wav" |
    sed -nE 's/.*encode ([0-9.e-]+) x real time, decode ([0-9.e-]+) x real time.*/\1 \2/p' |
    awk '{printf "%.1f %.1f\n", 1 / $1, 1 / $2}'
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {r = a / b; if (r >= 1) printf "%.2f +", r; else printf "%.2f %.2f", r, 1 - r}'
}

declare -A enc dec
for mode in 2400 1200; do
  e=$(cpu_seconds c2enc "$mode" "$work/speech.raw" "$work/c2.bit")
  d=$(cpu_seconds c2dec "$mode" "$work/c2.bit" "$work/c2.raw")
  enc[$mode]=$(awk -v s="$seconds" -v t="$e" 'BEGIN {printf "%.1f", s / (t + 0.001)}')
  dec[$mode]=$(awk -v s="$seconds" -v t="$d" 'BEGIN {printf "%.1f", s / (t + 0.001)}')
done
echo "speech codec speed, $seconds s of speech (seconds of speech per CPU second; x: ours / codec2's, gap to 1.0):"
printf '  %-12s %9s %9s\n' coder encode decode
for mode in 2400 1200; do printf '  %-12s %9s %9s\n' "codec2 $mode" "${enc[$mode]}" "${dec[$mode]}"; done
for v in A B; do
  read -r oe od < <(ours "$v")
  printf '  %-12s %9s %9s' "LPC $v" "$oe" "$od"
  for mode in 2400 1200; do
    printf '   vs %s: enc x %s, dec x %s' "$mode" "$(ratio "$oe" "${enc[$mode]}")" "$(ratio "$od" "${dec[$mode]}")"
  done
  echo
done
