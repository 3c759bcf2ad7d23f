#!/usr/bin/env bash
# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMITOR_SANITIZE=ON -DLUMITOR_WERROR=ON
cmake --build build-asan -j"$(nproc)"
# The end-to-end tests preload libfaketime ahead of the ASan runtime.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE bench
