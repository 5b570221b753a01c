#!/usr/bin/env bash
# Smoke run of the main job (scripts/run.sh) from an existing build: its own root folder, free
# loopback ports, the synthetic camera and microphone, no display. Passes when the programs stay
# up and the raw viewer printed decoded pictures, numbered in order, at a live rate (at least two
# a second: the modem-era defaults give one), and sound blocks, and when the desktop viewer's
# address lookup is pointed at the job's own pages.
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

out="$root/run.out"
env -u DISPLAY TARVO_ROOT="$root" ZPR_BUILD_DIR="$build" ZPR_RUN_SECONDS="$seconds" ZPR_RELAY_PORT="$relay_port" \
  ZPR_WEB_PORT="$web_port" TARVO_CAPTURE_DEVICES=synthetic TARVO_SOUND_OUT=null \
  "$here/../../scripts/run.sh" >"$out" 2>&1 || { cat "$out"; echo "main-job-smoke: the main job failed"; exit 1; }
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
echo "main-job-smoke: $count pictures and $(grep -c '^viewerplay: sound block' "$out") sound blocks"
