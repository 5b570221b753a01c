#!/usr/bin/env bash
# The job scripts' own decisions, each against small stand-in programs in a build folder of their
# own (ZPR_BUILD_DIR), so that a case sets up in a moment what the real programs reach only by
# chance or after long waits: a viewer that decodes sound and no picture, a zprlite closed by its
# user or killed mid-run, a relay slow to listen, a client's ports chosen on the command line. Each case names how the
# script must end and what it must and must not say.
#
#   job-scripts-test.sh
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scripts="$here/../../scripts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# How long one case may take; the slowest ends within a few seconds.
case_limit_seconds=20

# The stand-ins. They share $FAKE_DIR: zprlite's marker says it runs, tarvoreg writes each call.
bin="$work/build/bin"
mkdir -p "$bin" "$work/build/lib"
cat >"$bin/tarvoreg" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/tarvoreg.calls"
EOF
# fakeweb PORT: listens at once, or with FAKE_WEB=taken cannot.
cat >"$bin/fakeweb" <<'EOF'
#!/usr/bin/env bash
if [[ "${FAKE_WEB:-}" == taken ]]; then echo "fakeweb: cannot listen on 127.0.0.1:$1" >&2; exit 1; fi
echo "fakeweb: public web pages at http://127.0.0.1:$1"
trap 'exit 0' TERM INT
while :; do sleep 0.1; done
EOF
# zprlite: runs until a stop signal (then ends with 0); FAKE_ZPRLITE=closed:S ends with 0 after S
# seconds, as its Exit does; killed:S is killed after S seconds.
cat >"$bin/zprlite" <<'EOF'
#!/usr/bin/env bash
touch "$FAKE_DIR/zprlite.up"
trap 'rm -f "$FAKE_DIR/zprlite.up"; exit 0' TERM INT
how="${FAKE_ZPRLITE:-runs}"
end=$(( $(date +%s%N) / 1000000 + ${how#*:} * 1000 ))
while [[ "$how" == runs ]] || (( $(date +%s%N) / 1000000 < end )); do sleep 0.1; done
rm -f "$FAKE_DIR/zprlite.up"
[[ "$how" == closed:* ]] && exit 0
kill -KILL $$
EOF
# viewerplay ADDRESS USER PASSWORD CHANNEL [--seconds N] ...: prints what it decodes as the real
# one does (FAKE_VIEWER=sound: sound blocks and no picture) until its seconds are up; it ends
# with 4 when zprlite is gone.
cat >"$bin/viewerplay" <<'EOF'
#!/usr/bin/env bash
seconds=86400
while [[ $# -gt 0 ]]; do [[ "$1" == --seconds ]] && seconds="$2"; shift; done
trap 'exit 0' TERM INT
[[ "${FAKE_VIEWER:-}" == sound ]] || echo "viewerplay: picture 1, 160x120, stamp 0 ms"
echo "viewerplay: sound block 1"
for ((tenths = 0; tenths < seconds * 10; ++tenths)); do
  if [[ ! -e "$FAKE_DIR/zprlite.up" ]]; then echo "viewerplay: Connection interrupted." >&2; exit 4; fi
  sleep 0.1
done
EOF
# The handheld client and its server end at once: the script's settings are what is looked at.
for program in fakemsgserver pocketlite; do printf '#!/usr/bin/env bash\nexit 0\n' >"$bin/$program"; done
touch "$bin/speech-1.wav" "$bin/speech-2.wav"
# The site's relay takes a while to listen, as a loaded machine's may, then serves a few seconds;
# its capturer cannot connect before the relay listens, and sends as long as the relay serves (a
# capturer that ended at once could end before the job saw it start).
cat >"$bin/zprrelay" <<'EOF'
#!/usr/bin/env bash
sleep 1.5
touch "$FAKE_DIR/relay.up"
echo "zprrelay: media sessions on 0.0.0.0:$1"
sleep 3
EOF
cat >"$bin/viewercapture" <<'EOF'
#!/usr/bin/env bash
[[ -e "$FAKE_DIR/relay.up" ]] || { echo "viewercapture: cannot connect to $1" >&2; exit 1; }
echo "start 0"
sleep 3
EOF
printf '#!/usr/bin/env bash\nexit 0\n' >"$bin/norvane"
chmod +x "$bin"/*

failures=0
# run_case NAME CODE SAYS SAYS_NOT SCRIPT [ARG...], with the case's environment as NAME=value
# words in CASE_ENV: runs the script, then checks its code and its output (standard output and
# error together).
run_case() {
  local name="$1" want="$2" says="$3" says_not="$4"
  shift 4
  export FAKE_DIR="$work/$name"
  mkdir -p "$FAKE_DIR"
  local out="$FAKE_DIR/out" code=0 started=$SECONDS
  # shellcheck disable=SC2086
  env -u DISPLAY TARVO_ROOT="$FAKE_DIR" ZPR_BUILD_DIR="$work/build" $CASE_ENV \
    timeout "$case_limit_seconds" "$@" >"$out" 2>&1 </dev/null || code=$?
  local problem=""
  if [[ "$code" != "$want" ]]; then problem="ended with $code, not $want"; fi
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

# The main job: name | its environment | code | what it says | what it must not say.
while IFS='|' read -r name environment code says says_not; do
  CASE_ENV="$environment" run_case "$name" "$code" "$says" "$says_not" "$scripts/run.sh"
done <<'CASES'
WindowClosedByItsUser|DISPLAY=:0 FAKE_ZPRLITE=closed:1|0|zprlite was closed|ended
WindowClosedWithinItsSeconds|DISPLAY=:0 FAKE_ZPRLITE=closed:1 ZPR_RUN_SECONDS=60|0|zprlite was closed|ended
SoundWithoutAPictureIsNotOnTheAir|FAKE_VIEWER=sound ZPR_CHANNEL_WAIT_SECONDS=2 ZPR_RUN_SECONDS=1|3|did not come on the air within 2 seconds|broadcasting
ZprliteKilledWhileItsViewerWatches|FAKE_ZPRLITE=killed:4 ZPR_RUN_SECONDS=60|4|zprlite ended with code 137 while the system ran|viewerplay ended
ZprliteKilledWhileTheJobRunsUntilInterrupted|FAKE_ZPRLITE=killed:4|4|zprlite ended with code 137 while the system ran|viewerplay ended
WebPagesThatCannotListen|FAKE_WEB=taken ZPR_RUN_SECONDS=1|3|fakeweb ended with code 1 before it listened|Public web pages
RunsItsSecondsAndEnds|ZPR_RUN_SECONDS=1|0|logged in as demo@example and broadcasting|ended
CASES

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
CASE_ENV="HANDHELD_ROOT=$work/handheld-site" \
  run_case HandheldSiteRelaySlowToListen 0 'relay on 127.0.0.1:31020 broadcasting' "" "$handheld" --site 31020
for arguments in "--media-ports" "--media-ports 2000x" "--media-ports 65533" "--port 0"; do
  # shellcheck disable=SC2086
  CASE_ENV="HANDHELD_ROOT=$work/handheld" \
    run_case "HandheldRefuses${arguments//[^a-z0-9]/}" 2 "usage: run-handheld.sh" "" "$handheld" $arguments
done

if ((failures > 0)); then
  echo "job-scripts-test: $failures failed"
  exit 1
fi
echo "job-scripts-test: every case passed"
