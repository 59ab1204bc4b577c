#!/usr/bin/env bash
# Fails when an include goes up the layers: platform/ is the bottom, then
# runframe/, then the two programs descbuild/ and listconv/, which do not
# include each other. Unit tests (*_test.cpp) and fuzz targets (*_fuzz.cpp)
# beside the code, tests/ and bench/ may include anything. Headers are named
# from the top of the tree ("runframe/text.h"), so a quoted include without
# a folder is refused too. Checks the tree given, or the one this script is in.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# What each folder may include, beside system headers.
declare -A allowed=(
  [platform]="platform"
  [runframe]="platform runframe"
  [descbuild]="platform runframe descbuild"
  [listconv]="platform runframe listconv"
)

status=0
for folder in platform runframe descbuild listconv; do
  while IFS= read -r -d '' source; do
    case $source in *_test.cpp | *_fuzz.cpp) continue ;; esac
    while IFS=: read -r line included; do
      [[ $included == */* ]] && layer=${included%%/*} || layer=""
      if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
        echo "${source#"$root"/}:$line: includes \"$included\"; $folder/ may include only ${allowed[$folder]// /, }" >&2
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$source" |
               sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/' || true)
  done < <(find "$root/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
exit $status
