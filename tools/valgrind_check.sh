#!/usr/bin/env bash
# Runs both programs of build/ (no sanitizers: they do not mix with
# valgrind) under valgrind on a copy of the examples, once as a clean run
# and once with their input missing, so the error report and the shutdown
# run too. Any memory error or leak fails the check. Valgrind's messages go
# to their own log, apart from the programs' standard error, where a failed
# run names its cause.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # folder, program, name of the run, the exit status it ends with
  local log="$work/$3.log" status=0
  (cd "$1" && env -u DOS_DRIVE_C valgrind --quiet --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect,possible --suppressions="$root/tools/valgrind.supp" \
      --log-file="$log" "$build/$2" </dev/null >"$work/$3.out" 2>"$work/$3.err") || status=$?
  if [[ $status != "$4" ]]; then
    echo "valgrind: $3 failed (exit status $status, not $4)"
    cat "$log" "$work/$3.err"
    return 1
  fi
  # This valgrind does not know openat2: it answers ENOSYS, on which the
  # programs open their files by the walk below the root instead. Its
  # warning about that call (and the four lines of advice after it) is no
  # finding.
  awk '/unhandled amd64-linux syscall: 437$/ { skip = 5 } skip > 0 { skip--; next } { print }' "$log" >"$log.kept"
  mv "$log.kept" "$log"
  if [[ -s $log ]]; then
    echo "valgrind: $3 reported:"
    cat "$log"
    return 1
  fi
  echo "valgrind: $3 clean"
}

mkdir "$work/examples" "$work/empty"
cp -r examples/. "$work/examples/"
status=0
# A run that an error report stopped ends with exit status 1.
check "$work/examples" listconv "listconv on the examples" 0 || status=1
check "$work/examples" descbuild "descbuild on the examples" 0 || status=1
check "$work/empty" listconv "listconv without its listing" 1 || status=1
check "$work/empty" descbuild "descbuild without its catalogue" 1 || status=1
grep -q "Records READ: 37  Records WRITTEN: 6" "$work/descbuild on the examples.out" || {
  echo "valgrind: descbuild did not finish the examples"
  status=1
}
exit $status
