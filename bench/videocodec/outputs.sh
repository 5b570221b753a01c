#!/bin/sh
# Memory (peak resident set) and time of the video tool's two modes that write pictures:
# `decode --out` of a coded stream and `pictures --out`, at 640x480 for PICTURES pictures
# (default 400: 369 MB of output). Given a second tool (an older build), both are measured on the
# same stream, and their outputs are compared byte for byte.
#
#   bench/videocodec/outputs.sh BUILD/bin/videocodec [OLDER/videocodec] [PICTURES] [RUNS]
#
# Prints one line per tool and mode: the median time of RUNS runs (default 3) in seconds and the
# largest peak resident set in MB. The output is written into a temporary folder and removed.
set -eu
tool=$1
older=${2:-}
pictures=${3:-400}
runs=${4:-3}
[ -x /usr/bin/time ] || { echo "outputs.sh: needs /usr/bin/time (GNU time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$tool" encode --codec 1 --bitrate 400000 --synthetic "$pictures" --size 640x480 --out "$work/stream.zvid" >/dev/null

measure() {  # NAME TOOL MODE
  times=""
  peak=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    if [ "$3" = decode ]; then
      /usr/bin/time -f "%e %M" -o "$work/time" "$2" decode "$work/stream.zvid" --out "$work/$1-$3.rgb" >/dev/null
    else
      /usr/bin/time -f "%e %M" -o "$work/time" "$2" pictures --synthetic "$pictures" --size 640x480 \
        --out "$work/$1-$3.rgb"
    fi
    read -r seconds kb <"$work/time"
    times="$times $seconds"
    [ "$kb" -gt "$peak" ] && peak=$kb
    i=$((i + 1))
  done
  median=$(printf '%s\n' $times | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-6s %-8s %6.2f s %7.1f MB\n' "$1" "$3" "$median" "$(echo "$peak / 1024" | bc -l)"
}

for mode in decode pictures; do
  measure new "$tool" "$mode"
  if [ -n "$older" ]; then
    measure older "$older" "$mode"
    cmp -s "$work/new-$mode.rgb" "$work/older-$mode.rgb" && echo "       $mode: the same bytes" ||
      echo "       $mode: the outputs differ"
  fi
  rm -f "$work"/*-"$mode".rgb
done
