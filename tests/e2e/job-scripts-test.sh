#!/usr/bin/env bash
# The job scripts' own decisions, each against small stand-in programs in a build folder of their
# own (ZPR_BUILD_DIR), so that a case sets up in a moment what the real programs reach only by
# chance or after long waits: a viewer that decodes sound and no picture, a zprlite closed by its
# user, killed or stopped mid-run, a relay slow to listen, a messaging server that cannot listen, a
# client's ports chosen on the command line, a stop signal while a program runs, a client killed
# or playing a site in the handheld viewer, --help and arguments the scripts do not take. Each case names
# how the script must end, what it must and must not say, and that no program it started is left
# running after it.
#
#   job-scripts-test.sh
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scripts="$here/../../scripts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# How long one case may take; the slowest ends within a few seconds. A script told to stop ends
# within signal_end_seconds (its programs end at once).
case_limit_seconds=20
signal_end_seconds=5

# The stand-ins. They share $FAKE_DIR: zprlite's marker says it runs, tarvoreg writes each call,
# and each long-running one leaves its pid in a file NAME.PID.pid, looked for after the case.
bin="$work/build/bin"
mkdir -p "$bin" "$work/build/lib"
# tarvoreg: with FAKE_TARVOREG=slow, a call says so and takes a long while.
cat >"$bin/tarvoreg" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/tarvoreg.calls"
if [[ "${FAKE_TARVOREG:-}" == slow ]]; then
  echo $$ >"$FAKE_DIR/tarvoreg.$$.pid"
  echo "tarvoreg: slow"
  for ((tenths = 0; tenths < 600; ++tenths)); do sleep 0.1; done
fi
EOF
# fakeweb PORT: listens at once, or with FAKE_WEB=taken cannot.
cat >"$bin/fakeweb" <<'EOF'
#!/usr/bin/env bash
if [[ "${FAKE_WEB:-}" == taken ]]; then echo "fakeweb: cannot listen on 127.0.0.1:$1" >&2; exit 1; fi
echo $$ >"$FAKE_DIR/fakeweb.$$.pid"
echo "fakeweb: public web pages at http://127.0.0.1:$1"
trap 'exit 0' TERM INT
while :; do sleep 0.1; done
EOF
# zprlite: runs until a stop signal (then ends with 0); FAKE_ZPRLITE=closed:S ends with 0 after S
# seconds, as its Exit does; killed:S is killed after S seconds; stopped:S is stopped (SIGSTOP)
# S seconds after the job's own viewer started watching, its channel off the air; deaf:S as
# stopped:S, and it then ignores SIGTERM. It writes its arguments and the password it was given
# in its environment.
cat >"$bin/zprlite" <<'EOF'
#!/usr/bin/env bash
echo $$ >"$FAKE_DIR/zprlite.$$.pid"
printf 'arguments %s\nZPR_PASSWORD %s\n' "$*" "${ZPR_PASSWORD-unset}" >"$FAKE_DIR/zprlite.args"
touch "$FAKE_DIR/zprlite.up"
trap 'rm -f "$FAKE_DIR/zprlite.up"; exit 0' TERM INT
how="${FAKE_ZPRLITE:-runs}"
if [[ "$how" == stopped:* || "$how" == deaf:* ]]; then
  until [[ -e "$FAKE_DIR/watched" ]]; do sleep 0.1; done
