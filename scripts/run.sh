#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then starts the system: the local
# public web pages (fakeweb), a relay server (zprrelay) that sends its web calls there, a
# broadcast of the synthetic camera with an Ogg Vorbis tone on the channel "livecam"
# (viewercapture, standing in for the capture-server program), and the desktop viewer
# (deskviewer) started on that channel from its command line. All run until interrupted (Ctrl-C),
# or for ZPR_RUN_SECONDS seconds when that is set.
#
#   ZPR_RELAY_PORT  media port of the relay (default 8554; the object broker takes the next one)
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
pids=()
stop_all() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all INT TERM EXIT

./build/bin/fakeweb "$web_port" &
pids+=($!)
./build/bin/zprrelay "$relay_port" --web "127.0.0.1:$web_port" &
pids+=($!)

# The relay must listen before the broadcast binds its objects.
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$((relay_port + 1))") 2>/dev/null && break
  sleep 0.1
done
./build/bin/viewercapture "127.0.0.1:$relay_port" livecam adm --fps 10 --seconds 86400 &
pids+=($!)
./build/bin/deskviewer "127.0.0.1:$relay_port" viewer pw livecam &
pids+=($!)

echo "Public web pages: http://127.0.0.1:$web_port (login, logout, channel directory)."
echo "Relay server: media sessions on port $relay_port, object broker on port $((relay_port + 1))."
echo "Broadcast: channel livecam, the synthetic camera and a 440 Hz tone (viewercapture)."
echo "Desktop viewer: playing livecam (deskviewer; sound on TARVO_SOUND_OUT or the default device)."
if [[ -n "${ZPR_RUN_SECONDS:-}" ]]; then
  echo "Running for $ZPR_RUN_SECONDS seconds."
  sleep "$ZPR_RUN_SECONDS"
  # Both must still be running: a program that could not listen has ended by now.
  for pid in "${pids[@]}"; do kill -0 "$pid"; done
else
  echo "Press Ctrl-C to stop."
  wait -n "${pids[@]}"
fi
