#!/usr/bin/env bash
# Starts a program of ours on a private X display (Xvfb), drives it with the mouse and keyboard
# (xdotool) and saves what it shows (the program's window tree and window pictures, and a
# picture of the whole screen taken with ImageMagick's import).
#
#   scripts/ui-drive.sh [--out DIR] [--steps FILE] PROGRAM [ARGS...]
#
# Steps come one a line from FILE (standard input without --steps); lines starting with '#' are
# comments:
#   wait-window TEXT      waits until a shown window has the text TEXT
#   click ID [PX PY]      clicks the window with that control id: at its middle, or PX and PY
#                         percent of its width and height from its top left corner
#   right-click ID [PX PY]  the same with the right button
#   click-at X Y          clicks a screen point
#   drag-at X Y DX DY     presses the left button at a screen point, moves the pointer by DX, DY
#                         in ten steps and releases it
#   type TEXT             types the text
#   key KEY...            presses keys as xdotool names them (Return, Tab, alt+f, ctrl+o)
#   sleep SECONDS
#   dump NAME             saves DIR/NAME.txt (the window tree), DIR/NAME-window-N.png (each shown
#                         window as the program drew it) and DIR/NAME-screen.png (the screen)
#   expect REGEX          fails unless the window tree has a line matching REGEX (grep -E),
#                         waiting up to fifteen seconds for it
#   expect-not REGEX      fails if the window tree has a line matching REGEX
#
# The program must show itself through the SDL2 backend; the script asks it for its window tree
# by SIGUSR1 (and for its window pictures too by SIGUSR2) with TARVO_UI_DUMP set. Exit status: 0 when every step passed, 1 when one failed,
# 77 when Xvfb, xdotool or import is missing (so that a test runner counts it as skipped).
set -euo pipefail

out="ui-drive-out"
steps=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --steps) steps="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "ui-drive: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: ui-drive.sh [--out DIR] [--steps FILE] PROGRAM [ARGS...]" >&2; exit 2; }

for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "ui-drive: $tool is missing (scripts/deps.sh installs it); skipping" >&2
    exit 77
  fi
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
program_pid=""
xvfb_pid=""
cleanup() {
  local status=$?
  for pid in $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "ui-drive: step $step_number ($step): $*" >&2
  [ -f "$work/dump/tree.txt" ] && cp "$work/dump/tree.txt" "$out/failed.txt"
  exit 1
}

