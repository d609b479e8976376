#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor.
# Usage: ./run.sh [workspace]   (default: ./kelvo_workspace/default beside the program)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

workspace="./kelvo_workspace/default"
if [ $# -ge 1 ]; then
  # The program works from its own folder, so a path given here is made absolute first.
  workspace="$(realpath -m -- "$1")"
fi

cd "$root"
./tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kelvo_editor
exec "$root/build/bin/KelvoEditor_Professional" "$workspace"
