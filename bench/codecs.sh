#!/usr/bin/env bash
# Measures every video codec id and the speech codecs against peers on generated material, and
# prints one table of rate reached, quality and speed with ratios to the peers. Not a test and not
# a CI gate: run it by hand and keep its output with the change it measures.
#
#   bench/codecs.sh [BUILD_DIR] [PICTURES] [SPEECH_SECONDS] [RUNS]
#
# Video: 160x120, 320x240 and 640x480 at 10 frames/s, 32, 64, 128 and 256 kbit/s, on a moving test
# pattern and on a still pattern with noise (PICTURES each, 150 by default). Two peers run on the
# same pictures:
# - xvid: the xvidcore MPEG-4 encoder through ffmpeg at the same four rates, and ffmpeg's own
#   MPEG-4 decoder on its streams. Its PSNR at each of our codecs' reached rates is interpolated in
#   log rate between its measured points, so the quality gap is at equal rate; its speed is taken
#   at the same requested rate, which it keeps.
# - snow: ffmpeg's wavelet encoder and decoder, of the same kind as ours (wavelet transform with
#   overlapped-block motion compensation). Its one-pass rate control does not keep a requested
#   rate on these patterns, so it runs at a ladder of fixed quantisers, and its speed at each of
#   our reached rates is interpolated in log rate between the two nearest rungs (held flat beyond
#   the ladder's ends): the same rate on the same pictures.
# PSNR is pooled over every sample of the sequence, with luma and chroma beside it.
# Speed is codec time only, on both sides and on one thread: ours is the time inside the encoder's
# and decoder's calls (the tool's figures), the peers' the CPU time ffmpeg's -benchmark_all reports
# for their encode_video and decode_video steps (no file reading, no colour conversion, no process
# start); with RUNS above 1 each speed is the median of that many runs. The peers code every
# picture; our dropping ids code half the pictures or fewer, so each ratio is given per input
# picture (the whole stream's time over the pictures given) and per coded picture (over the frames
# that carry data). A ratio is our speed over the peer's; + marks one at or past 1.0.
# Speech: bench/lpc/quality.sh (codec2 at 2400, 1300 and 1200 bit/s and LPC-10), then the speech
# codecs' own time against codec2's on a longer sample (bench/lpc/speed.sh).
# Figures are from the build directory's optimisation level: the project's default build
# (RelWithDebInfo, -O2) unless BUILD_DIR was configured otherwise; the table's first line says which.
#
# The peers (ffmpeg with libxvid and snow, codec2, sox, espeak-ng) are Debian packages, installed
# here when missing (as root); what cannot be had is left out of the table.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pictures="${2:-150}"
speech_seconds="${3:-30}"
runs="${4:-1}"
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
have_xvid=0 have_snow=0
if command -v ffmpeg >/dev/null; then
  encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null || true)
  [[ "$encoders" == *libxvid* ]] && have_xvid=1
  [[ "$encoders" == *" snow "* ]] && have_snow=1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rates=(32000 64000 128000 256000)
ids=(1 2 3 4 5 6 7 8 9)
formats=("160x120 10" "320x240 10" "640x480 10")
sequences=(synthetic noisy)
# snow's quantiser ladder: from about 3 Mbit/s down to a few kbit/s at 320x240.
snow_quantisers=(1 2 3 4 6 9 14 20 31)

# codec_micros LOG STEP: the CPU microseconds ffmpeg's -benchmark_all gives its STEP (encode_video,
# decode_video) of the first stream, summed over the run.
codec_micros() { awk -v step="$2" '$1 == "bench:" && $(NF-1) == step && $NF == "0.0" {t += $2 + $4} END {print t + 0}' "$1"; }

# median: the median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

# peer_speeds FORMAT ENCODE_ARGS...: encodes the sequence $in ($size at $fps) with ffmpeg's
# ENCODE_ARGS into a FORMAT file and decodes it, RUNS times; prints "reached_bps encode_fps
# decode_fps" (the speeds the medians) and leaves the decoded pictures in $work/peer.rgb.
peer_speeds() {
  local format="$1" encs=() decs=() enc dec bytes
  shift
  for ((r = 0; r < runs; r++)); do
    ffmpeg -nostdin -hide_banner -nostats -benchmark_all -y -f rawvideo -pix_fmt rgb24 -s "$size" -r "$fps" \
      -i "$in" -threads 1 "$@" -f "$format" "$work/peer.$format" 2>"$work/enc.log"
    ffmpeg -nostdin -hide_banner -nostats -benchmark_all -threads 1 -y -i "$work/peer.$format" \
      -f rawvideo -pix_fmt rgb24 "$work/peer.rgb" 2>"$work/dec.log"
    enc=$(codec_micros "$work/enc.log" encode_video)
    dec=$(codec_micros "$work/dec.log" decode_video)
    encs+=("$(echo "$pictures * 1000000 / ($enc + 1)" | bc -l)")
    decs+=("$(echo "$pictures * 1000000 / ($dec + 1)" | bc -l)")
  done
  bytes=$(stat -c %s "$work/peer.$format")
  echo "$(echo "$bytes * 8 * $fps / $pictures" | bc -l) $(printf '%s\n' "${encs[@]}" | median)" \
    "$(printf '%s\n' "${decs[@]}" | median)"
}