# A display of our own: Xvfb picks a free number and writes it to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
read -r -t 20 display <"$work/display" || { echo "ui-drive: Xvfb did not start (see $out/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$display"
# Runs the command ($3...) until it succeeds, for up to a minute while process $1 lives (a
# sanitizer-built program on a loaded machine may take many seconds to show its first window);
# otherwise ends the run with the message $2.
retry_while_alive() {
  local pid="$1" message="$2" by=$((SECONDS + 60))
  shift 2
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$by" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "ui-drive: $message" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# The number is known before the display takes clients on a loaded machine: a first client
# (xdotool asking the screen's size) must be served before the program may start.
retry_while_alive "$xvfb_pid" "Xvfb took no client on $DISPLAY (see $out/xvfb.log)" xdotool getdisplaygeometry

mkdir -p "$work/dump"
TARVO_UI_DUMP="$work/dump" SDL_VIDEODRIVER=x11 "$@" >"$out/program.log" 2>&1 &
program_pid=$!
# Its first window showing tells that it is ready for the steps (and for SIGUSR1).
# By class: a window may have no title (a dialog whose template gives none). xdotool's search
# ends with an X error when a window it walks past is destroyed meanwhile (the program makes
# and drops windows while it starts), so a failed search is tried again until the time is up.
retry_while_alive "$program_pid" "the program showed no window (see $out/program.log)" \
  xdotool search --onlyvisible --class '.'

# Asks the program for its window tree, and with "pictures" for its window pictures too; false
# when it does not answer in time.
request_dump() {
  rm -f "$work/dump/done" "$work/dump"/window-*.png
  kill -0 "$program_pid" 2>/dev/null || fail "the program has ended (see $out/program.log)"
  if [ "${1:-}" = pictures ]; then kill -USR2 "$program_pid"; else kill -USR1 "$program_pid"; fi
  for _ in $(seq 200); do
    [ -f "$work/dump/done" ] && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to fifteen seconds (a loaded or sanitizer-slowed program answers late) for the tree to
# have (or, with "not", to lack) a line matching $2.
wait_for_tree() {
  local want="$1" pattern="$2"
  for _ in $(seq 75); do
    if request_dump; then
      if grep -Eq -- "$pattern" "$work/dump/tree.txt"; then
        [ "$want" = "has" ] && return 0
      else
        [ "$want" = "lacks" ] && return 0
      fi
    fi
    sleep 0.2
  done
  return 1
}

# The screen point $2 and $3 percent across the window with control id $1, from the latest tree.
point_in() {
  local line
  line=$(grep -E -m1 -- " id=$1 " "$work/dump/tree.txt") || return 1
  [[ "$line" =~ \((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]] || return 1
  local left=${BASH_REMATCH[1]} top=${BASH_REMATCH[2]} right=${BASH_REMATCH[3]} bottom=${BASH_REMATCH[4]}
  echo "$((left + (right - left) * $2 / 100)) $((top + (bottom - top) * $3 / 100))"
}

run_step() {
  local verb="$1" rest="$2"
  case "$verb" in
    wait-window) wait_for_tree has "^[^ ].* \"$rest\" .* visible" || fail "no window \"$rest\" showed" ;;
    click | right-click)
      request_dump || fail "the program did not answer"
      local point id px py button=1
      [ "$verb" = right-click ] && button=3
      read -r id px py <<<"$rest"
      point=$(point_in "$id" "${px:-50}" "${py:-50}") || fail "no control with id $id"
      # shellcheck disable=SC2086  # the point is two numbers
      xdotool mousemove $point click "$button"
      ;;
    click-at)
      # shellcheck disable=SC2086
      xdotool mousemove $rest click 1
      ;;
    drag-at)
      local x y dx dy
      read -r x y dx dy <<<"$rest"
      xdotool mousemove "$x" "$y" mousedown 1
      for i in $(seq 10); do
        xdotool mousemove "$((x + dx * i / 10))" "$((y + dy * i / 10))"
        sleep 0.02
      done
      xdotool mouseup 1
      ;;
    type) xdotool type --delay 40 -- "$rest" ;;
    key)
      # shellcheck disable=SC2086  # several keys
      xdotool key --delay 60 $rest
      ;;
    sleep) sleep "$rest" ;;
    dump)
      request_dump pictures || fail "the program did not answer"
      cp "$work/dump/tree.txt" "$out/$rest.txt"
      for picture in "$work/dump"/window-*.png; do
        [ -f "$picture" ] && cp "$picture" "$out/$rest-$(basename "$picture")"
      done
      import -display "$DISPLAY" -window root "$out/$rest-screen.png" || fail "import could not take the screen"
      ;;
    expect) wait_for_tree has "$rest" || fail "no line matches: $rest" ;;
    expect-not) wait_for_tree lacks "$rest" || fail "a line matches: $rest" ;;
    *) fail "unknown step" ;;
  esac
}

step_number=0
while IFS= read -r step || [ -n "$step" ]; do
  step_number=$((step_number + 1))
  step="${step#"${step%%[![:space:]]*}"}"
  step="${step%"${step##*[![:space:]]}"}"
  [ -z "$step" ] || [ "${step:0:1}" = "#" ] && continue
  verb="${step%% *}"
  rest=""
  [ "$verb" != "$step" ] && rest="${step#* }"
  run_step "$verb" "$rest"
done < "${steps:-/dev/stdin}"
echo "ui-drive: every step passed; results in $out"
