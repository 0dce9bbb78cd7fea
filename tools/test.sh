#!/bin/bash
# Installs what is needed, builds uninstall.exe and its tests, and runs every test under
# Wine (each test program in a private prefix inside the build tree). Warnings are errors.
#
# Before that, the format check; after it, clang-tidy over the product sources. Then the
# checked configuration, built with Ninja (the Release build uses Make, so both keep
# working): a Debug build with undefined behaviour trapped and the C++ library's
# assertions on (QOX_SANITIZE) in build-checked/, which runs the unit tests (ctest -L
# unit; the end-to-end tests that start the real program are left out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOX_BUILD_DIR:-$root/build}"
checked="${QOX_CHECKED_BUILD_DIR:-$root/build-checked}"
jobs="$(nproc)"

# Runs a step and says how long it took.
step() {
  local name="$1"
  shift
  local start=$SECONDS
  "$@"
  echo "tools/test.sh: $name took $((SECONDS - start)) s"
}

"$root/tools/install-deps.sh"

step "the format check" "$root/tools/check-format.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQOX_WERROR=ON -DQOX_SANITIZE=OFF
step "the Release build" cmake --build "$build" -j"$jobs"
(cd "$build" && step "the Release tests" ctest --output-on-failure -j2)

step "clang-tidy" "$root/tools/check-tidy.sh"

cmake -S "$root" -B "$checked" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOX_WERROR=ON -DQOX_SANITIZE=ON
step "the checked build" cmake --build "$checked" -j"$jobs" --target unit_tests
(cd "$checked" && step "the checked unit tests" ctest --output-on-failure -j2 -L unit)