# interpolate RATE: over "rate value" lines on standard input (rising rates), the value at RATE,
# linear in log rate between the two nearest lines and held flat beyond the ends.
interpolate() {
  awk -v r="$1" 'BEGIN{n=0} {x[n]=log($1); y[n]=$2; n++}
    END{lr=log(r); if (lr<=x[0]) {print y[0]; exit} if (lr>=x[n-1]) {print y[n-1]; exit}
        for(i=1;i<n;i++) if (lr<=x[i]) {print y[i-1]+(y[i]-y[i-1])*(lr-x[i-1])/(x[i]-x[i-1]); exit}}'
}

# ratio OURS PEER: our speed over the peer's, with + when at or past 1.0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {r = a / b; printf "%.2f%s\n", r, (r >= 1 ? "+" : "")}'; }

rows="$work/rows"
: >"$rows"
build_type=$(sed -nE 's/^CMAKE_BUILD_TYPE:[A-Z]+=(.*)/\1/p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build: $build (${build_type:-unknown} build type); $pictures pictures; speed is codec time on one thread" \
  "(median of $runs)"
header() {
  printf '%-8s %-9s %-4s %6s %8s %6s %5s %5s %6s %6s %6s %6s %6s %8s %8s | %-23s | %-23s\n' \
    size sequence id kbit/s reached ratio coded drop psnr luma chroma peer gap "enc f/s" "dec f/s" \
    "xvid: per input, coded" "snow: per input, coded"
  printf '%-8s %-9s %-4s %6s %8s %6s %5s %5s %6s %6s %6s %6s %6s %8s %8s | %5s %5s %5s %5s | %5s %5s %5s %5s\n' \
    "" "" "" "" "" "" "" "" "" "" "" "" "" "" "" enc dec enc dec enc dec enc dec
}
header
for format in "${formats[@]}"; do
  read -r size fps <<<"$format"
  for seq in "${sequences[@]}"; do
    in="$work/$seq-$size.rgb"
    "$bin/videocodec" pictures "--$seq" "$pictures" --size "$size" --out "$in"
    # xvid's curve: rate and PSNR at the four rates, and its speed at each.
    xvid_curve=(); declare -A xvid_enc=() xvid_dec=()
    if [ $have_xvid = 1 ]; then
      for rate in "${rates[@]}"; do
        read -r pr pe pd < <(peer_speeds m4v -c:v libxvid -b:v "$rate")
        read -r _ pp _ _ _ < <("$bin/videocodec" compare --size "$size" "$in" "$work/peer.rgb" --tsv)
        xvid_curve+=("$pr $pp"); xvid_enc[$rate]="$pe"; xvid_dec[$rate]="$pd"
        printf '%-8s %-9s %-4s %6d %8.0f %6.3f %5s %5s %6.2f %6s %6s %6s %6s %8.0f %8.0f |\n' \
          "$size" "$seq" xvid "$((rate / 1000))" "$pr" "$(echo "$pr / $rate" | bc -l)" - - "$pp" - - - - "$pe" "$pd"
      done
    fi
    # snow's ladder: rate and speeds at each quantiser, by rising rate.
    snow_curve=()
    if [ $have_snow = 1 ]; then
      for q in "${snow_quantisers[@]}"; do
        read -r sr se sd < <(peer_speeds nut -c:v snow -q:v "$q")
        read -r _ sp _ _ _ < <("$bin/videocodec" compare --size "$size" "$in" "$work/peer.rgb" --tsv)
        snow_curve+=("$sr $se $sd")
        printf '%-8s %-9s %-4s %6s %8.0f %6s %5s %5s %6.2f %6s %6s %6s %6s %8.0f %8.0f |\n' \
          "$size" "$seq" snow "q$q" "$sr" - - - "$sp" - - - - "$se" "$sd"
      done
      mapfile -t snow_curve < <(printf '%s\n' "${snow_curve[@]}" | sort -g)
    fi
    for id in "${ids[@]}"; do
      for rate in "${rates[@]}"; do
        encs=() decs=()
        for ((r = 0; r < runs; r++)); do
          IFS=$'\t' read -r _ _ _ _ _ reached ratio count coded dropped _ pooled _ luma chroma encfps decfps < <(
            "$bin/videocodec" --codec "$id" --bitrate "$rate" --fps "$fps" --raw "$in" --size "$size" --tsv)
          encs+=("$encfps"); decs+=("$decfps")
        done
        encfps=$(printf '%s\n' "${encs[@]}" | median)
        decfps=$(printf '%s\n' "${decs[@]}" | median)
        # Per input picture: the stream's time over every picture given; per coded: over the frames.
        enc_coded=$(echo "$encfps * $coded / $count" | bc -l)
        dec_input=$(echo "$decfps * $count / ($coded + ($coded == 0))" | bc -l)
        peer=-; gap=-; vx="- - - -"; vs="- - - -"
        if [ $have_xvid = 1 ]; then
          peer=$(printf '%s\n' "${xvid_curve[@]}" | interpolate "$reached")
          gap=$(printf '%+.2f' "$(echo "$pooled - $peer" | bc -l)")
          peer=$(printf '%.2f' "$peer")
          xe="${xvid_enc[$rate]}" xd="${xvid_dec[$rate]}"
          vx="$(ratio "$encfps" "$xe") $(ratio "$dec_input" "$xd") $(ratio "$enc_coded" "$xe") $(ratio "$decfps" "$xd")"
        fi
        if [ $have_snow = 1 ]; then
          se=$(printf '%s\n' "${snow_curve[@]}" | awk '{print $1, $2}' | interpolate "$reached")
          sd=$(printf '%s\n' "${snow_curve[@]}" | awk '{print $1, $3}' | interpolate "$reached")
          vs="$(ratio "$encfps" "$se") $(ratio "$dec_input" "$sd") $(ratio "$enc_coded" "$se") $(ratio "$decfps" "$sd")"
        fi
        read -r x1 x2 x3 x4 <<<"$vx"
        read -r s1 s2 s3 s4 <<<"$vs"
        printf '%-8s %-9s %-4s %6d %8.0f %6.3f %5d %5d %6.2f %6.2f %6.2f %6s %6s %8.0f %8.0f | %5s %5s %5s %5s | %5s %5s %5s %5s\n' \
          "$size" "$seq" "$id" "$((rate / 1000))" "$reached" "$ratio" "$coded" "$dropped" "$pooled" "$luma" "$chroma" \
          "$peer" "$gap" "$encfps" "$decfps" "$x1" "$x2" "$x3" "$x4" "$s1" "$s2" "$s3" "$s4"
        echo "$size $id $x1 $x2 $x3 $x4 $s1 $s2 $s3 $s4" >>"$rows"
      done
    done
  done
done
echo "ratio: reached / requested rate; coded, drop: pictures coded and dropped; psnr: pooled RGB PSNR in dB;"
echo "peer: xvid's PSNR at the same reached rate; gap: ours - xvid; enc f/s: pictures given per second of"
echo "encoder time; dec f/s: frames decoded per second of decoder time (snow rows: its quantiser and speeds)."
echo "xvid, snow: our speed over the peer's (xvid's encoder and ffmpeg's MPEG-4 decoder at the same requested"
echo "rate; snow's encoder and decoder at the same reached rate), per input picture and per coded picture;"
echo "+ when at or past 1.0."
echo
# The summary: per size and id, the geometric mean of each ratio over both patterns and the four rates.
echo "summary: geometric means over both patterns and the four rates"
printf '%-8s %-4s | %-23s | %-23s\n' size id "xvid: per input, coded" "snow: per input, coded"
printf '%-8s %-4s | %5s %5s %5s %5s | %5s %5s %5s %5s\n' "" "" enc dec enc dec enc dec enc dec
awk '{key = $1 " " $2; if (!(key in n)) order[++count] = key; n[key]++
      for (i = 3; i <= 10; i++) if ($i != "-") {v = $i; sub(/\+$/, "", v); s[key, i] += log(v); m[key, i]++}}
     END {for (k = 1; k <= count; k++) {key = order[k]; split(key, f, " "); printf "%-8s %-4s |", f[1], f[2]
       for (i = 3; i <= 10; i++) {if (m[key, i]) {g = exp(s[key, i] / m[key, i]); printf " %4.2f%s", g, (g >= 1 ? "+" : " ")}
         else printf " %5s", "-"; if (i == 6) printf " |"}
       printf "\n"}}' "$rows"
echo
bash bench/lpc/quality.sh "$build" "$speech_seconds"
echo
bash bench/lpc/speed.sh "$build"
