#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then starts the system: the local
# public web pages (fakeweb) and the capture-server program (zprlite) with its own relay, in a
# window when a display is there, else headless, logged in and broadcasting, watched for a few
# seconds by a raw viewer (viewerplay). They run until interrupted (Ctrl-C), or for
# ZPR_RUN_SECONDS seconds when that is set.
#
#   ZPR_RELAY_PORT  media port of zprlite's relay (default 8554; the object broker takes the next)
#   ZPR_USER, ZPR_PASSWORD  the login of the headless run (default demo@example, demo)
#   ZPR_WEB_PORT    port of the local web pages (default 8580)
#   ZPR_RUN_SECONDS stop after this many seconds (for smoke tests); unset: run until interrupted
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
echo "Built everything into build/ (programs in build/bin, libraries in build/lib)."

# While the capture control is not built, the test capture control stands in for it under the
# capture control's class id, broadcasting synthetic pictures, so that its hosts run whole.
if [[ ! -e build/lib/libtarvoxie.so ]]; then
  control_key='HKCR\CLSID\{5E50769C-7454-493D-B113-70FF9F7CB7E3}\InprocServer32'
  ./build/bin/tarvoreg set "$control_key" '' "$PWD/build/lib/libtest_capture_control.so"
  ./build/bin/tarvoreg set "$control_key" ThreadingModel Apartment
  export TARVO_TEST_CAPTURE_BROADCAST=1
  echo "Capture control: the test capture control stands in (build/lib/libtest_capture_control.so)."
fi

relay_port="${ZPR_RELAY_PORT:-8554}"
web_port="${ZPR_WEB_PORT:-8580}"
user="${ZPR_USER:-demo@example}"
password="${ZPR_PASSWORD:-demo}"

# The capture-server program's profile: its own relay on unprivileged ports, the login at that
# relay's broker, the availability test against it too, and the local web pages.
settings='HKCU\Software\TARVO Sight Lite 1.0\Tarvo Sight Lite\Settings'
./build/bin/tarvoreg set --dword "$settings" LocalServerPort "$relay_port"
./build/bin/tarvoreg set --dword "$settings" LoginServerPortDefault "$relay_port"
./build/bin/tarvoreg set --dword "$settings" PublicServerPortDefault "$relay_port"
./build/bin/tarvoreg set "$settings" WebHost 127.0.0.1
./build/bin/tarvoreg set --dword "$settings" WebPort "$web_port"

pids=()
stop_all() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all INT TERM EXIT

./build/bin/fakeweb "$web_port" &
pids+=($!)
echo "Public web pages: http://127.0.0.1:$web_port (login, logout, channel directory)."

if [[ -n "${DISPLAY:-}" ]]; then
  # Real windows: log in (any name and password; the local pages accept everyone) and press
  # Start Broadcast.
  ./build/bin/zprlite &
  pids+=($!)
  echo "zprlite runs in a window: log in, then press Start Broadcast."
else
  ./build/bin/zprlite --login "$user" "$password" --start &
  pids+=($!)
  echo "zprlite runs headless, logged in as $user and broadcasting."
fi
echo "Its relay: media sessions on port $relay_port, object broker on port $((relay_port + 1))."

if [[ -n "${DISPLAY:-}" ]]; then
  echo "Once broadcasting, watch the channel: ./build/bin/deskviewer 127.0.0.1:$relay_port USER PASSWORD USER"
  echo "(or open deskviewer and connect to 127.0.0.1, port $relay_port)."
else
  # A raw viewer of the channel, which takes the broadcaster's name: it prints what it received.
  sleep 4
  ./build/bin/viewerplay "127.0.0.1:$relay_port" "$user" "" "$user" --seconds "${ZPR_VIEW_SECONDS:-5}" --buffer 500 || true
fi

if [[ -n "${ZPR_RUN_SECONDS:-}" ]]; then
  echo "Running for $ZPR_RUN_SECONDS seconds."
  sleep "$ZPR_RUN_SECONDS"
  # Both must still be running: a program that could not listen has ended by now.
  for pid in "${pids[@]}"; do kill -0 "$pid"; done
else
  echo "Press Ctrl-C to stop."
  wait -n "${pids[@]}"
fi
