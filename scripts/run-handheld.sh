#!/usr/bin/env bash
# The handheld client for people to try: the messaging server fake and two pocketlite clients,
# each a 240x320 handheld with its own root folder (its own registry, settings and message
# files) and already set up to log in, one as "ann" and one as "ben", who have each other and
# the server's built-in "cam" (a webcam) and "site" users as contacts. Each client shows its
# windows on the display (DISPLAY); without one they run headless. Ctrl-C stops everything.
#
#   scripts/run-handheld.sh [--port N] [--media-ports M] [--displays D1,D2] [--site PORT] [--help]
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
#
# Exit codes: 0 stopped by Ctrl-C or SIGTERM, or both clients ended with 0; 1 a program is
# missing, or the relay, its capturer or the messaging server did not start (each named, with
# where its output went); 2 usage; 4 a program ended while the clients ran (named, with its code):
# the server, the relay or the capturer, or a client that ended with a failure (also when the job
# is stopped later). The programs it started end with it (killed when they do not within
# ZPR_STOP_WAIT_SECONDS, default 35); each client runs in a process group of its own, which goes
# with it, so that the viewer a client started is ended and waited for too.
set -euo pipefail

usage() {
  echo "usage: run-handheld.sh [--port N] [--media-ports M] [--displays D1,D2] [--site PORT] [--help]" >&2
  exit 2
}

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/script-usage.sh
source "$here/scripts/script-usage.sh"
answer_help "$0" "$@"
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

# shellcheck source=scripts/job-programs.sh
source "$here/scripts/job-programs.sh"
# Set once a client ended with a failure: the job's code says so however it ends.
failed=0
stop_all() {
  trap - EXIT INT TERM
  # The job's own code stands: nothing that fails while its programs are ended changes it.
  set +e
  # The clients that ended already are among the groups: what they started goes too.
  # shellcheck disable=SC2086
  stop_programs "${pids[@]}" "${!groups[@]}" $step_pid
}
trap 'code=$?; stop_all; exit "$code"' EXIT
# Stopped on purpose, the job did what was asked: it ends with 0, or 4 when a client had failed.
trap 'stop_all; exit $((failed == 0 ? 0 : 4))' INT TERM

# How long the site's relay and the messaging server may take to listen, and the capturer to
# start sending.
ready_wait_seconds=15
# Waits until FILE holds a line starting with TEXT (the program says it is ready); when the last
# program started ends first, or the wait runs out, the job ends with 1, naming it and FILE and
# passing on the program's last lines (its own cause).
wait_for_line() {
  local file="$1" text="$2" pid="${pids[-1]}" deadline=$((SECONDS + ready_wait_seconds)) code why
  until grep -q "^$text" "$file" 2>/dev/null; do
    why=
    if ! kill -0 "$pid" 2>/dev/null; then
      code=0
      wait "$pid" || code=$?
      why="ended with code $code before it was ready"
    elif ((SECONDS >= deadline)); then
      why="was not ready within $ready_wait_seconds seconds"
    fi
    if [[ -n "$why" ]]; then
      tail -n 5 "$file" >&2 2>/dev/null
      echo "run-handheld: $(program_name "$pid") $why; see $file" >&2
      exit 1
    fi
    sleep 0.1
  done
}

site_option=()
if [ -n "$site" ]; then
  start_program "the relay on port $site" "$bin/zprrelay" "$site" > "$root/server/zprrelay.out" 2>&1
  wait_for_line "$root/server/zprrelay.out" "zprrelay: media sessions"
  # The channel's admin password goes in the environment: the process list shows arguments.
  VIEWERCAPTURE_PASSWORD=adm start_program "the relay's capturer" \
    "$bin/viewercapture" "127.0.0.1:$site" Ethernet - --fps 10 --seconds 86400 > "$root/server/capture.out" 2>&1
  site_option=(--site "127.0.0.1:$site")
  wait_for_line "$root/server/capture.out" "start "
  echo "run-handheld: relay on 127.0.0.1:$site broadcasting \"Ethernet\" for \"site\""
fi

