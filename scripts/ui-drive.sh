#!/usr/bin/env bash
# Starts a program of ours on a private X display (Xvfb), drives it with the mouse and keyboard
# (xdotool) and saves what it shows (the program's window tree and window pictures, and a
# picture of the whole screen taken with ImageMagick's import).
#
#   scripts/ui-drive.sh [--out DIR] [--steps FILE] [--wm both|none|openbox] PROGRAM [ARGS...]
#
# A desktop has a window manager, which places, moves, minimises, focuses and closes windows by
# itself; a bare display has none. With --wm both (the default where openbox is installed; none
# elsewhere) the steps run twice, on a display of their own each: first without a manager (results
# in DIR), then with openbox (results in DIR/wm, the program's TARVO_ROOT starting again as it was
# before the first run, in TARVO_ROOT-wm).
#
# Steps come one a line from FILE (standard input without --steps); lines starting with '#' are
# comments:
#   wait-window TEXT      waits until a shown window has the text TEXT
#   click ID [PX PY]      clicks the window with that control id: at its middle, or PX and PY
#                         percent of its width and height from its top left corner
#   right-click ID [PX PY]  the same with the right button
#   click-at X Y          clicks a screen point
#   click-caption TEXT PART  clicks a button of the caption our frame draws on the window titled
#                         TEXT: minimize or close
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
#   expect-drawn REGEX    waits up to fifteen seconds until the screen shows a picture (more than
#                         one colour) where the window tree's first line matching REGEX stands:
#                         the window has been drawn and reached the display
# Steps that change a window from outside the program, as a window manager or a person through
# it does (TEXT is the window's title, which may be empty: "move  X Y"):
#   move TEXT X Y         moves the window's top left to the screen point X, Y and waits until the
#                         program's window tree has it where the display shows it
#   resize TEXT W H       makes a window with a sizing border W x H pixels and waits until the
#                         program's window tree has it so
#   focus TEXT            gives the window the keyboard (through the manager when one runs)
#   focus-other           gives the keyboard to a window of another program (xmessage)
#   minimize TEXT         minimises the window through the manager and waits until the program
#                         has it minimised (an owned window: hidden with its owner, minimised in its
#                         place); without a manager the step does nothing
#   restore TEXT          restores and activates a minimised window through the manager and waits
#                         until the manager shows it again with the keyboard on one of the
#                         program's windows (it, or a modal dialog it owns, which takes the
#                         keyboard in its place) and the program has it restored; without a
#                         manager nothing
#   close TEXT            closes the window from the manager (its close key, Alt+F4, which the
#                         manager takes); without a manager the window takes the same key itself
#   destroy TEXT          destroys the window's X window, as a tool or a manager's last resort does
#   expect-front TEXT     with a manager, waits up to fifteen seconds for the window to stand in front
#                         of the program's other windows in the manager's stacking; without one
#                         nothing (no manager raises a window by itself)
#   expect-hidden TEXT    with a manager, waits up to fifteen seconds until the display shows no window
#                         TEXT (the manager minimised it with its owner); without one nothing
#   expect-exit [STATUS]  waits up to fifteen seconds for the program to end, and fails unless it
#                         ends with STATUS (0 unless given)
#   expect-log REGEX      fails unless a line of the program's output (DIR/program.log, its
#                         standard error and, unless redirected, its standard output) matches REGEX
# Steps that look at the controls shown, and use the display's clipboard and primary selection as
# another program does (xclip; a run with them is skipped with 77 where it is missing):
#   expect-within ID      waits up to fifteen seconds until the window with control id ID lies wholly
#                         inside each window that holds it, up to its top-level window: nothing of
#                         it is cut off
#   middle-click ID [PX PY]  clicks the middle button, as "click" the left one
#   set-clipboard TEXT    puts TEXT on the clipboard
#   expect-clipboard TEXT waits up to fifteen seconds until the clipboard holds exactly TEXT
#   expect-primary TEXT   the same for the primary selection
#
# The program must show itself through the SDL2 backend; the script asks it for its window tree
# by SIGUSR1 (and for its window pictures too by SIGUSR2) with TARVO_UI_DUMP set. Exit status: 0 when every step passed, 1 when one failed,
# 77 when Xvfb, xdotool or import is missing (so that a test runner counts it as skipped).
set -euo pipefail