fi
end=$(( $(date +%s%N) / 1000000 + ${how#*:} * 1000 ))
while [[ "$how" == runs ]] || (( $(date +%s%N) / 1000000 < end )); do sleep 0.1; done
rm -f "$FAKE_DIR/zprlite.up"
[[ "$how" == closed:* ]] && exit 0
[[ "$how" == deaf:* ]] && trap '' TERM
if [[ "$how" == stopped:* || "$how" == deaf:* ]]; then
  kill -STOP $$
  while :; do sleep 0.1; done
fi
kill -KILL $$
EOF
# viewerplay ADDRESS USER PASSWORD|- CHANNEL [--seconds N] ...: writes its arguments and the
# password it was given in its environment, prints what it decodes as the real one does (FAKE_VIEWER=sound: sound blocks and no picture) until its seconds are up; it ends
# with 4 when zprlite is gone. The job's own viewer (not a probe of a second) marks that it
# watches; with FAKE_VIEWER=fails it then fails on its own (1), as one whose output is lost does.
cat >"$bin/viewerplay" <<'EOF'
#!/usr/bin/env bash
seconds=86400
printf 'arguments %s\nVIEWERPLAY_PASSWORD %s\n' "$*" "${VIEWERPLAY_PASSWORD-unset}" >"$FAKE_DIR/viewerplay.$$.args"
while [[ $# -gt 0 ]]; do [[ "$1" == --seconds ]] && seconds="$2"; shift; done
echo $$ >"$FAKE_DIR/viewerplay.$$.pid"
((seconds > 1)) && touch "$FAKE_DIR/watched"
trap 'exit 0' TERM INT
[[ "${FAKE_VIEWER:-}" == sound ]] || echo "viewerplay: picture 1, 160x120, stamp 0 ms"
echo "viewerplay: sound block 1"
if [[ "${FAKE_VIEWER:-}" == fails ]] && ((seconds > 1)); then
  sleep 0.5
  echo "viewerplay: cannot write its result on standard output: Broken pipe" >&2
  exit 1
fi
for ((tenths = 0; tenths < seconds * 10; ++tenths)); do
  if [[ ! -e "$FAKE_DIR/zprlite.up" ]]; then echo "viewerplay: Connection interrupted." >&2; exit 4; fi
  sleep 0.1
done
EOF
# The handheld client ends at once (the script's settings are what is looked at), or with
# FAKE_POCKETLITE=runs runs until a stop signal; with plays it also plays a site in the handheld
# viewer, which it leaves running when it ends (as a client killed by a signal would); with
# killed-ann ann's client is killed once it runs, and ben's runs.
cat >"$bin/pocketlite" <<'EOF'
#!/usr/bin/env bash
[[ "${FAKE_POCKETLITE:-}" == runs || "${FAKE_POCKETLITE:-}" == plays || "${FAKE_POCKETLITE:-}" == killed-ann ]] || exit 0
echo $$ >"$FAKE_DIR/pocketlite.$$.pid"
if [[ "$FAKE_POCKETLITE" == killed-ann && "$TARVO_ROOT" == */ann ]]; then kill -KILL $$; fi
if [[ "$FAKE_POCKETLITE" == plays ]]; then
  "$(dirname "$0")/norvane" &
  until [[ -e "$FAKE_DIR/norvane.$!.pid" ]]; do sleep 0.1; done
  echo "pocketlite: norvane plays the site"
fi
trap 'exit 0' TERM INT
while :; do sleep 0.1; done
EOF
# The messaging server listens and serves until a stop signal; with FAKE_MSGSERVER=taken it cannot
# listen, and with quits:S it ends with 1 after S seconds.
cat >"$bin/fakemsgserver" <<'EOF'
#!/usr/bin/env bash
if [[ "${FAKE_MSGSERVER:-}" == taken ]]; then echo "fakemsgserver: cannot listen on 0.0.0.0:$2" >&2; exit 1; fi
echo $$ >"$FAKE_DIR/fakemsgserver.$$.pid"
echo "fakemsgserver: messaging server at 0.0.0.0:$2"
trap 'exit 0' TERM INT
if [[ "${FAKE_MSGSERVER:-}" == quits:* ]]; then sleep "${FAKE_MSGSERVER#quits:}"; exit 1; fi
while :; do sleep 0.1; done
EOF
touch "$bin/speech-1.wav" "$bin/speech-2.wav"
# The site's relay takes a while to listen, as a loaded machine's may, then serves until a stop
# signal; its capturer cannot connect before the relay listens, and sends until a stop signal (a
# capturer that ended at once could end before the job saw it start).
cat >"$bin/zprrelay" <<'EOF'
#!/usr/bin/env bash
echo $$ >"$FAKE_DIR/zprrelay.$$.pid"
sleep 1.5
touch "$FAKE_DIR/relay.up"
echo "zprrelay: media sessions on 0.0.0.0:$1"
trap 'exit 0' TERM INT
while :; do sleep 0.1; done
EOF
cat >"$bin/viewercapture" <<'EOF'
#!/usr/bin/env bash
[[ -e "$FAKE_DIR/relay.up" ]] || { echo "viewercapture: cannot connect to $1" >&2; exit 1; }
echo $$ >"$FAKE_DIR/viewercapture.$$.pid"
printf 'arguments %s\nVIEWERCAPTURE_PASSWORD %s\n' "$*" "${VIEWERCAPTURE_PASSWORD-unset}" >"$FAKE_DIR/viewercapture.args"
echo "start 0"
trap 'exit 0' TERM INT
while :; do sleep 0.1; done
EOF
# The handheld viewer plays until a stop signal.
cat >"$bin/norvane" <<'EOF'
#!/usr/bin/env bash
trap 'exit 0' TERM INT
echo $$ >"$FAKE_DIR/norvane.$$.pid"
while :; do sleep 0.1; done
EOF
chmod +x "$bin"/*

failures=0
# run_case NAME CODE SAYS SAYS_NOT SCRIPT [ARG...], with the case's environment as NAME=value
# words in CASE_ENV, and in CASE_SIGNAL "SIGNAL@TEXT" to send the script SIGNAL once its output
# holds TEXT: runs the script, then checks its code, its output (standard output and error
# together), that it ended within signal_end_seconds of the signal, and that none of the stand-ins
# it started still runs.
run_case() {
  local name="$1" want="$2" says="$3" says_not="$4"
  shift 4
  export FAKE_DIR="$work/$name"
  mkdir -p "$FAKE_DIR"
  local out="$FAKE_DIR/out" code=0 started=$SECONDS signal="${CASE_SIGNAL:-}"
  local after="${signal#*@}"
  signal="${signal%%@*}"
  local signalled='' pid
  # shellcheck disable=SC2086
  env -u DISPLAY TARVO_ROOT="$FAKE_DIR" ZPR_BUILD_DIR="$work/build" $CASE_ENV "$@" >"$out" 2>&1 </dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS - started >= case_limit_seconds)); then
      kill -KILL "$pid"
      break
    fi
    if [[ -n "$signal" && -z "$signalled" ]] && grep -qF -- "$after" "$out"; then
      kill -"$signal" "$pid"
      signalled=$SECONDS
    fi
    sleep 0.1
  done
  wait "$pid" || code=$?
  local problem=""
  if [[ "$code" != "$want" ]]; then problem="ended with $code, not $want"; fi
  if [[ -n "$signal" && -z "$signalled" ]]; then problem+="${problem:+; }never said \"$after\" to be signalled"; fi
  if [[ -n "$signalled" ]] && ((SECONDS - signalled > signal_end_seconds)); then
    problem+="${problem:+; }ended $((SECONDS - signalled)) s after SIG$signal"
  fi
  local left=() file
  for file in "$FAKE_DIR"/*.pid; do
    [[ -e "$file" ]] || continue
    # A program just killed may take a moment to go.
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$(cat "$file")" 2>/dev/null || continue 2; sleep 0.1; done
    left+=("$(basename "$file" .pid)")
    kill -KILL "$(cat "$file")" 2>/dev/null
  done
  if ((${#left[@]} > 0)); then problem+="${problem:+; }left running: ${left[*]}"; fi
  if [[ -n "$says" ]] && ! grep -qF -- "$says" "$out"; then problem+="${problem:+; }did not say \"$says\""; fi
  if [[ -n "$says_not" ]] && grep -qF -- "$says_not" "$out"; then problem+="${problem:+; }said \"$says_not\""; fi
  if [[ -n "$problem" ]]; then
    echo "FAILED $name after $((SECONDS - started)) s: $problem"
    sed 's/^/    /' "$out"
    failures=$((failures + 1))
  else
    echo "ok     $name ($((SECONDS - started)) s)"
  fi
}

# The main job: name | its environment | code | what it says | what it must not say | the signal
# sent once it said what.
while IFS='|' read -r name environment code says says_not signal; do
  CASE_ENV="$environment" CASE_SIGNAL="$signal" run_case "$name" "$code" "$says" "$says_not" "$scripts/run.sh"
done <<'CASES'
WindowClosedByItsUser|DISPLAY=:0 FAKE_ZPRLITE=closed:1|0|zprlite was closed|ended|
WindowClosedWithinItsSeconds|DISPLAY=:0 FAKE_ZPRLITE=closed:1 ZPR_RUN_SECONDS=60|0|zprlite was closed|ended|
SoundWithoutAPictureIsNotOnTheAir|FAKE_VIEWER=sound ZPR_CHANNEL_WAIT_SECONDS=2 ZPR_RUN_SECONDS=1|3|did not come on the air within 2 seconds|broadcasting|
ZprliteKilledWhileItsViewerWatches|FAKE_ZPRLITE=killed:4 ZPR_RUN_SECONDS=60|4|zprlite ended with code 137 while the system ran|viewerplay ended|
ZprliteKilledWhileTheJobRunsUntilInterrupted|FAKE_ZPRLITE=killed:4|4|zprlite ended with code 137 while the system ran|viewerplay ended|
ViewerFailingOnItsOwnIsNamedNotTheChannel|FAKE_VIEWER=fails ZPR_RUN_SECONDS=60|4|viewerplay ended with code 1 while the system ran|went off the air|
WebPagesThatCannotListen|FAKE_WEB=taken ZPR_RUN_SECONDS=1|3|fakeweb ended with code 1 before it listened|Public web pages|
RunsItsSecondsAndEnds|ZPR_RUN_SECONDS=1|0|logged in as demo@example and broadcasting|ended|
SaysWhereItsRelayListensAndWhoCanWatch|ZPR_RELAY_PORT=9554 ZPR_RUN_SECONDS=1|0|on every address of this machine (0.0.0.0); the web pages on 127.0.0.1 only.|ended|
SaysWhoCanWatch|ZPR_RELAY_PORT=9554 ZPR_RUN_SECONDS=1|0|Anyone who reaches this machine on port 9554 can watch the channel|ended|
TermEndsARunOfSecondsWhileItsViewerWatches|ZPR_RUN_SECONDS=60|0|Running for 60 seconds|ended|TERM@Running for 60 seconds
TermEndsARunUntilInterrupted||0|Press Ctrl-C to stop|ended|TERM@Press Ctrl-C to stop
TermEndsAWindowedRunOfSeconds|DISPLAY=:0 ZPR_RUN_SECONDS=60|0|Running for 60 seconds|ended|TERM@Running for 60 seconds
TermWhileWritingTheSettings|FAKE_TARVOREG=slow ZPR_RUN_SECONDS=1|143|Interrupted by SIGTERM before the system ran|Public web pages|TERM@tarvoreg: slow
ZprliteStoppedWhileItsViewerWatches|FAKE_ZPRLITE=stopped:1 ZPR_RUN_SECONDS=60|4|zprlite (pid|killed|
ZprliteStoppedWhileTheJobRunsUntilInterrupted|FAKE_ZPRLITE=stopped:1|4|is stopped, so its channel went off the air|killed|
ZprliteStoppedThatIgnoresTermIsKilled|FAKE_ZPRLITE=deaf:1 ZPR_STOP_WAIT_SECONDS=1|4|zprlite did not end within 1 seconds of SIGTERM: killed.||
CASES

# zprlite gets the password in its environment, never on its command line (where the process list
# shows it).
if ! grep -qx "arguments --login demo@example --start" "$work/RunsItsSecondsAndEnds/zprlite.args" ||
  ! grep -qx "ZPR_PASSWORD demo" "$work/RunsItsSecondsAndEnds/zprlite.args"; then
  echo "FAILED RunsItsSecondsAndEnds: zprlite was not given its password in ZPR_PASSWORD alone"
  sed 's/^/    /' "$work/RunsItsSecondsAndEnds/zprlite.args"
  failures=$((failures + 1))
fi

# Nor do its viewers get one on their command lines: "-" stands in its place, the channel's (empty)
# password in VIEWERPLAY_PASSWORD.
for args in "$work"/RunsItsSecondsAndEnds/viewerplay.*.args; do
  if ! grep -q "^arguments 127.0.0.1:[0-9]* demo@example - demo@example " "$args" ||
    ! grep -qx "VIEWERPLAY_PASSWORD " "$args"; then
    echo "FAILED RunsItsSecondsAndEnds: viewerplay was given a password on its command line"
    sed 's/^/    /' "$args"
    failures=$((failures + 1))
  fi
done

# The handheld job: each client's video and sound ports follow --media-ports.
handheld="$scripts/run-handheld.sh"
CASE_ENV="HANDHELD_ROOT=$work/handheld" \
  run_case HandheldMediaPortsChosen                       0 "" "" "$handheld" --port 31000 --media-ports 31010
for setting in "VideoPort 31010" "SoundPort 31011" "VideoPort 31012" "SoundPort 31013"; do
  if ! grep -qs "Settings $setting\$" "$work/HandheldMediaPortsChosen/tarvoreg.calls"; then
    echo "FAILED HandheldMediaPortsChosen: no $setting among the settings written"
    sed 's/^/    /' "$work/HandheldMediaPortsChosen/tarvoreg.calls" 2>/dev/null
    failures=$((failures + 1))
  fi
done
# The clients' passwords reach the settings through a file, never on tarvoreg's command line.
if grep -qs -- "-pass" "$work/HandheldMediaPortsChosen/tarvoreg.calls" ||
  ! grep -qs "Settings Password --value-file " "$work/HandheldMediaPortsChosen/tarvoreg.calls"; then
  echo "FAILED HandheldMediaPortsChosen: a client's password was written from tarvoreg's command line"
  sed 's/^/    /' "$work/HandheldMediaPortsChosen/tarvoreg.calls" 2>/dev/null
  failures=$((failures + 1))
fi
CASE_ENV="HANDHELD_ROOT=$work/handheld-site" \
  run_case HandheldSiteRelaySlowToListen 0 'relay on 127.0.0.1:31020 broadcasting' "" "$handheld" --site 31020
# The relay's capturer gets the channel's admin password in its environment, "-" in its place.
if ! grep -qs "^arguments 127.0.0.1:31020 Ethernet - " "$work/HandheldSiteRelaySlowToListen/viewercapture.args" ||
  ! grep -qsx "VIEWERCAPTURE_PASSWORD adm" "$work/HandheldSiteRelaySlowToListen/viewercapture.args"; then
  echo "FAILED HandheldSiteRelaySlowToListen: the capturer was given its password on its command line"
  sed 's/^/    /' "$work/HandheldSiteRelaySlowToListen/viewercapture.args" 2>/dev/null
  failures=$((failures + 1))
fi
for arguments in "--media-ports" "--media-ports 2000x" "--media-ports 65533" "--port 0"; do
  # shellcheck disable=SC2086
  CASE_ENV="HANDHELD_ROOT=$work/handheld" \
    run_case "HandheldRefuses${arguments//[^a-z0-9]/}" 2 "usage: run-handheld.sh" "" "$handheld" $arguments
done
# The clients start only once their server listens, and go with it; a stop signal ends them all.
while IFS='|' read -r name environment code says says_not signal; do
  CASE_ENV="HANDHELD_ROOT=$work/$name-root FAKE_POCKETLITE=runs $environment" CASE_SIGNAL="$signal" \
    run_case "$name" "$code" "$says" "$says_not" "$handheld" --port 31030
done <<'CASES'
HandheldServerThatCannotListen|FAKE_MSGSERVER=taken|1|fakemsgserver: cannot listen on 0.0.0.0:31030|client (root|
HandheldServerThatCannotListenIsNamed|FAKE_MSGSERVER=taken|1|the messaging server on port 31030 ended with code 1 before it was ready; see|client (root|
HandheldServerEndingEndsTheClients|FAKE_MSGSERVER=quits:2|4|the messaging server on port 31030 ended with code 1 while the clients ran||
HandheldTermEndsEverything||0|ben's client (root||TERM@ben's client (root
HandheldTermWhileWritingTheSettings|FAKE_TARVOREG=slow|0|tarvoreg: slow|client (root|TERM@tarvoreg: slow
HandheldTermWhileNorvanePlaysEndsItToo|FAKE_POCKETLITE=plays|0|norvane plays the site||TERM@norvane plays the site
HandheldKilledClientFailsTheJobStoppedLater|FAKE_POCKETLITE=killed-ann|4|ann's client ended with code 137||TERM@ann's client ended with code 137
CASES

# Every script answers --help with its usage, starting nothing; an argument or a setting it does
# not take is a usage error, named, before anything starts.
while IFS='|' read -r name environment code says says_not script arguments; do
  # shellcheck disable=SC2086
  CASE_ENV="HANDHELD_ROOT=$work/$name-root $environment" CASE_SIGNAL="" \
    run_case "$name" "$code" "$says" "$says_not" "$scripts/$script" $arguments
done <<'CASES'
RunHelp||0|scripts/run.sh [--help]|Capture control|run.sh|--help
RunUnknownArgument||2|run.sh: unknown argument "--bogus"|Capture control|run.sh|--bogus
RunRelayPortOutOfRange|ZPR_RELAY_PORT=70000|2|ZPR_RELAY_PORT="70000" is not a whole number from 1 to 65534|Capture control|run.sh|
RunSecondsNotANumber|ZPR_RUN_SECONDS=abc|2|ZPR_RUN_SECONDS="abc" is not a whole number|Capture control|run.sh|
HandheldHelp||0|scripts/run-handheld.sh [--port N]|root folders below|run-handheld.sh|--port 31040 --help
FuzzHelp||0|Fuzzes the parsers of outside bytes|Fuzzing|fuzz.sh|--help
FuzzUnknownOption||2|fuzz.sh: "--bogus" is no harness's NAME|Fuzzing|fuzz.sh|--bogus
CASES

# The windowed job's command for watching its channel works on a channel without a password.
if ! grep -qF "DESKVIEWER_PASSWORD= $work/build/bin/deskviewer 127.0.0.1:" "$work/WindowClosedByItsUser/out"; then
  echo "FAILED WindowClosedByItsUser: the deskviewer command it prints needs a password the channel does not have"
  sed 's/^/    /' "$work/WindowClosedByItsUser/out"
  failures=$((failures + 1))
fi

# A stop signal's trap that runs after a program group was started and before its pid was noted
# still ends the program: stop_programs is called at just that point, as the trap would be.
mark="job-scripts-test-half-started-$$"
(
  # shellcheck source=scripts/job-programs.sh
  source "$scripts/job-programs.sh"
  stop_wait_seconds=5
  starting_after="${!:-}"
  starting=group
  setsid bash -c "exec -a $mark sleep 1000" &
  stop_programs
) 2>/dev/null
if pgrep -f "^$mark" >/dev/null; then
  echo "FAILED HalfStartedGroup: a program started but not yet noted was left running"
  pkill -KILL -f "^$mark"
  failures=$((failures + 1))
else
  echo "ok     HalfStartedGroup"
fi

if ((failures > 0)); then
  echo "job-scripts-test: $failures failed"
  exit 1
fi
echo "job-scripts-test: every case passed"