# The clients start once their server listens: without it they would run for nothing.
TARVO_ROOT="$root/server" start_program "the messaging server on port $port" \
  "$bin/fakemsgserver" --port "$port" --users "$root/server/users.txt" "${site_option[@]}" \
  > "$root/server/fakemsgserver.out" 2>&1
wait_for_line "$root/server/fakemsgserver.out" "fakemsgserver: messaging server at "
cat "$root/server/fakemsgserver.out"

IFS=',' read -r -a screens <<< "${displays}"
index=0
for who in ann ben; do
  device="$root/$who"
  mkdir -p "$device"
  key='HKCU\Software\Tarvo Labs\TarvoCam\Settings'
  TARVO_ROOT="$device" step "$bin/tarvoreg" set "$key" Server 127.0.0.1
  TARVO_ROOT="$device" step "$bin/tarvoreg" set --dword "$key" Port "$port"
  TARVO_ROOT="$device" step "$bin/tarvoreg" set "$key" Email "$who@example.com"
  # The password goes through a file of the user's alone: on tarvoreg's command line the process
  # list would show it to every user of the machine.
  (umask 077 && printf '%s\n' "$who-pass" > "$device/password.txt")
  TARVO_ROOT="$device" step "$bin/tarvoreg" set "$key" Password --value-file "$device/password.txt"
  rm -f "$device/password.txt"
  TARVO_ROOT="$device" step "$bin/tarvoreg" set --dword "$key" VideoPort $((media_ports + index * 2))
  TARVO_ROOT="$device" step "$bin/tarvoreg" set --dword "$key" SoundPort $((media_ports + 1 + index * 2))
  speech="$bin/speech-$((index + 1)).wav"
  if [ ! -f "$speech" ]; then
    speech="$device/speech.wav"
    step "$bin/lpcspeech" "$speech" 30 $((index + 1)) || speech=""
  fi
  microphone="${TARVO_SOUND_IN:-${speech:+wavfile:$speech}}"
  screen="${screens[$index]:-${DISPLAY:-}}"
  if [ -n "$screen" ]; then
    DISPLAY="$screen" TARVO_ROOT="$device" TARVO_SOUND_IN="${microphone:-null}" \
      TARVO_SOUND_OUT="${TARVO_SOUND_OUT:-null}" start_program_group "$who's client" "$bin/pocketlite"
  else
    # Without a display the client runs headless, asked for by name: it logs in with its saved
    # account and its boxes are answered at once.
    TARVO_UI_BACKEND=headless TARVO_ROOT="$device" TARVO_SOUND_IN="${microphone:-null}" \
      TARVO_SOUND_OUT="${TARVO_SOUND_OUT:-null}" start_program_group "$who's client" "$bin/pocketlite"
  fi
  echo "run-handheld: $who's client (root $device) on ${screen:-no display}, microphone ${microphone:-null}"
  index=$((index + 1))
done

# The job runs while a client does. A client that ends is said and the other goes on; the server,
# the relay or the capturer ending leaves the clients nothing to do, and ends the job.
clients=2
while ((clients > 0)); do
  code=0
  ended=
  # A program that ended before this wait (a client killed while the other was set up) is no
  # longer the shell's job for `wait -n`: its code is taken by its pid.
  for pid in "${pids[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      ended=$pid
      wait "$pid" || code=$?
      break
    fi
  done
  [[ -n "$ended" ]] || wait -n -p ended "${pids[@]}" || code=$?
  [[ -n "$ended" ]] || break
  name="$(program_name "$ended")"
  if [[ "$name" != *"'s client" ]]; then
    echo "run-handheld: $name ended with code $code while the clients ran" >&2
    exit 4
  fi
  if ((code == 0)); then
    echo "run-handheld: $name ended with code $code"
  else
    echo "run-handheld: $name ended with code $code; the job will end with 4" >&2
    failed=1
  fi
  clients=$((clients - 1))
  # The shell's wait takes only pids that are still its children to wait for.
  for i in "${!pids[@]}"; do [[ "${pids[$i]}" != "$ended" ]] || unset "pids[$i]"; done
  pids=("${pids[@]}")
done
((failed == 0)) || exit 4
