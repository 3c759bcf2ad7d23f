#!/bin/bash
# A Status that its caller drops does not compile under the project's warnings, and one that it
# looks at does: COMPILER SOURCE_DIR.
set -u
cxx=$1 src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
body() {
  printf '#include "os/status.h"\nplat::Status Save() { return plat::Status::Code(plat::kDiskWrite); }\nint main() { %s }\n' "$1"
}
compile() { "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$src/src" -x c++ "$1" 2>"$dir/err"; }
body 'return Save().ok() ? 0 : 1;' >"$dir/looked.cpp"
body 'Save(); return 0;' >"$dir/dropped.cpp"
compile "$dir/looked.cpp" || { echo "a Status that is looked at does not compile:"; cat "$dir/err"; exit 1; }
if compile "$dir/dropped.cpp"; then echo "a dropped Status compiles"; exit 1; fi
grep -q "nodiscard\|unused-result\|ignoring return value" "$dir/err" || { echo "the dropped Status fails for another reason:"; cat "$dir/err"; exit 1; }
echo ok
