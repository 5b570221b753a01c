#!/usr/bin/env bash
# Measures every video codec id and the speech codecs against peers on generated material, and
# prints one table of rate reached, quality and speed with ratios to the peers. Not a test and not
# a CI gate: run it by hand and keep its output with the change it measures.
#
#   bench/codecs.sh [BUILD_DIR] [PICTURES] [SPEECH_SECONDS]
#
# Video: 160x120 and 320x240 at 10 frames/s, 32, 64, 128 and 256 kbit/s, on a moving test pattern
# and on a still pattern with noise (PICTURES each, 150 by default). The peer is the xvidcore
# MPEG-4 encoder through ffmpeg, run at the same four rates, and ffmpeg's own MPEG-4 decoder on its
# streams; its PSNR at each of our codecs' reached rates is interpolated in log rate between its
# measured points, so the gap is at equal rate. PSNR is pooled over every sample of the sequence,
# with luma and chroma beside it.
# Speed is codec time only, on both sides and on one thread: ours is the time inside the encoder's
# and decoder's calls (the tool's figures), the peer's the CPU time ffmpeg's -benchmark_all reports
# for its encode_video and decode_video steps (no file reading, no colour conversion, no process
# start). "enc x" and "dec x" are our pictures per second over the peer's at the same size and
# rate; "to 1.0" is how far each still is from the peer's speed (+ when at or past it).
# Speech: bench/lpc/quality.sh (codec2 at 2400, 1300 and 1200 bit/s and LPC-10), then the speech
# codecs' own time against codec2's on a longer sample (bench/lpc/speed.sh).
# Figures are from the build directory's optimisation level: the project's default build
# (RelWithDebInfo, -O2) unless BUILD_DIR was configured otherwise; the table's first line says which.
#
# The peers (ffmpeg with libxvid, codec2, sox, espeak-ng) are Debian packages, installed here when
# missing (as root); what cannot be had is left out of the table.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pictures="${2:-150}"
speech_seconds="${3:-30}"
bin="$build/bin"
[ -x "$bin/videocodec" ] || { echo "build videocodec first (cmake --build $build --target videocodec)" >&2; exit 1; }

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v c2enc >/dev/null || need+=(codec2)
command -v sox >/dev/null || need+=(sox)
command -v espeak-ng >/dev/null || need+=(espeak-ng)
if [ ${#need[@]} -gt 0 ] && [ "$(id -u)" = 0 ]; then
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"; } >/dev/null 2>&1 ||
    echo "could not install ${need[*]}" >&2
fi
have_peer=0
if command -v ffmpeg >/dev/null; then
  encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null || true)
  [[ "$encoders" == *libxvid* ]] && have_peer=1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

rates=(32000 64000 128000 256000)
ids=(1 2 3 4 5 6 7 8 9)
formats=("160x120 10" "320x240 10")
sequences=(synthetic noisy)

# codec_micros LOG STEP: the CPU microseconds ffmpeg's -benchmark_all gives its STEP (encode_video,
# decode_video) of the first stream, summed over the run.
codec_micros() { awk -v step="$2" '$1 == "bench:" && $(NF-1) == step && $NF == "0.0" {t += $2 + $4} END {print t + 0}' "$1"; }

# peer_point SIZE FPS SEQ RATE: prints "reached_bps pooled_psnr luma chroma encode_fps decode_fps" of
# xvid's encoder and ffmpeg's MPEG-4 decoder, each on one thread.
peer_point() {
  local size="$1" fps="$2" seq="$3" rate="$4" in="$work/$3-$1.rgb"
  ffmpeg -nostdin -hide_banner -nostats -benchmark_all -y -f rawvideo -pix_fmt rgb24 -s "$size" -r "$fps" -i "$in" \
    -threads 1 -c:v libxvid -b:v "$rate" -f m4v "$work/peer.m4v" 2>"$work/enc.log"
  ffmpeg -nostdin -hide_banner -nostats -benchmark_all -threads 1 -y -i "$work/peer.m4v" \
    -f rawvideo -pix_fmt rgb24 "$work/peer.rgb" 2>"$work/dec.log"
  local bytes seconds enc dec
  bytes=$(stat -c %s "$work/peer.m4v")
  seconds=$(echo "$pictures / $fps" | bc -l)
  enc=$(codec_micros "$work/enc.log" encode_video)
  dec=$(codec_micros "$work/dec.log" decode_video)
  read -r _ pooled _ luma chroma < <("$bin/videocodec" compare --size "$size" "$in" "$work/peer.rgb" --tsv)
  echo "$(echo "$bytes * 8 / $seconds" | bc -l) $pooled $luma $chroma" \
    "$(echo "$pictures * 1000000 / ($enc + 1)" | bc -l) $(echo "$pictures * 1000000 / ($dec + 1)" | bc -l)"
}

# ratio OURS PEER: prints "ratio gap" with the gap to 1.0 (+ once reached).
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {r = a / b; if (r >= 1) printf "%.2f +\n", r; else printf "%.2f %.2f\n", r, 1 - r}'
}

