#!/usr/bin/env bash
# Deliberate fuzzing: builds the fuzz test programs with their libraries under
# AddressSanitizer, UndefinedBehaviorSanitizer and the standard library's
# bounds checks (in build-fuzz/, or $FUZZ_BUILD_DIR; JOBS compilers at once)
# and runs them for many rounds, with a time limit per round that stops a
# program on the input that hung.
#
#   tools/run-fuzz.sh [ROUNDS [SEED]] [ctest arguments...]
#
# ROUNDS (default 2000) and SEED (default: each test's own) apply to every
# fuzz test; <NAME>_FUZZ_ROUNDS / <NAME>_FUZZ_SEED in the environment still
# pick one test's settings (NAME: NASTRAN, PATRAN, ABAQUS, EXODUS, STORE,
# READER, ...). FUZZ_ROUND_LIMIT sets the seconds a round may take (default
# 120). Extra arguments go to ctest, e.g. -R Nastran.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
rounds=2000
if [[ ${1:-} =~ ^[0-9]+$ ]]; then rounds=$1; shift; fi
if [[ ${1:-} =~ ^[0-9]+$ ]]; then export FUZZ_SEED=$1; shift; fi
export FUZZ_ROUNDS=$rounds
export FUZZ_ROUND_LIMIT=${FUZZ_ROUND_LIMIT:-120}

# Only the fuzz programs (and what they link) are built.
BUILD_DIR=$build BUILD_TARGET=fuzz_programs \
  CMAKE_ARGS="-DTARNVALE_FUZZ_SANITIZE=ON -DTARNVALE_BENCHMARKS=OFF ${CMAKE_ARGS:-}" \
  "$top/tools/setup.sh"
cd "$build"
ctest --output-on-failure -L fuzz -j "${JOBS:-$(nproc)}" "$@"
