#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then starts the system.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
echo "Built everything into build/ (programs in build/bin, libraries in build/lib)."
echo "No program of the system can be started yet."