build_type=$(sed -nE 's/^CMAKE_BUILD_TYPE:[A-Z]+=(.*)/\1/p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build: $build (${build_type:-unknown} build type); $pictures pictures; speed is codec time on one thread"
printf '%-8s %-9s %-4s %6s %8s %6s %5s %5s %6s %6s %6s %6s %6s %8s %8s %6s %6s %6s %6s\n' \
  size sequence id kbit/s reached ratio coded drop psnr luma chroma peer gap "enc f/s" "dec f/s" "enc x" "to 1.0" "dec x" "to 1.0"
for format in "${formats[@]}"; do
  read -r size fps <<<"$format"
  for seq in "${sequences[@]}"; do
    "$bin/videocodec" pictures "--$seq" "$pictures" --size "$size" --out "$work/$seq-$size.rgb"
    # The peer's curve: rate and PSNR at the four rates, and its speed at each.
    peer_rates=(); peer_psnr=(); declare -A peer_enc=() peer_dec=()
    if [ $have_peer = 1 ]; then
      for rate in "${rates[@]}"; do
        read -r pr pp _ _ pe pd < <(peer_point "$size" "$fps" "$seq" "$rate")
        peer_rates+=("$pr"); peer_psnr+=("$pp"); peer_enc[$rate]="$pe"; peer_dec[$rate]="$pd"
        printf '%-8s %-9s %-4s %6d %8.0f %6.3f %5s %5s %6.2f %6s %6s %6s %6s %8.0f %8.0f %6s %6s %6s %6s\n' \
          "$size" "$seq" peer "$((rate / 1000))" "$pr" "$(echo "$pr / $rate" | bc -l)" - - "$pp" - - - - "$pe" "$pd" - - - -
      done
    fi
    for id in "${ids[@]}"; do
      for rate in "${rates[@]}"; do
        IFS=$'\t' read -r _ _ _ _ _ reached ratio _ coded dropped _ pooled _ luma chroma encfps decfps < <(
          "$bin/videocodec" --codec "$id" --bitrate "$rate" --fps "$fps" --raw "$work/$seq-$size.rgb" --size "$size" --tsv)
        peer=-; gap=-; encx="- -"; decx="- -"
        if [ $have_peer = 1 ]; then
          # Linear in log rate between the peer's two nearest points (held flat beyond its ends).
          peer=$(printf '%s\n' "${peer_rates[@]}" | paste - <(printf '%s\n' "${peer_psnr[@]}") |
            awk -v r="$reached" 'BEGIN{n=0} {x[n]=log($1); y[n]=$2; n++}
              END{lr=log(r); if (lr<=x[0]) {print y[0]; exit} if (lr>=x[n-1]) {print y[n-1]; exit}
                  for(i=1;i<n;i++) if (lr<=x[i]) {print y[i-1]+(y[i]-y[i-1])*(lr-x[i-1])/(x[i]-x[i-1]); exit}}')
          gap=$(printf '%+.2f' "$(echo "$pooled - $peer" | bc -l)")
          encx=$(ratio "$encfps" "${peer_enc[$rate]}")
          decx=$(ratio "$decfps" "${peer_dec[$rate]}")
          peer=$(printf '%.2f' "$peer")
        fi
        read -r ex eg <<<"$encx"
        read -r dx dg <<<"$decx"
        printf '%-8s %-9s %-4s %6d %8.0f %6.3f %5d %5d %6.2f %6.2f %6.2f %6s %6s %8.0f %8.0f %6s %6s %6s %6s\n' \
          "$size" "$seq" "$id" "$((rate / 1000))" "$reached" "$ratio" "$coded" "$dropped" "$pooled" "$luma" "$chroma" \
          "$peer" "$gap" "$encfps" "$decfps" "$ex" "$eg" "$dx" "$dg"
      done
    done
  done
done
echo "ratio: reached / requested rate; psnr: pooled RGB PSNR in dB; peer: xvid's PSNR at the same reached rate;"
echo "gap: ours - peer; enc x, dec x: our codec-time speed over the peer's at the same size and rate (xvid's"
echo "encoder, ffmpeg's MPEG-4 decoder); to 1.0: what is missing to the peer's speed, + when reached."
echo
bash bench/lpc/quality.sh "$build" "$speech_seconds"
echo
bash bench/lpc/speed.sh "$build"
