#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default build, then the
# address/undefined-behaviour and thread sanitizer builds. Pass preset names to run fewer.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan tsan)

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
done
echo "All tests passed in: ${presets[*]}"
