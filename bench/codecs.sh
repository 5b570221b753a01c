#!/usr/bin/env bash
# Measures every video codec id and the speech codecs against peers on generated material, and
# prints one table of rate reached, quality and speed with ratios to the peers. Not a test and not
# a CI gate: run it by hand and keep its output with the change it measures.
#
#   bench/codecs.sh [BUILD_DIR] [PICTURES] [SPEECH_SECONDS]
#
# Video: 160x120 at 10 frames/s and 320x240 at 5 frames/s, 32, 64, 128 and 256 kbit/s, on a moving
# test pattern and on a still pattern with noise (PICTURES each, 150 by default). The peer is the
# xvidcore MPEG-4 encoder through ffmpeg, run at the same four rates; its PSNR at each of our
# codecs' reached rates is interpolated in log rate between its measured points, so the gap is at
# equal rate. PSNR is pooled over every sample of the sequence, with luma and chroma beside it.
# Speech: bench/lpc/quality.sh (codec2 at 2400, 1300 and 1200 bit/s and LPC-10).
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
formats=("160x120 10" "320x240 5")
sequences=(synthetic noisy)

# peer_point SIZE FPS SEQ RATE: prints "reached_bps pooled_psnr luma chroma encode_fps" of xvid.
peer_point() {
  local size="$1" fps="$2" seq="$3" rate="$4" in="$work/$3-$1.rgb"
  # ffmpeg's own account of its time, without the process start.
  local utime
  utime=$(ffmpeg -nostdin -hide_banner -nostats -benchmark -y -f rawvideo -pix_fmt rgb24 -s "$size" -r "$fps" -i "$in" \
    -c:v libxvid -b:v "$rate" -f m4v "$work/peer.m4v" 2>&1 | sed -nE 's/.*utime=([0-9.]+)s.*/\1/p')
  ffmpeg -nostdin -loglevel error -y -i "$work/peer.m4v" -f rawvideo -pix_fmt rgb24 "$work/peer.rgb"
  local bytes seconds
  bytes=$(stat -c %s "$work/peer.m4v")
  seconds=$(echo "$pictures / $fps" | bc -l)
  read -r _ pooled _ luma chroma < <("$bin/videocodec" compare --size "$size" "$in" "$work/peer.rgb" --tsv)
  echo "$(echo "$bytes * 8 / $seconds" | bc -l) $pooled $luma $chroma $(echo "$pictures / ($utime + 0.0001)" | bc -l)"
}

printf '%-8s %-9s %-3s %7s %8s %6s %5s %5s %6s %6s %6s %6s %6s %9s %7s\n' \
  size sequence id kbit/s reached ratio coded drop psnr luma chroma peer gap "enc f/s" "speed"
for format in "${formats[@]}"; do
  read -r size fps <<<"$format"
  for seq in "${sequences[@]}"; do
    "$bin/videocodec" pictures "--$seq" "$pictures" --size "$size" --out "$work/$seq-$size.rgb"
    # The peer's curve: rate, PSNR and speed at the four rates.
    peer_rates=(); peer_psnr=(); peer_speed=0
    if [ $have_peer = 1 ]; then
      for rate in "${rates[@]}"; do
        read -r pr pp _ _ ps < <(peer_point "$size" "$fps" "$seq" "$rate")
        peer_rates+=("$pr"); peer_psnr+=("$pp"); peer_speed="$ps"
        printf '%-8s %-9s %-3s %7d %8.0f %6.3f %5s %5s %6.2f %6s %6s %6s %6s %9.0f %7s\n' \
          "$size" "$seq" peer "$((rate / 1000))" "$pr" "$(echo "$pr / $rate" | bc -l)" - - "$pp" - - - - "$ps" -
      done
    fi
    for id in "${ids[@]}"; do
      for rate in "${rates[@]}"; do
        IFS=$'\t' read -r _ _ _ _ _ reached ratio _ coded dropped _ pooled _ luma chroma encfps _ < <(
          "$bin/videocodec" --codec "$id" --bitrate "$rate" --fps "$fps" --raw "$work/$seq-$size.rgb" --size "$size" --tsv)
        peer=-; gap=-; speed=-
        if [ $have_peer = 1 ]; then
          # Linear in log rate between the peer's two nearest points (held flat beyond its ends).
          peer=$(printf '%s\n' "${peer_rates[@]}" | paste - <(printf '%s\n' "${peer_psnr[@]}") |
            awk -v r="$reached" 'BEGIN{n=0} {x[n]=log($1); y[n]=$2; n++}
              END{lr=log(r); if (lr<=x[0]) {print y[0]; exit} if (lr>=x[n-1]) {print y[n-1]; exit}
                  for(i=1;i<n;i++) if (lr<=x[i]) {print y[i-1]+(y[i]-y[i-1])*(lr-x[i-1])/(x[i]-x[i-1]); exit}}')
          gap=$(printf '%+.2f' "$(echo "$pooled - $peer" | bc -l)")
          speed=$(printf '%.2f' "$(echo "$encfps / $peer_speed" | bc -l)")
          peer=$(printf '%.2f' "$peer")
        fi
        printf '%-8s %-9s %-3s %7d %8.0f %6.3f %5d %5d %6.2f %6.2f %6.2f %6s %6s %9.0f %7s\n' \
          "$size" "$seq" "$id" "$((rate / 1000))" "$reached" "$ratio" "$coded" "$dropped" "$pooled" "$luma" "$chroma" \
          "$peer" "$gap" "$encfps" "$speed"
      done
    done
  done
done
echo "ratio: reached / requested rate; psnr: pooled RGB PSNR in dB; peer: xvid's PSNR at the same reached rate;"
echo "gap: ours - peer; speed: our encoding speed over xvid's through ffmpeg (its user time, which includes reading"
echo "the raw pictures and converting them to YUV)."
echo
bash bench/lpc/quality.sh "$build" "$speech_seconds"
