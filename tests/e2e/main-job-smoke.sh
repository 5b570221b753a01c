#!/usr/bin/env bash
# Smoke run of the main job (scripts/run.sh) from an existing build: its own root folder, free
# loopback ports, the synthetic camera and microphone, no display. Passes when the programs stay
# up and the raw viewer printed decoded pictures, numbered in order, at a live rate (at least two
# a second: the modem-era defaults give one), and sound blocks, when the desktop viewer's
# address lookup is pointed at the job's own pages, and when the logs at their default level do
# not grow with the pictures and sound.
#
#   main-job-smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build="$1"
seconds="${2:-6}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

# A port nothing listens on, with its neighbour free too (the relay's broker takes it). It is
# drawn below the range the system hands out to other tests' sockets, so none of them can take
# it between this check and the program's listening.
ephemeral_low="$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)"
span=$((ephemeral_low - 2 - 20000))
[[ "$span" -ge 1000 ]] || span=30000
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % span))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
       ! (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

relay_port="$(free_port)"
web_port="$(free_port)"
while [[ "$web_port" == "$relay_port" || "$web_port" == "$((relay_port + 1))" ]]; do web_port="$(free_port)"; done

# The logs of the capture side (the capture control in the browser library) and of the viewer.
logs=(TarvoXCtrl viewerplay)
log_sizes() {
  local name
  for name in "${logs[@]}"; do stat -c %s "$root/logs/$name.log" 2>/dev/null || echo 0; done
}

out="$root/run.out"
env -u DISPLAY TARVO_ROOT="$root" ZPR_BUILD_DIR="$build" ZPR_RUN_SECONDS="$seconds" ZPR_RELAY_PORT="$relay_port" \
  ZPR_WEB_PORT="$web_port" TARVO_CAPTURE_DEVICES=synthetic TARVO_SOUND_OUT=null \
  "$here/../../scripts/run.sh" >"$out" 2>&1 &
job=$!
# The logs' sizes once the viewer has decoded its first pictures: what they gain from then on is
# what the traffic writes, and the viewer's and the capture's ends.
sizes_at_start=""
for _ in $(seq 1 $((10 * (seconds + 90)))); do
  if grep -q '^viewerplay: picture 3,' "$out"; then
    sizes_at_start="$(log_sizes)"
    break
  fi
  kill -0 "$job" 2>/dev/null || break
  sleep 0.1
done
# The job ends by itself once its seconds are up and its programs have ended (at most 35 s after
# it tells them to); one still running well after that is stopped and fails the test.
for _ in $(seq 1 $((10 * (seconds + 60)))); do
  kill -0 "$job" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$job" 2>/dev/null; then
  kill -TERM "$job"
  cat "$out"
  echo "main-job-smoke: the main job had not ended $((seconds + 60)) s after its first pictures"
  exit 1
fi
wait "$job" || { cat "$out"; echo "main-job-smoke: the main job failed"; exit 1; }
cat "$out"

# Picture numbers count up from 1 without a gap, and sound arrived.
numbers="$(sed -n 's/^viewerplay: picture \([0-9]*\),.*/\1/p' "$out")"
count="$(echo "$numbers" | grep -c . || true)"
if [[ "$count" -lt $((2 * seconds)) ]]; then echo "main-job-smoke: only $count pictures decoded in $seconds s"; exit 1; fi
if [[ "$numbers" != "$(seq 1 "$count")" ]]; then echo "main-job-smoke: pictures out of order"; exit 1; fi
if ! grep -q '^viewerplay: sound block 1$' "$out"; then echo "main-job-smoke: no sound decoded"; exit 1; fi
directory="$(TARVO_ROOT="$root" "$build/bin/tarvoreg" get 'HKCU\Software\Tarvo Labs\TarvoLabs Video Site Client' DirectoryHost)"
if [[ "$directory" != *"127.0.0.1:$web_port"* ]]; then
  echo "main-job-smoke: the viewer's directory is \"$directory\", not the job's pages at 127.0.0.1:$web_port"; exit 1
fi
# At the default log level a log does not grow with the traffic: the lines written for every
# picture and every block of sound stay out. From the first pictures to the end the capture side
# and the viewer add at most their ends (a kilobyte or so), where a line a picture would add a
# few hundred bytes a picture, tens of kilobytes in these seconds.
log_growth_limit=4096
read -r -a before <<<"$(echo $sizes_at_start)"
read -r -a after <<<"$(echo $(log_sizes))"
for i in "${!logs[@]}"; do
  grown=$((after[i] - ${before[i]:-0}))
  if [[ -z "$sizes_at_start" || "$grown" -gt "$log_growth_limit" ]]; then
    echo "main-job-smoke: ${logs[i]}.log grew by $grown bytes over $count pictures at the default level"
    tail -n 20 "$root/logs/${logs[i]}.log"
    exit 1
  fi
  echo "main-job-smoke: ${logs[i]}.log grew by $grown bytes over $count pictures"
done
echo "main-job-smoke: $count pictures and $(grep -c '^viewerplay: sound block' "$out") sound blocks"
