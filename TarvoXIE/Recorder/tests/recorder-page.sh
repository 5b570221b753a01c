#!/bin/sh
# A page hosts the recorder through xiehost as untrusted content: the library registered with
# regsvr, the Options PARAM read, the dialog drawn into a screenshot.
# Usage: recorder-page.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TARVO_ROOT="$root" TARVO_UI_BACKEND=headless TARVO_SOUND_OUT=none TARVO_CAPTURE_DEVICES=synthetic
"$build/bin/regsvr" "$build/lib/libtarvoxie.so" >/dev/null
cd "$root"
"$build/bin/xiehost" --headless --size 520x460 --script "$source/recorder.commands" "$source/recorder.html" >"$root/lines"
cat "$root/lines"
expected='hosted recorder
Options = uploadurl="http://127.0.0.1:9/upload?name=note" 
wait nothing timed out
screenshot recorder-page.png ok
quit'
[ "$(cat "$root/lines")" = "$expected" ] || { echo "unexpected output"; exit 1; }
[ -s "$root/recorder-page.png" ] || { echo "no screenshot"; exit 1; }

# Without --size the page's OBJECT (503 by 439) sizes the window, as a browser would: the whole
# dialog shows. A PNG's width and height are the big-endian words at bytes 16 and 20.
"$build/bin/xiehost" --headless --script "$source/recorder.commands" "$source/recorder.html" >"$root/lines"
[ "$(cat "$root/lines")" = "$expected" ] || { echo "unexpected output without --size"; cat "$root/lines"; exit 1; }
width=$(od -An -j16 -N4 -tu1 "$root/recorder-page.png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
height=$(od -An -j20 -N4 -tu1 "$root/recorder-page.png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
echo "window ${width}x${height}"
# The object, a margin on each side, and the window's frame and title bar around them.
[ "$width" -ge 511 ] && [ "$height" -ge 447 ] || { echo "the window does not hold the page's object"; exit 1; }