out="ui-drive-out"
steps=""
wm=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --steps) steps="$2"; shift 2 ;;
    --wm) wm="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "ui-drive: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: ui-drive.sh [--out DIR] [--steps FILE] [--wm both|none|openbox] PROGRAM [ARGS...]" >&2; exit 2; }
if [ -z "$wm" ]; then
  wm=none
  command -v openbox >/dev/null 2>&1 && wm=both
fi
case "$wm" in
  none | openbox) ;;
  both)
    # Each run on its own display, the second with the program's per-user files as they were
    # before the first.
    wm_root=""
    if [ -n "${TARVO_ROOT:-}" ]; then
      wm_root="${TARVO_ROOT%/}-wm"
      rm -rf "$wm_root"
      [ -d "$TARVO_ROOT" ] && cp -a "$TARVO_ROOT" "$wm_root"
    fi
    step_args=()
    [ -n "$steps" ] && step_args=(--steps "$steps")
    if [ -z "$steps" ]; then
      # Standard input can be read once: both runs take a copy.
      steps_copy=$(mktemp)
      trap 'rm -f "$steps_copy"' EXIT
      cat >"$steps_copy"
      step_args=(--steps "$steps_copy")
    fi
    status=0
    "$0" --out "$out" "${step_args[@]}" --wm none "$@" || status=$?
    [ "$status" -ne 0 ] && exit "$status"
    echo "ui-drive: again with a window manager (openbox)"
    if [ -n "$wm_root" ]; then
      TARVO_ROOT="$wm_root" "$0" --out "$out/wm" "${step_args[@]}" --wm openbox "$@"
    else
      "$0" --out "$out/wm" "${step_args[@]}" --wm openbox "$@"
    fi
    exit $?
    ;;
  *) echo "ui-drive: --wm takes both, none or openbox" >&2; exit 2 ;;
esac

tools=(Xvfb xdotool import)
[ "$wm" = openbox ] && tools+=(openbox xprop)
clipboard_steps='^[[:space:]]*(set-clipboard|expect-clipboard|expect-primary)( |$)'
[ -n "$steps" ] && grep -Eq "$clipboard_steps" "$steps" && tools+=(xclip)
for tool in "${tools[@]}"; do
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
wm_pid=""
other_pid=""
cleanup() {
  local status=$?
  for pid in $program_pid $other_pid $wm_pid $xvfb_pid; do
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
# UI_DRIVE_DISPLAY (":51") names the number instead, where several people share a machine.
# shellcheck disable=SC2086  # no number, or one
Xvfb ${UI_DRIVE_DISPLAY:-} -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$out/xvfb.log" &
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

# The manager names itself on the root window once it manages the screen.
wm_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
if [ "$wm" = openbox ]; then
  # A display that has just served its first client may still turn the next one away: the
  # manager is started again, a few times, when it could not open the display.
  for _ in 1 2 3; do
    openbox --sm-disable >"$out/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
      wm_named && break
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    wm_named && break
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
    sleep 0.5
  done
  [ -n "$wm_pid" ] || { echo "ui-drive: openbox did not start (see $out/openbox.log)" >&2; exit 1; }
fi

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

# Waits up to fifteen seconds for the window titled $1 to be minimised, or, an owned window, hidden
# with its owner, which the program minimised in its place.
minimized_or_gone_with_owner() {
  for _ in $(seq 75); do
    if request_dump; then
      grep -Eq -- "^[^ ].* \"$1\" .* iconic" "$work/dump/tree.txt" && return 0
      if grep -Eq -- "^[^ ].* iconic" "$work/dump/tree.txt" &&
        ! grep -Eq -- "^[^ ].* \"$1\" .*visible" "$work/dump/tree.txt"; then
        return 0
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

# The X window of the program's shown window titled $1 (any of its windows with "all").
x_window() {
  local only=--onlyvisible
  [ "${2:-}" = all ] && only=""
  # shellcheck disable=SC2086
  xdotool search --all $only --pid "$program_pid" --name "^$1\$" 2>/dev/null | head -n1
}

# The same, failing the step when there is none.
x_window_or_fail() {
  local window
  window=$(x_window "$@") || true
  [ -n "$window" ] || fail "no window \"$1\" shown"
  echo "$window"
}

# Where the display shows the X window $1: "X Y".
x_place() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y"
}

# Whether the display shows the X window $1 again and the manager has given the keyboard to one of
# the program's windows: to it, or to a window of the program in front of it that takes the
# keyboard in its place (a modal dialog it owns), so that it never becomes the active one itself.
shown_with_keyboard_on_program() {
  local active
  xdotool search --all --onlyvisible --pid "$program_pid" --class '.' 2>/dev/null | grep -qx -- "$1" || return 1
  active=$(xdotool getactivewindow 2>/dev/null) || return 1
  xdotool search --all --pid "$program_pid" --class '.' 2>/dev/null | grep -qx -- "$active"
}

# The program's shown X window that the manager stacks in front of its others (decimal, as
# xdotool gives it).
front_window() {
  local ours front="" id
  ours=" $(xdotool search --onlyvisible --pid "$program_pid" --name '.*' 2>/dev/null | tr '\n' ' ') "
  # The manager lists the windows it manages from the bottom up.
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING | grep -oE '0x[0-9a-f]+'); do
    [[ "$ours" == *" $((id)) "* ]] && front=$((id))
  done
  echo "$front"
}

