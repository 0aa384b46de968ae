#!/usr/bin/env bash
# Sets up, builds, and runs the solver on the bundled example model, then
# says what the run found: how it ended, the largest displacement, and the
# example's reference values ("# check:" lines) against the report.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
model=$top/examples/cantilever.model
work=$(mktemp -d "${TMPDIR:-/tmp}/nolva-example-XXXXXX")
"$build/bin/make-model" "$model" "$work/cantilever"
(cd "$work" && "$build/bin/NOLVA" -batch cantilever) || true
echo "The model database, the report and the result files are in $work"
"$build/bin/example-check" "$model" "$work/cantilever"
