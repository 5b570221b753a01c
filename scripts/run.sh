#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, registers the browser library
# (libtarvoxie.so, which holds the capture control), then starts the system: the local public web
# pages (fakeweb) and the capture-server program (zprlite) with its own relay, broadcasting the
# camera and microphone (the synthetic ones where none exists), in a window when a display is
# there, else headless, logged in and broadcasting, watched for a few seconds by a raw viewer
# (viewerplay) that prints the pictures and sound it decoded. They run until interrupted
# (Ctrl-C), or for ZPR_RUN_SECONDS seconds when that is set.
#
#   scripts/run.sh [--help]     (its settings come from the environment)
#
#   ZPR_RELAY_PORT  media port of zprlite's relay (default 8554; the object broker takes the next)
#   ZPR_USER, ZPR_PASSWORD  the login of the headless run (default demo@example, demo); zprlite
#                   takes the password from ZPR_PASSWORD, so that it never shows in the process list
#   ZPR_WEB_PORT    port of the local web pages (default 8580)
#   ZPR_RUN_SECONDS stop after this many seconds (for smoke tests); unset: run until interrupted
#   ZPR_CHANNEL_WAIT_SECONDS  how long the headless channel may take to come on the air (default 30)
#   ZPR_PROFILE=modem  broadcast the program's modem-era defaults (3 pictures a second at 9,600
#                   bit/s, no sound) instead of 10 a second in colour at 64 kbit/s, with sound
#                   on top (about 70 kbit/s in all, as the viewer's summary line measures)
#   ZPR_BUILD_DIR   an existing build folder to run from; nothing is installed or built then
#   TARVO_CAPTURE_DEVICES=synthetic  broadcast the synthetic camera and microphone even where real
#                   ones exist
#   ZPR_STOP_WAIT_SECONDS  how long the programs may take to end when the job ends (default 35);
#                   one still running then (stopped, or stuck) is killed
#
# Exit codes: 0 when the system ran until interrupted or for ZPR_RUN_SECONDS, or zprlite was
# closed (its Exit or a stop signal); the failing command's own code when installing, building,
# registering or writing the settings failed; 2 an argument, or a setting's value out of its range
# (named, before anything starts); 128 + the signal (130 for SIGINT, 143 for SIGTERM)
# when interrupted while installing, building, registering or writing the settings; 3 when the
# system did not start (a program ended at its start, or the channel did not come on the air in
# time); 4 when a program ended or was stopped, or the viewer lost the channel, while the system
# ran. Each failure says why on standard error. However it ends, the programs it started end with
# it (killed when they do not within ZPR_STOP_WAIT_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/script-usage.sh
source scripts/script-usage.sh
answer_help "$0" "$@"
(($# == 0)) || usage_error run.sh "unknown argument \"$1\": it takes none, its settings come from the environment"
# The settings are looked at before anything is installed, built or started.
whole_number_setting run.sh ZPR_RELAY_PORT 1 65534
whole_number_setting run.sh ZPR_WEB_PORT 1 65535
whole_number_setting run.sh ZPR_RUN_SECONDS 1 86400
whole_number_setting run.sh ZPR_CHANNEL_WAIT_SECONDS 1 86400
whole_number_setting run.sh ZPR_STOP_WAIT_SECONDS 1 86400
if [[ -n "${ZPR_PROFILE:-}" && "$ZPR_PROFILE" != modem ]]; then
  usage_error run.sh "ZPR_PROFILE=\"$ZPR_PROFILE\" is no profile: \"modem\" or unset"
fi
# shellcheck source=scripts/job-programs.sh
source scripts/job-programs.sh

# The password reaches zprlite alone, on its command's own environment below: every other
# program this job starts (the build and the settings' steps among them) would otherwise inherit
# it, and /proc/PID/environ shows a process's environment as it started, whatever the program
# later removes.
password="${ZPR_PASSWORD:-demo}"
unset ZPR_PASSWORD

# An interrupt during a step before the system runs (installing, building, the settings) ends the
# step and the job at once: 128 + the signal.
interrupted_step() {
  trap - INT TERM EXIT
  [[ -z "$step_pid" ]] || stop_programs "$step_pid"
  echo "Interrupted by SIG$1 before the system ran." >&2
  exit "$2"
}
trap 'interrupted_step INT 130' INT
trap 'interrupted_step TERM 143' TERM

if [[ -n "${ZPR_BUILD_DIR:-}" ]]; then
  build="$ZPR_BUILD_DIR"
else
  build="$PWD/build"
  step ./scripts/deps.sh
  # A build folder configured before reconfigures itself when its lists change: configuring it
  # again would only write its files anew.
  [[ -f build/build.ninja ]] || step cmake -S . -B build -G Ninja >/dev/null
  step cmake --build build -j "$(nproc)"
  echo "Built everything into build/ (programs in build/bin, libraries in build/lib)."
fi

# The capture-server program creates the capture control by its class id: the browser library
# registers the class with its own path.
step "$build/bin/tarvoreg" register "$build/lib/libtarvoxie.so"
echo "Capture control: $build/lib/libtarvoxie.so registered."

relay_port="${ZPR_RELAY_PORT:-8554}"
web_port="${ZPR_WEB_PORT:-8580}"
user="${ZPR_USER:-demo@example}"

# The capture-server program's profile: its own relay on unprivileged ports, the login at that
# relay's broker, the availability test against it too, and the local web pages.
settings='HKCU\Software\TARVO Sight Lite 1.0\Tarvo Sight Lite\Settings'
step "$build/bin/tarvoreg" set --dword "$settings" LocalServerPort "$relay_port"
step "$build/bin/tarvoreg" set --dword "$settings" LoginServerPortDefault "$relay_port"
step "$build/bin/tarvoreg" set --dword "$settings" PublicServerPortDefault "$relay_port"
step "$build/bin/tarvoreg" set "$settings" WebHost 127.0.0.1
step "$build/bin/tarvoreg" set --dword "$settings" WebPort "$web_port"
# What a person on this machine expects to see live: 10 pictures a second in colour at the settings
# page's highest bandwidth (64 kbit/s, the pictures' share), with sound on top. ZPR_PROFILE=modem broadcasts the program's
# own defaults instead, which are made for modems: 3 pictures a second at 9,600 bit/s, in colour,
# without sound.
if [[ "${ZPR_PROFILE:-}" == modem ]]; then
  fps=3.0 bandwidth=9600 sound=0
else
  fps=10.0 bandwidth=64000 sound=1
fi
step "$build/bin/tarvoreg" set "$settings" FPS "$fps"
step "$build/bin/tarvoreg" set --dword "$settings" Bandwidth "$bandwidth"
step "$build/bin/tarvoreg" set --dword "$settings" UseColor 1
step "$build/bin/tarvoreg" set --dword "$settings" UseAudio "$sound"
# The desktop viewer's address lookup asks the same local pages.
step "$build/bin/tarvoreg" set 'HKCU\Software\Tarvo Labs\TarvoLabs Video Site Client' DirectoryHost "127.0.0.1:$web_port"

# How long the channel may take to come on the air, and the most one probe of it may take; how
# long fakeweb may take to listen (it listens at once or fails at once), and how long zprlite may
# take to end once its viewer lost the channel (its logoff and close are bounded by 5 s each).
channel_wait_seconds="${ZPR_CHANNEL_WAIT_SECONDS:-30}"
probe_limit_seconds=3
web_wait_seconds=10
zprlite_end_wait_seconds=12
readonly kExitNotStarted=3 kExitEndedEarly=4

probe_pid=
probe_out="$(mktemp)"
web_out="$(mktemp)"
stop_all() {
  trap - INT TERM EXIT
  # The job's own code stands: nothing that fails while its programs are ended changes it.
  set +e
  # shellcheck disable=SC2086
  stop_programs "${pids[@]}" $probe_pid
  rm -f "$probe_out" "$web_out"
}
# Interrupted, the run was what was asked for: it ends with 0.
trap 'stop_all; exit 0' INT TERM
trap 'code=$?; stop_all; exit "$code"' EXIT

# Ends the job for a program that ended: $1 its pid, $2 its exit code, $3 the job's code for a
# failure, $4 when it happened. zprlite ending with 0 was closed on purpose (its Exit, or a stop
# signal), and the job ends with 0 too; any other end is a failure, said on standard error.
end_for() {
  local name="${names[$1]}"
  if [[ "$name" == zprlite && "$2" == 0 ]]; then
    echo "zprlite was closed; the job ends."
    exit 0
  fi
  echo "$name ended with code $2 $4." >&2
  exit "$3"
}

# Ends the job when fakeweb or zprlite has ended (each says why on standard error as it ends).
# $1 is the job's code for a failure, $2 when it happened.
fail_if_ended() {
  local pid code
  for pid in "${!names[@]}"; do
    [[ "${names[$pid]}" == viewerplay ]] && continue
    if ! kill -0 "$pid" 2>/dev/null; then
      code=0
      wait "$pid" || code=$?
      end_for "$pid" "$code" "$1" "$2"
    fi
  done
}

# The viewer ended with code $1 while the system ran. A viewer that lost the channel (3, 4):
# zprlite ending is the likelier cause, and the viewer may have seen its channel close before
# zprlite was gone, so zprlite gets a bounded while to end, and is named if it did. A stopped
# zprlite serves nobody: it is named at once. Any other code is the viewer's own failure (its
# reason is on standard error), not the channel's.
viewer_ended() {
  local deadline=$((SECONDS + zprlite_end_wait_seconds)) pid
  if [[ "$1" != 3 && "$1" != 4 ]]; then
    fail_if_ended "$kExitEndedEarly" "while the system ran"
    echo "viewerplay ended with code $1 while the system ran." >&2
    exit "$kExitEndedEarly"
  fi
  while ((SECONDS < deadline)); do
    fail_if_ended "$kExitEndedEarly" "while the system ran"
    for pid in "${!names[@]}"; do
      if [[ "${names[$pid]}" == zprlite ]] && program_stopped "$pid"; then
        echo "viewerplay ended with code $1: zprlite (pid $pid) is stopped, so its channel went off the air." >&2
        exit "$kExitEndedEarly"
      fi
    done
    sleep 0.2
  done
  echo "viewerplay ended with code $1: the channel went off the air while zprlite still ran." >&2
  exit "$kExitEndedEarly"
}

start_program fakeweb "$build/bin/fakeweb" "$web_port" >"$web_out"
web_pid=$!
# The pages are announced once fakeweb listens: it says so on its standard output, or ends saying
# why it cannot.
web_deadline=$((SECONDS + web_wait_seconds))
until grep -q '^fakeweb: public web pages at ' "$web_out"; do
  fail_if_ended "$kExitNotStarted" "before it listened"
  if ((SECONDS >= web_deadline)); then
    echo "fakeweb did not listen on port $web_port within $web_wait_seconds seconds." >&2
    exit "$kExitNotStarted"
  fi
  sleep 0.1
done
echo "Public web pages: http://127.0.0.1:$web_port (login, logout, channel directory)."

if [[ -n "${DISPLAY:-}" ]]; then
  # Real windows: log in (any name and password; the local pages accept everyone) and press
  # Start Broadcast.
  start_program zprlite "$build/bin/zprlite"
  echo "zprlite runs in a window: log in, then press Start Broadcast."
else
  # zprlite takes the password from its environment: on its command line it would show in the
  # process list.
  ZPR_PASSWORD="$password" start_program zprlite "$build/bin/zprlite" --login "$user" --start
  echo "zprlite starts headless, logging in as $user."
fi
echo "Its relay: media sessions on port $relay_port, object broker on port $((relay_port + 1)), on every address of this machine (0.0.0.0); the web pages on 127.0.0.1 only."
echo "Anyone who reaches this machine on port $relay_port can watch the channel (the local web pages accept any login, and it has no viewer password); only zprlite administers it."

# The raw viewers below take the channel's password (it has none) from their own environment,
# "-" in its place on the command line, which the process list shows to every user.

if [[ -n "${DISPLAY:-}" ]]; then
  echo "Once broadcasting, watch the channel: DESKVIEWER_PASSWORD= $build/bin/deskviewer 127.0.0.1:$relay_port USER - USER"
  echo "(USER: the name you logged in with; the channel has no password: give one, if it has, in DESKVIEWER_PASSWORD)"
  echo "(or open deskviewer and connect to 127.0.0.1, port $relay_port)."
fi

# Waits until the channel is on the air (a short raw viewer decoded a picture: sound alone may
# come before the first picture does), for at most channel_wait_seconds in all: each probe is
# cut off at what is left of the wait, so a port that takes connections and never answers cannot
# stretch it. Ends the script as soon as zprlite or fakeweb has ended (looked at every 0.2 s,
# probes or not), and when the wait runs out.
wait_for_channel() {
  local deadline=$((SECONDS + channel_wait_seconds)) left
  while :; do
    fail_if_ended "$kExitNotStarted" "before the channel came on the air"
    left=$((deadline - SECONDS))
    ((left > 0)) || break
    if ((left > probe_limit_seconds)); then left=$probe_limit_seconds; fi
    VIEWERPLAY_PASSWORD= timeout -k 1 "$left" "$build/bin/viewerplay" "127.0.0.1:$relay_port" "$user" - "$user" --seconds 1 \
      --buffer 500 --sound null --print >"$probe_out" 2>/dev/null &
    probe_pid=$!
    while kill -0 "$probe_pid" 2>/dev/null; do
      fail_if_ended "$kExitNotStarted" "before the channel came on the air"
      sleep 0.2
    done
    wait "$probe_pid" || true
    probe_pid=
    if grep -q '^viewerplay: picture ' "$probe_out"; then return 0; fi
    if ((SECONDS < deadline)); then sleep 1; fi
  done
  echo "The channel did not come on the air within $channel_wait_seconds seconds." >&2
  exit "$kExitNotStarted"
}

if [[ -z "${DISPLAY:-}" ]]; then
  wait_for_channel
  echo "zprlite runs headless, logged in as $user and broadcasting."
fi

if [[ -n "${ZPR_RUN_SECONDS:-}" && -n "${DISPLAY:-}" ]]; then
  echo "Running for $ZPR_RUN_SECONDS seconds."
  run_deadline=$((SECONDS + ZPR_RUN_SECONDS))
  while ((SECONDS < run_deadline)); do
    fail_if_ended "$kExitEndedEarly" "while the system ran"
    sleep 0.2
  done
  # Both must still be running.
  fail_if_ended "$kExitEndedEarly" "while the system ran"
  exit 0
fi
if [[ -z "${DISPLAY:-}" ]]; then
  # A raw viewer of the channel, which takes the broadcaster's name: it prints each picture and
  # sound block it decoded (for ZPR_RUN_SECONDS, then what it played, to no sound device).
  viewer=("$build/bin/viewerplay" "127.0.0.1:$relay_port" "$user" - "$user" --buffer 500 --print)
  if [[ -n "${ZPR_RUN_SECONDS:-}" ]]; then viewer+=(--seconds "$ZPR_RUN_SECONDS" --sound null); fi
  VIEWERPLAY_PASSWORD= start_program viewerplay "${viewer[@]}"
fi
if [[ -n "${ZPR_RUN_SECONDS:-}" ]]; then
  echo "Running for $ZPR_RUN_SECONDS seconds."
else
  echo "Press Ctrl-C to stop."
fi
# Whichever ends first ends the run: the viewer's seconds running out ends it with 0 (once the
# others are seen still running), zprlite closed on purpose too; anything else is a failure unless
# the job was interrupted.
ended=0
ended_pid=
wait -n -p ended_pid "${pids[@]}" || ended=$?
[[ -n "$ended_pid" ]] || exit "$kExitEndedEarly"
if [[ "${names[$ended_pid]:-}" == viewerplay ]]; then
  if [[ -n "${ZPR_RUN_SECONDS:-}" && "$ended" == 0 ]]; then
    fail_if_ended "$kExitEndedEarly" "while the system ran"
    exit 0
  fi
  viewer_ended "$ended"
fi
end_for "$ended_pid" "$ended" "$kExitEndedEarly" "while the system ran"
