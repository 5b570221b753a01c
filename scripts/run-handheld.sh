#!/usr/bin/env bash
# The handheld client for people to try: the messaging server fake and two pocketlite clients,
# each a 240x320 handheld with its own root folder (its own registry, settings and message
# files) and already set up to log in, one as "ann" and one as "ben", who have each other and
# the server's built-in "cam" (a webcam) and "site" users as contacts. Each client shows its
# windows on the display (DISPLAY); without one they run headless. Ctrl-C stops everything.
#
#   scripts/run-handheld.sh [--port N] [--media-ports M] [--displays D1,D2] [--site PORT]
#
# --port is the messaging server's port (default 19720); --media-ports M gives the clients' call
# and webcam ports: ann's video on M and sound on M+1, ben's on M+2 and M+3 (default 2000).
# --displays gives each client a display of its own (for example two Xvfb screens of 240x320,
# ":7,:8"); by default both use DISPLAY. --site also starts a relay on PORT (and PORT+1) with a
# capturer broadcasting the channel "Ethernet", and sends whoever opens "site" there, where the
# handheld viewer plays it. The root folders lie below $HANDHELD_ROOT (default a new temporary
# folder, printed at start).
#
# Each user speaks into a microphone of synthetic speech (build/bin/speech-1.wav and -2.wav,
# made at build time, or made here with lpcspeech when missing); TARVO_SOUND_IN given outside
# overrides it for both. Sound goes to TARVO_SOUND_OUT (default null: played to nobody).
# ZPR_BUILD_DIR names the build folder to run from (default build/ beside scripts/).
set -euo pipefail

usage() {
  echo "usage: run-handheld.sh [--port N] [--media-ports M] [--displays D1,D2] [--site PORT]" >&2
  exit 2
}

here=$(cd "$(dirname "$0")/.." && pwd)
bin="${ZPR_BUILD_DIR:-$here/build}/bin"
port=19720
media_ports=2000
displays=""
site=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="${2:-}"; shift 2 || shift ;;
    --media-ports) media_ports="${2:-}"; shift 2 || shift ;;
    --displays) displays="${2:-}"; shift 2 || shift ;;
    --site) site="${2:-}"; shift 2 || shift ;;
    *) usage ;;
  esac
done
# Ports are numbers; the four media ports from M on all lie below 65536.
for number in "$port" "$media_ports" ${site:+"$site"}; do
  [[ "$number" =~ ^[0-9]{1,5}$ ]] && ((number >= 1 && number <= 65535)) || usage
done
((media_ports <= 65532)) || usage
needed="fakemsgserver pocketlite tarvoreg"
[ -z "$site" ] || needed="$needed zprrelay viewercapture norvane"
for program in $needed; do
  [ -x "$bin/$program" ] || { echo "run-handheld: $bin/$program is missing; build first" >&2; exit 1; }
done

root=${HANDHELD_ROOT:-$(mktemp -d)}
echo "run-handheld: root folders below $root"
mkdir -p "$root/server"
cat > "$root/server/users.txt" <<USERS
id="101" email="ann@example.com" password="ann-pass" nick="Ann" first="Ann" last="Archer" country="GB" category="1" gender="F" birthday="1/2/1980" contacts="102 900001 900002"
id="102" email="ben@example.com" password="ben-pass" nick="Ben" first="Ben" last="Baker" country="NO" category="3" gender="M" birthday="3/4/1975" contacts="101 900001 900002"
USERS

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

# How long the site's relay may take to listen, and its capturer to start sending.
ready_wait_seconds=15
# True once FILE holds a line starting with TEXT (the program says it is ready); false when the
# program PID ended first or the wait ran out.
wait_for_line() {
  local pid="$1" file="$2" text="$3" deadline=$((SECONDS + ready_wait_seconds))
  until grep -q "^$text" "$file" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

site_option=()
if [ -n "$site" ]; then
  "$bin/zprrelay" "$site" > "$root/server/zprrelay.out" 2>&1 &
  pids+=($!)
  if ! wait_for_line "${pids[-1]}" "$root/server/zprrelay.out" "zprrelay: media sessions"; then
    echo "run-handheld: the relay did not listen on port $site; see $root/server/zprrelay.out" >&2
    exit 1
  fi
  "$bin/viewercapture" "127.0.0.1:$site" Ethernet adm --fps 10 --seconds 86400 > "$root/server/capture.out" 2>&1 &
  pids+=($!)
  site_option=(--site "127.0.0.1:$site")
  if ! wait_for_line "${pids[-1]}" "$root/server/capture.out" "start "; then
    echo "run-handheld: the relay's capturer did not start; see $root/server/capture.out" >&2
    exit 1
  fi
  echo "run-handheld: relay on 127.0.0.1:$site broadcasting \"Ethernet\" for \"site\""
fi

TARVO_ROOT="$root/server" "$bin/fakemsgserver" --port "$port" --users "$root/server/users.txt" "${site_option[@]}" &
pids+=($!)

IFS=',' read -r -a screens <<< "${displays}"
index=0
for who in ann ben; do
  device="$root/$who"
  mkdir -p "$device"
  key='HKCU\Software\Tarvo Labs\TarvoCam\Settings'
  TARVO_ROOT="$device" "$bin/tarvoreg" set "$key" Server 127.0.0.1
  TARVO_ROOT="$device" "$bin/tarvoreg" set --dword "$key" Port "$port"
  TARVO_ROOT="$device" "$bin/tarvoreg" set "$key" Email "$who@example.com"
  TARVO_ROOT="$device" "$bin/tarvoreg" set "$key" Password "$who-pass"
  TARVO_ROOT="$device" "$bin/tarvoreg" set --dword "$key" VideoPort $((media_ports + index * 2))
  TARVO_ROOT="$device" "$bin/tarvoreg" set --dword "$key" SoundPort $((media_ports + 1 + index * 2))
  speech="$bin/speech-$((index + 1)).wav"
  if [ ! -f "$speech" ]; then
    speech="$device/speech.wav"
    "$bin/lpcspeech" "$speech" 30 $((index + 1)) || speech=""
  fi
  microphone="${TARVO_SOUND_IN:-${speech:+wavfile:$speech}}"
  screen="${screens[$index]:-${DISPLAY:-}}"
  if [ -n "$screen" ]; then
    DISPLAY="$screen" TARVO_ROOT="$device" TARVO_SOUND_IN="${microphone:-null}" \
      TARVO_SOUND_OUT="${TARVO_SOUND_OUT:-null}" "$bin/pocketlite" &
  else
    # Without a display the client runs headless, asked for by name: it logs in with its saved
    # account and its boxes are answered at once.
    TARVO_UI_BACKEND=headless TARVO_ROOT="$device" TARVO_SOUND_IN="${microphone:-null}" \
      TARVO_SOUND_OUT="${TARVO_SOUND_OUT:-null}" "$bin/pocketlite" &
  fi
  pids+=($!)
  echo "run-handheld: $who's client (root $device) on ${screen:-no display}, microphone ${microphone:-null}"
  index=$((index + 1))
done
wait "${pids[@]}"