# Waits until the program's tree has its window titled $1 with its top left at "$2 $3".
wait_placed() {
  local title="$1" x="$2" y="$3"
  wait_for_tree has "^[^ ].* \"$title\" .*visible.* \($x,$y\)-" ||
    fail "the program does not have \"$title\" at $x,$y, where the display shows it"
}

# The size of the shown window titled $1 in the latest tree: "W H".
tree_size() {
  local line
  line=$(grep -E -m1 "^[^ ].* \"$1\" .*visible" "$work/dump/tree.txt") || return 0
  [[ "$line" =~ \((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]] || return 0
  echo "$((BASH_REMATCH[3] - BASH_REMATCH[1])) $((BASH_REMATCH[4] - BASH_REMATCH[2]))"
}

# Whether the window with control id $1 lies wholly inside each window above it in the latest
# tree (its parent, the parent's parent, up to its top-level window).
shown_whole() {
  local lines=() i depth indent line l t r b
  mapfile -t lines <"$work/dump/tree.txt"
  for ((i = 0; i < ${#lines[@]}; i++)); do [[ "${lines[i]}" == *" id=$1 "* ]] && break; done
  [ "$i" -lt "${#lines[@]}" ] || return 1
  line=${lines[i]}
  [[ "$line" =~ \((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]] || return 1
  l=${BASH_REMATCH[1]} t=${BASH_REMATCH[2]} r=${BASH_REMATCH[3]} b=${BASH_REMATCH[4]}
  indent=${line%%[! ]*}
  depth=${#indent}
  for ((i--; i >= 0 && depth > 0; i--)); do
    line=${lines[i]}
    indent=${line%%[! ]*}
    [ "${#indent}" -lt "$depth" ] || continue
    depth=${#indent}
    [[ "$line" =~ \((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]] || return 1
    ((l >= BASH_REMATCH[1] && t >= BASH_REMATCH[2] && r <= BASH_REMATCH[3] && b <= BASH_REMATCH[4])) || return 1
  done
  return 0
}

# Ends the run as skipped when xclip is missing (steps read from standard input are not looked at
# before they run).
need_xclip() {
  command -v xclip >/dev/null 2>&1 && return 0
  echo "ui-drive: xclip is missing (scripts/deps.sh installs it); skipping" >&2
  exit 77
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
    click-caption)
      local title part line
      [[ "$rest" =~ ^(.*)\ (minimize|close)$ ]] || fail "click-caption takes a title and minimize or close"
      title=${BASH_REMATCH[1]} part=${BASH_REMATCH[2]}
      request_dump || fail "the program did not answer"
      line=$(grep -E -m1 "^[^ ].* \"$title\" style=0x[0-9A-F]+ .*visible" "$work/dump/tree.txt") ||
        fail "no window \"$title\" shown"
      [[ "$line" =~ style=0x([0-9A-F]+).*\((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]] ||
        fail "no place for \"$title\""
      # As platform/ui/NonClient.h lays the caption out: 18 high inside the frame (4 wide with a
      # sizing border, else 3), the close button 16 wide 2 in from its right, the minimise button
      # 2 left of that.
      local style=$((16#${BASH_REMATCH[1]})) top=${BASH_REMATCH[3]} right=${BASH_REMATCH[4]} frame=3 x
      (( style & 0x40000 )) && frame=4
      x=$((right - frame - 2 - 8))
      [ "$part" = minimize ] && x=$((x - 16 - 2))
      xdotool mousemove "$x" "$((top + frame + 9))" click 1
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
    move)
      local title x y window
      [[ "$rest" =~ ^(.*)\ (-?[0-9]+)\ (-?[0-9]+)$ ]] || fail "move takes a title and a point"
      title=${BASH_REMATCH[1]} x=${BASH_REMATCH[2]} y=${BASH_REMATCH[3]}
      window=$(x_window_or_fail "$title")
      xdotool windowmove --sync "$window" "$x" "$y" || true
      # shellcheck disable=SC2046
      wait_placed "$title" $(x_place "$window")
      ;;
    resize)
      local title w h window
      [[ "$rest" =~ ^(.*)\ ([0-9]+)\ ([0-9]+)$ ]] || fail "resize takes a title, a width and a height"
      title=${BASH_REMATCH[1]} w=${BASH_REMATCH[2]} h=${BASH_REMATCH[3]}
      window=$(x_window_or_fail "$title")
      xdotool windowsize --sync "$window" "$w" "$h" || true
      for _ in $(seq 75); do
        request_dump && [ "$(tree_size "$title")" = "$w $h" ] && return 0
        sleep 0.2
      done
      fail "the program does not have \"$title\" at $w x $h, as the display shows it"
      ;;
    focus)
      local window
      window=$(x_window_or_fail "$rest")
      if [ "$wm" = openbox ]; then xdotool windowactivate --sync "$window"; else xdotool windowfocus --sync "$window"; fi
      ;;
    focus-other)
      if [ -z "$other_pid" ]; then
        xmessage -geometry +700+600 -name other "another program" >/dev/null 2>&1 &
        other_pid=$!
        retry_while_alive "$other_pid" "xmessage showed no window" xdotool search --onlyvisible --classname "^other\$"
      fi
      local other
      other=$(xdotool search --onlyvisible --classname "^other\$" | head -n1)
      if [ "$wm" = openbox ]; then xdotool windowactivate --sync "$other"; else xdotool windowfocus --sync "$other"; fi
      ;;
    minimize)
      [ "$wm" = openbox ] || return 0
      local window
      window=$(x_window_or_fail "$rest")
      xdotool windowminimize --sync "$window"
      minimized_or_gone_with_owner "$rest" || fail "the program did not minimise \"$rest\""
      ;;
    restore)
      [ "$wm" = openbox ] || return 0
      local window
      window=$(x_window_or_fail "$rest" all)
      # Not xdotool's --sync: it waits for the window itself to become the active one, which a
      # window disabled under its modal dialog never does, and then gives up after 15 seconds.
      xdotool windowactivate "$window"
      local shown=""
      for _ in $(seq 150); do
        shown_with_keyboard_on_program "$window" && shown=yes && break
        sleep 0.1
      done
      [ -n "$shown" ] || fail "the manager did not show \"$rest\" again with the keyboard on the program"
      wait_for_tree lacks "^[^ ].* \"$rest\" .* iconic" || fail "the program did not restore \"$rest\""
      # The program takes the keyboard the manager gave it a moment after the window shows (or its
      # modal box does): a key sent before that finds no window to go to.
      wait_for_tree has "^[^ ].* visible.* active( |$)" ||
        fail "no window of the program took the keyboard after \"$rest\" was restored"
      ;;
    close)
      local window
      window=$(x_window_or_fail "$rest")
      if [ "$wm" = openbox ]; then
        xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
      else
        xdotool windowfocus --sync "$window" key --clearmodifiers alt+F4
      fi
      ;;
    destroy)
      local window
      window=$(x_window_or_fail "$rest")
      xdotool windowclose "$window"
      ;;
    expect-front)
      [ "$wm" = openbox ] || return 0
      local window
      window=$(x_window_or_fail "$rest")
      for _ in $(seq 75); do
        [ "$(front_window)" = "$window" ] && return 0
        sleep 0.2
      done
      fail "\"$rest\" does not stand in front of the program's other windows"
      ;;
    expect-hidden)
      [ "$wm" = openbox ] || return 0
      for _ in $(seq 75); do
        [ -z "$(x_window "$rest")" ] && return 0
        sleep 0.2
      done
      fail "the display still shows \"$rest\""
      ;;
    expect-exit)
      # The program ends by itself, with the status asked for (0), within fifteen seconds.
      local code=0 expected="${rest:-0}"
      for _ in $(seq 150); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
      wait "$program_pid" || code=$?
      program_pid=""
      [ "$code" -eq "$expected" ] || fail "the program ended with $code, not $expected (see $out/program.log)"
      ;;
    expect-log) grep -Eq -- "$rest" "$out/program.log" || fail "no line of $out/program.log matches: $rest" ;;
    expect-within)
      for _ in $(seq 75); do
        request_dump && shown_whole "$rest" && return 0
        sleep 0.2
      done
      fail "the window with id $rest is cut off (or not there)"
      ;;
    middle-click)
      request_dump || fail "the program did not answer"
      local point id px py
      read -r id px py <<<"$rest"
      point=$(point_in "$id" "${px:-50}" "${py:-50}") || fail "no control with id $id"
      # shellcheck disable=SC2086  # the point is two numbers
      xdotool mousemove $point click 2
      ;;
    set-clipboard)
      need_xclip
      # xclip stays to hand the text over until another program takes the clipboard.
      printf '%s' "$rest" | xclip -selection clipboard -i >/dev/null 2>&1
      ;;
    expect-clipboard | expect-primary)
      need_xclip
      local selection=clipboard
      [ "$verb" = expect-primary ] && selection=primary
      for _ in $(seq 75); do
        [ "$(xclip -o -selection "$selection" 2>/dev/null)" = "$rest" ] && return 0
        sleep 0.2
      done
      fail "the $selection holds \"$(xclip -o -selection "$selection" 2>&1)\", not \"$rest\""
      ;;
    expect) wait_for_tree has "$rest" || fail "no line matches: $rest" ;;
    expect-drawn)
      local line left top width height
      for _ in $(seq 75); do
        if request_dump && line=$(grep -E -m1 -- "$rest" "$work/dump/tree.txt") &&
          [[ "$line" =~ \((-?[0-9]+),(-?[0-9]+)\)-\((-?[0-9]+),(-?[0-9]+)\)$ ]]; then
          left=${BASH_REMATCH[1]} top=${BASH_REMATCH[2]}
          width=$((BASH_REMATCH[3] - left)) height=$((BASH_REMATCH[4] - top))
          if [ "$width" -gt 0 ] && [ "$height" -gt 0 ] &&
            import -display "$DISPLAY" -window root "$work/screen.png" 2>/dev/null &&
            [ "$(convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage \
                  -format '%[fx:standard_deviation>0]' info: 2>/dev/null)" = 1 ]; then
            return 0
          fi
        fi
        sleep 0.2
      done
      fail "the display shows no picture where this line's window stands: $rest"
      ;;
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
