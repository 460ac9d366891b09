#!/usr/bin/env bash
# Whole runs of quex over real trees, through the pipeline, against the
# path that takes one file at a time (-nn): a pattern for every folder of a
# copy of each tree given (a copy, so that nothing changes it during the
# runs), plain, with -e, and with MD4 and MD5 mixed; each stream apart and
# both in one file. The report lines, the messages and the status must be
# those of -nn. CI runs it with quex built under ThreadSanitizer.
#
# Usage: tests/tree_run.sh QUEX TREE...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 QUEX TREE..." >&2; exit 2; }
quex=$(realpath "$1")
[ -x "$quex" ] || { echo "tree_run: no program $1" >&2; exit 2; }
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/quex-tree-XXXXXX")
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/copy" "$work/runs"
for tree in "$@"; do
  mkdir -p "$work/copy/$tree"
  cp -a "$tree/." "$work/copy/$tree/"
done
cd "$work/copy"
patterns=()
while IFS= read -r -d '' folder; do
  patterns+=("$folder/*")
done < <(find . -type d -print0 | sort -z)
half=$(( ${#patterns[@]} / 2 ))

# The start differs by one line: the processor's, or that it was not
# checked. Everything after it must be the same.
drop_processor_line() {
  sed '0,/^\(386 or better processor detected\.\|Not checking processor type\.\)$/{//d}' "$1"
}

failed=0
compare() {
  local name=$1
  shift
  local r=$work/runs/$name status=0 serial_status=0
  "$quex" "$@" >"$r.out" 2>"$r.err" </dev/null || status=$?
  "$quex" "$@" >"$r.both" 2>&1 </dev/null || true
  "$quex" -nn "$@" >"$r.nn.out" 2>"$r.nn.err" </dev/null || serial_status=$?
  "$quex" -nn "$@" >"$r.nn.both" 2>&1 </dev/null || true
  local lines
  lines=$(wc -l <"$r.nn.out")
  if [ "$status" -ne "$serial_status" ]; then
    echo "tree_run: $name: status $status, with -nn $serial_status" >&2
    failed=1
  fi
  if ! cmp -s "$r.out" "$r.nn.out"; then
    echo "tree_run: $name: standard output differs from -nn's:" >&2
    diff "$r.nn.out" "$r.out" | head -20 >&2
    failed=1
  fi
  if ! cmp -s <(drop_processor_line "$r.err") <(drop_processor_line "$r.nn.err"); then
    echo "tree_run: $name: standard error differs from -nn's:" >&2
    diff <(drop_processor_line "$r.nn.err") <(drop_processor_line "$r.err") | head -20 >&2
    failed=1
  fi
  if ! cmp -s <(drop_processor_line "$r.both") <(drop_processor_line "$r.nn.both"); then
    echo "tree_run: $name: both streams in one file differ from -nn's" >&2
    failed=1
  fi
  # A run that found nothing would prove nothing.
  if [ "$lines" -lt 100 ]; then
    echo "tree_run: $name: only $lines report lines" >&2
    failed=1
  fi
  echo "tree_run: $name: $lines report lines, ${#patterns[@]} patterns"
}

compare plain "${patterns[@]}"
compare extended -e "${patterns[@]}"
compare md4-and-md5 -4 "${patterns[@]:0:half}" -5 "${patterns[@]:half}"
exit "$failed"
