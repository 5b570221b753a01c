#!/bin/sh
# A page's script waits on the player's and the capture control's events by name, through
# xiehost and the registered library. The page is trusted: the capture control is made for the
# capture-server program and refuses untrusted pages.
# Usage: named-events-page.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TARVO_ROOT="$root" TARVO_UI_BACKEND=headless TARVO_SOUND_OUT=none TARVO_CAPTURE_DEVICES=synthetic
"$build/bin/regsvr" "$build/lib/libtarvoxie.so" >/dev/null
"$build/bin/xiehost" --headless --trusted --script "$source/named-events.commands" "$source/named-events.html" >"$root/lines"
cat "$root/lines"
# The capture state's value depends on the devices; its name does not.
for line in 'hosted player' 'hosted camera' 'call player.connect ok' 'event player.ondisconnect' \
  'wait ondisconnect ok' 'call camera.TogglePreview ok' 'wait onstate ok' 'quit'; do
  grep -qxF "$line" "$root/lines" || { echo "missing: $line"; exit 1; }
done
grep -qE '^event camera\.onstate [0-9]+$' "$root/lines" || { echo "no onstate by name"; exit 1; }
if grep -q '^event [a-z]*\.event' "$root/lines"; then echo "an event without its name"; exit 1; fi
