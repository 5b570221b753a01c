#!/bin/sh
# A page plays the library's bundled chime through the sound player hosted by xiehost as an
# untrusted page: the library registered with regsvr, the sound written into a WAV file.
# Usage: sound-player-page.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TARVO_ROOT="$root" TARVO_UI_BACKEND=headless TARVO_SOUND_OUT="wavfile:$root/out.wav"
"$build/bin/regsvr" "$build/lib/libtarvoxie.so" >/dev/null
"$build/bin/xiehost" --headless --script "$source/sound-player.commands" "$source/sound-player.html" >"$root/lines"
cat "$root/lines"
expected='hosted sounds
call PlaySound ok
wait nothing timed out
call PlaySound ok
quit'
[ "$(cat "$root/lines")" = "$expected" ] || { echo "unexpected output"; exit 1; }
# 0.6 s of 16-bit PCM at 8000 Hz is 9600 bytes after the 44-byte header.
size=$(wc -c <"$root/out.wav")
echo "played $size bytes"
[ "$size" -ge 9644 ] || { echo "the chime did not play"; exit 1; }
