#!/usr/bin/env bash
# Builds every */*_fuzz.cpp with libFuzzer and the sanitizers into build-fuzz/
# and runs each for FUZZ_SECONDS on its own corpus (the examples as seeds).
# A crash fails the run; its input is left in build-fuzz/ as crash-<name>-*.
# Targets may be named on the command line (runframe/text_fuzz.cpp ...).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-$(nproc)}
out=build-fuzz
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I.)

# The sources a folder's library is made of.
library_sources() {
  ls "$1"/*.cpp | grep -v -e '_test\.cpp$' -e '_fuzz\.cpp$' -e '/main\.cpp$' || true
}
object_of() { echo "$out/obj/${1%.cpp}.o"; }

# Every library object once, in parallel, rebuilt only when its source or a
# header of the tree changed.
newest_header=$(ls -t platform/*.h runframe/*.h descbuild/*.h listconv/*.h | head -1)
for source in $(library_sources platform) $(library_sources runframe) \
              $(library_sources descbuild) $(library_sources listconv); do
  object=$(object_of "$source")
  if [[ ! -e $object || $source -nt $object || $newest_header -nt $object ]]; then
    echo "$source $object"
  fi
done | xargs -r -P "$jobs" -n 2 sh -c 'mkdir -p "$(dirname "$2")" &&
  clang++ $0 -fsanitize=fuzzer-no-link -c "$1" -o "$2"' "${flags[*]}"

failed=0
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(*/*_fuzz.cpp)
for target in "${targets[@]}"; do
  folder=$(dirname "$target")
  name=$(basename "$target" .cpp)
  objects=()
  for source in $(library_sources platform) $(library_sources runframe); do objects+=("$(object_of "$source")"); done
  if [[ $folder != runframe && $folder != platform ]]; then
    for source in $(library_sources "$folder"); do objects+=("$(object_of "$source")"); done
  fi
  echo "== $name: building"
  clang++ "${flags[@]}" -fsanitize=fuzzer "$target" "${objects[@]}" -ldl -lpthread -o "$out/$name"
  mkdir -p "$out/corpus/$name"
  echo "== $name: running for $seconds s"
  # Absolute paths: a target may change its working directory.
  here=$(pwd)
  if ! "$here/$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
         -artifact_prefix="$here/$out/crash-$name-" -print_final_stats=1 \
         "$here/$out/corpus/$name" "$here/examples" >"$out/$name.log" 2>&1; then
    echo "!! $name failed; see $out/$name.log and $out/crash-$name-*"
    tail -30 "$out/$name.log"
    failed=1
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$out/$name.log" | tail -1
  fi
done
exit $failed
