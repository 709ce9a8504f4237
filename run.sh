#!/usr/bin/env bash
# Builds Pagelift against the sample service and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo
exec ./build/demo/shell/Pagelift
