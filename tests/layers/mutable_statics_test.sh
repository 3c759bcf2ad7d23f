#!/bin/bash
# mutable_statics.sh passes the project's libraries and finds a planted static of each kind.
#   mutable_statics_test.sh NM CXX LIBRARY...
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/mutable_statics.sh
allow=$here/mutable_statics.allow
nm=$1
cxx=$2
shift 2
fail=0

if ! out=$(bash "$check" "$nm" "$allow" "$@"); then
  echo "the libraries hold state that is no object's:"
  echo "$out"
  fail=1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
plant() {  # plant WHAT SOURCE EXPECTED: one object of that source; EXPECTED empty when nothing is flagged
  printf '%s\n' "$2" >"$tmp/planted.cpp"
  if ! "$cxx" -std=c++20 -O2 -c "$tmp/planted.cpp" -o "$tmp/planted.o" 2>"$tmp/err"; then
    echo "$1: does not compile: $(cat "$tmp/err")"
    fail=1
    return
  fi
  out=$(bash "$check" "$nm" "$allow" "$tmp/planted.o")
  code=$?
  if [[ -z $3 ]]; then
    [[ $code == 0 && -z $out ]] || { echo "$1: flagged: $out"; fail=1; }
  else
    [[ $code == 1 && $out == *"$3"* ]] || { echo "$1: not flagged as '$3' (code $code): $out"; fail=1; }
  fi
}
plant "namespace-scope table" 'namespace lumi { int Totals[4]; int* At(int i) { return &Totals[i]; } }' "lumi::Totals"
plant "namespace-scope, anonymous" 'namespace lumi { namespace { bool Open = false; } void Set() { Open = true; } bool Get() { return Open; } }' "Open"
plant "function-local buffer" '#include <string>
namespace lumi { const std::string& Folded(const char* s) { static std::string folded; folded = s; return folded; } }' "(char const*)::folded"
plant "an initialised counter" 'namespace lumi { int Count = 7; int Next() { return ++Count; } }' "lumi::Count"
plant "constants pass" 'namespace lumi { extern const int kTable[3]; const int kTable[3] = {1, 2, 3}; const char* const Names[] = {"a", "b"}; const char* Name(int i) { return Names[i]; } }' ""
plant "an allowed one passes" 'namespace lumi { bool ShowProgress = true; bool* Show() { return &ShowProgress; } }' ""
exit $fail
