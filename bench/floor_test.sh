#!/bin/sh
# quex_floor must read every regular file of the tree exactly once, to its
# end, in every way of dealing them out: a file dealt twice or left out
# would set the floor where no real run can be. And a call that fails must
# end the run with status 1, or a benchmark would time a run that did
# less than its peers.
# Usage: floor_test.sh [EMULATOR...] QUEX_FLOOR
# (the arguments are the command that runs quex_floor)
set -eu
work="$(mktemp -d "${TMPDIR:-/tmp}/quex-floor-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/a/b" "$tree/empty" "$tree/c"
# Sizes about the read size of 57344 bytes, an empty file, and more files
# than some of the counts of workers below.
for size in 0 1 57343 57344 57345 200000; do
  head -c "$size" /dev/zero > "$tree/a/s$size"
done
for i in 1 2 3 4 5 6 7 8 9 10 11; do echo "$i" > "$tree/c/n$i"; done
echo deep > "$tree/a/b/deep"
# Neither a link nor a pipe is a regular file: both are left out.
ln -s ../c/n1 "$tree/a/link"
mkfifo "$tree/a/pipe"

find "$tree" -type f -printf '%s %p\n' |
  awk '{ printf "%032x  %s\n", $1, substr($0, index($0, " ") + 1) }' | sort > "$work/expected"

status=0
for mode in "--threads 1" "--threads 3" "--threads 40" "--processes 1" "--processes 4" \
            "--processes 4 --round-robin" "--threads 5 --round-robin" "--threads 3 --zero-read"; do
  # shellcheck disable=SC2086
  "$@" $mode --lines "$tree" > "$work/lines" ||
    { echo "quex_floor $mode: status $? over a tree that it can read" >&2; status=1; }
  sort "$work/lines" > "$work/got"
  if ! cmp -s "$work/expected" "$work/got"; then
    echo "quex_floor $mode: lines differ from find's list" >&2
    diff "$work/expected" "$work/got" >&2 || true
    status=1
  fi
done

# A file that a writer holds cannot take the shared lock; the run fails.
exec 9> "$tree/c/n5"
flock -x 9
for mode in "--threads 1" "--threads 3" "--processes 3"; do
  # shellcheck disable=SC2086
  if "$@" $mode "$tree" 2> "$work/error"; then
    echo "quex_floor $mode: status 0 with a file it could not lock" >&2
    status=1
  elif ! grep -q "locking $tree/c/n5" "$work/error"; then
    echo "quex_floor $mode: no message for the file it could not lock" >&2
    status=1
  fi
done
exec 9>&-

if "$@" "$work/none" 2> /dev/null; then
  echo "quex_floor: status 0 for a folder that does not exist" >&2
  status=1
fi
set +e
"$@" --threads 0 "$tree" 2> /dev/null
[ $? -eq 2 ] || { echo "quex_floor: --threads 0 is not a usage error" >&2; status=1; }
exit "$status"
