#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for a few seconds from its seed corpus. A finding ends the script with a failure and
# leaves the input that caused it in build-fuzz/findings.
#   FUZZ_SECONDS  seconds per target (default 4)
#   FUZZ_TARGETS  the targets to run, without their fuzz_ prefix (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
CC=${CC_FUZZ:-clang} CXX=${CXX_FUZZ:-clang++} cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITOR_WERROR=ON -DLUMITOR_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target fuzz fuzz_seeds
seconds=${FUZZ_SECONDS:-4}
targets=${FUZZ_TARGETS:-"users_dat express_cf0 message_base leechers settings reward_amount journal key_decoder elf_image picture_block web_text dos_path"}
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in $targets; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  echo "fuzz_$t: ${seconds}s"
  if ! build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix=build-fuzz/findings/"$t"- -print_final_stats=0 \
      "$corpus" build-fuzz/fuzz-seeds/"$t" >build-fuzz/findings/"$t".log 2>&1; then
    tail -n 40 build-fuzz/findings/"$t".log
    failed+=("$t")
  else
    grep -E '^Done [0-9]+ runs' build-fuzz/findings/"$t".log || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
