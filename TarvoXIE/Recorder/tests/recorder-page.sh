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
