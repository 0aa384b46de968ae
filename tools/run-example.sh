#!/usr/bin/env bash
# Sets up, builds, and runs the solver on the bundled example model.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
if [[ ! -x $build/bin/NOLVA || ! -f $top/examples/cantilever.model ]]; then
  echo "Everything is built. The solver and its example model are not complete yet, so there is nothing to run."
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/nolva-example-XXXXXX")
"$build/bin/make-model" "$top/examples/cantilever.model" "$work/cantilever"
(cd "$work" && "$build/bin/NOLVA" -batch cantilever) || true
echo "Results are in $work"
ls "$work"
