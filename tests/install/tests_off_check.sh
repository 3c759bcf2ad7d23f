#!/usr/bin/env bash
# A user's build, with the tests off, needs neither GoogleTest nor libfaketime: it configures in a
# clean folder with GoogleTest out of reach, looks for neither, and has no test targets.
# tests_off_check.sh SOURCE_DIR PICSHOW_BUILT(0|1)
set -euo pipefail
src=$1 picshow=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
picshow_option=OFF
[ "$picshow" = 1 ] && picshow_option=ON
rc=0
cmake -S "$src" -B "$work/build" -DLUMITOR_BUILD_TESTS=OFF -DLUMITOR_BUILD_PICSHOW="$picshow_option" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log" 2>&1 || rc=$?
check "configures with GoogleTest out of reach (exit $rc)" '[ "$rc" = 0 ]'
[ "$rc" = 0 ] || cat "$work/configure.log"
check "looks for neither GoogleTest nor libfaketime" \
  '! grep -qE "^(GTest_DIR|GTEST_[A-Z_]*|LUMITOR_FAKETIME_LIB)[:=]" "$work/build/CMakeCache.txt"'
check "no test targets" '! cmake --build "$work/build" --target help | grep -qE "test_|make_sample_bbs"'
exit $((fails > 0))
