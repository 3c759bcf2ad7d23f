#!/bin/bash
# The folders of src/ are layers: each may include only its own headers and those of the layers
# below it, given bottom first. Checks every quoted include of every source and header:
#   - "folder/..." names the same layer or one below it (a strict order leaves no room for a cycle);
#   - no include steps out of its folder with "../";
#   - a source's own header (x.cpp's x.h) lies beside it, so that no layer declares what a layer
#     above it defines;
#   - every folder of src/ is a layer, or picshow, which includes no layer and is included by none.
# Usage: include_graph.sh SRC LAYER... ; prints each offending line, exits 1 when there is one.
set -u
src=$1
shift
declare -A rank
i=0
for layer in "$@"; do
  rank[$layer]=$i
  i=$((i + 1))
done
rank[picshow]=-1

bad=0
complain() {
  echo "$1"
  bad=1
}

for dir in "$src"/*/; do
  folder=$(basename "$dir")
  [[ -n ${rank[$folder]+x} ]] || complain "$folder: a folder of src that is not a layer"
done

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ -n ${rank[$folder]+x} ]] || continue
  mine=${rank[$folder]}
  while IFS= read -r hit; do
    line=${hit%%:*}
    target=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${hit#*:}")
    where="$rel:$line: #include \"$target\""
    case $target in
      ../* | */../*) complain "$where steps out of its folder"; continue ;;
      */*) ;;
      *) continue ;;  # a file beside the includer
    esac
    to=${target%%/*}
    own=$(basename "$rel" .cpp)
    if [[ $rel == *.cpp && $(basename "$target") == "$own.h" && $to != "$folder" ]]; then
      complain "$where: the header of $rel lies in $to, not beside it"
    fi
    if [[ -z ${rank[$to]+x} ]]; then
      complain "$where names no layer"
    elif [[ $folder == picshow || $to == picshow ]]; then
      [[ $folder == "$to" ]] || complain "$where crosses between picshow and lumitor"
    elif ((rank[$to] > mine)); then
      complain "$where climbs from $folder to $to"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
exit $bad
