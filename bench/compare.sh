#!/usr/bin/env bash
# Whole-process comparison of quex with the tools a user would pick instead:
#   MD5 of a 1 GiB file:  md5sum, openssl dgst -md5, rhash --md5
#   MD4 of the same file: openssl dgst -md4 (legacy provider), rhash --md4
#   20,000 files of 1 KiB: quex's own search for '*' against md5sum over the
#   shell's glob
# Each case runs in rounds: every command once per round, in turn, so that
# a change in the machine's speed during the run falls on all of them
# alike. The script prints the median wall time of each command, the ratio
# of quex's median to each peer's, and the peak memory of each; with strace
# present, also the system calls per file of the 20,000-file case.
#
# Usage: bench/compare.sh [--runs N] [--work DIR] [--quex PATH]...
#   --runs N    rounds per case (default 11)
#   --work DIR  where the test files are made and kept for the next run
#               (default: $TMPDIR/quex-compare, or /tmp/quex-compare);
#               it needs 1.1 GiB of room
#   --quex PATH the quex to measure (default: build/quex of this checkout);
#               given more than once, every build runs in the same rounds
#               and each gets its own ratios
#
# Timing is by hyperfine when it is installed (Debian: apt-get install
# hyperfine), which takes the shell's start-up time off every figure; else
# by the script's own loop, which counts it. Peers that are not installed
# are skipped with a message.
#
# Every command writes its report to a regular file, as a user who keeps
# the digests does. Not /dev/null: quex writes unbuffered to a character
# device, and /dev/null is one, so its output costs would differ from a
# real run's.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs=11
work="${TMPDIR:-/tmp}/quex-compare"
quexes=()

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --quex) quexes+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done

[ ${#quexes[@]} -gt 0 ] || quexes=("$here/../build/quex")
for ((i = 0; i < ${#quexes[@]}; i++)); do
  if [ ! -x "${quexes[$i]}" ]; then
    echo "compare.sh: no quex at ${quexes[$i]}; build it first:" >&2
    echo "  cmake -S . -B build && cmake --build build" >&2
    exit 1
  fi
  quexes[$i]="$(cd "$(dirname "${quexes[$i]}")" && pwd)/$(basename "${quexes[$i]}")"
done
quex="${quexes[0]}"

have() { command -v "$1" >/dev/null 2>&1; }

if have hyperfine; then
  timer=hyperfine
else
  timer=loop
  echo "hyperfine is not installed (Debian: apt-get install hyperfine);" \
       "timing with the script's own loop, shell start-up included." >&2
fi

big_size=$((1024 * 1024 * 1024))
file_count=20000
file_size=1024

mkdir -p "$work"
big="$work/big.bin"
many="$work/many"
scratch="$work/scratch"
mkdir -p "$scratch"
report="$scratch/report.txt"

# The test files are kept between runs; a set of the wrong size is made anew.
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != "$big_size" ]; then
  echo "making $big (1 GiB of random bytes)" >&2
  head -c "$big_size" /dev/urandom > "$big.part"
  mv "$big.part" "$big"
fi
if [ "$(find "$many" -maxdepth 1 -type f -size ${file_size}c 2>/dev/null | wc -l)" != "$file_count" ]; then
  echo "making $many ($file_count files of $file_size bytes)" >&2
  rm -rf "$many"
  mkdir -p "$many"
  head -c $((file_count * file_size)) /dev/urandom |
    (cd "$many" && split -b "$file_size" -a 5 -d --additional-suffix=.dat - f)
fi

echo "warming the page cache" >&2
cat "$big" > /dev/null
find "$many" -maxdepth 1 -type f -exec cat {} + > /dev/null

# The digests must agree before their times mean anything.
if have md5sum; then
  want="$(md5sum < "$big" | cut -d' ' -f1)"
  for q in "${quexes[@]}"; do
    got="$("$q" "$big" 2>/dev/null | cut -d' ' -f2)"
    if [ "$want" != "$got" ]; then
      echo "compare.sh: $q gives $got for $big, md5sum $want" >&2
      exit 1
    fi
  done
fi
if [ ${#quexes[@]} -gt 1 ]; then
  echo
  for ((i = 0; i < ${#quexes[@]}; i++)); do echo "quex$((i + 1)): ${quexes[$i]}"; done
fi

# One case: title, folder to run in, quex's arguments, then pairs of label
# and command for the peers. Every quex build runs with those arguments.
run_case() {
  local title="$1" folder="$2" quex_args="$3"
  shift 3
  local labels=() commands=() builds=${#quexes[@]} b
  for ((b = 0; b < builds; b++)); do
    if [ "$builds" -gt 1 ]; then labels+=("quex$((b + 1)) $quex_args"); else labels+=("quex $quex_args"); fi
    commands+=("'${quexes[$b]}' $quex_args")
  done
  while [ $# -gt 0 ]; do
    labels+=("$1")
    commands+=("$2")
    shift 2
  done
  local n=${#labels[@]} i round
  for ((i = 0; i < n; i++)); do : > "$scratch/times.$i"; done

  for ((round = 1; round <= runs; round++)); do
    if [ "$timer" = hyperfine ]; then
      local args=()
      for ((i = 0; i < n; i++)); do args+=(-n "c$i" "${commands[$i]}"); done
      (cd "$folder" && hyperfine --runs 1 --style none --output "$report" \
         --export-csv "$scratch/round.csv" "${args[@]}" >/dev/null 2>&1)
      for ((i = 0; i < n; i++)); do
        awk -F, -v name="c$i" '$1 == name { print $4 }' "$scratch/round.csv" >> "$scratch/times.$i"
      done
    else
      for ((i = 0; i < n; i++)); do
        local start end
        start=$EPOCHREALTIME
        (cd "$folder" && sh -c "${commands[$i]}" > "$report" 2>/dev/null)
        end=$EPOCHREALTIME
        echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >> "$scratch/times.$i"
      done
    fi
  done

  echo
  echo "$title ($runs rounds, median wall time)"
  printf '  %-48s %10s %14s\n' command seconds "peak memory"
  local medians=()
  for ((i = 0; i < n; i++)); do
    medians+=("$(sort -g "$scratch/times.$i" | awk '{ t[NR] = $1 }
      END { if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }')")
    printf '  %-48s %10.4f %14s\n' "${labels[$i]}" "${medians[$i]}" \
      "$(peak_memory "$folder" "${commands[$i]}")"
  done
  for ((b = 0; b < builds; b++)); do
    local line="" fastest=""
    for ((i = builds; i < n; i++)); do
      line+="$(awk -v q="${medians[$b]}" -v m="${medians[$i]}" -v name="${labels[$i]%% *}" \
        'BEGIN { printf "  %s %.2f", name, q / m }')"
      if [ -z "$fastest" ] || awk -v a="${medians[$i]}" -v f="$fastest" 'BEGIN { exit !(a < f) }'; then
        fastest="${medians[$i]}"
      fi
    done
    if [ -n "$fastest" ]; then
      line+="$(awk -v q="${medians[$b]}" -v f="$fastest" 'BEGIN { printf "  (fastest peer %.2f)", q / f }')"
      echo "  ${labels[$b]%% *} / peer:$line"
    fi
  done
}

# Peak resident memory of one run of a command, in KiB.
peak_memory() {
  local folder="$1" command="$2"
  if [ -x /usr/bin/time ]; then
    (cd "$folder" && /usr/bin/time -f '%M' -o "$scratch/memory" sh -c "exec $command" > "$report" 2>/dev/null)
    echo "$(cat "$scratch/memory") KiB"
  elif have python3; then
    (cd "$folder" && python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1], shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "exec $command") | sed 's/$/ KiB/'
  else
    echo "n/a"
  fi
}

md5_case=("1 GiB file, MD5" "$work" "big.bin")
if have md5sum; then md5_case+=("md5sum big.bin" "md5sum big.bin"); else echo "md5sum not installed: skipped" >&2; fi
if have openssl; then md5_case+=("openssl dgst -md5 big.bin" "openssl dgst -md5 big.bin"); else echo "openssl not installed: skipped" >&2; fi
if have rhash; then md5_case+=("rhash --md5 big.bin" "rhash --md5 big.bin"); else echo "rhash not installed (Debian: apt-get install rhash): skipped" >&2; fi
run_case "${md5_case[@]}"

md4_case=("1 GiB file, MD4" "$work" "-4 big.bin")
if have openssl && openssl dgst -md4 -provider legacy -provider default /dev/null >/dev/null 2>&1; then
  md4_case+=("openssl dgst -md4 (legacy provider) big.bin" "openssl dgst -md4 -provider legacy -provider default big.bin")
elif have openssl && openssl dgst -md4 /dev/null >/dev/null 2>&1; then
  md4_case+=("openssl dgst -md4 big.bin" "openssl dgst -md4 big.bin")
else
  echo "openssl with MD4 not available: skipped" >&2
fi
if have rhash; then md4_case+=("rhash --md4 big.bin" "rhash --md4 big.bin"); fi
run_case "${md4_case[@]}"

many_case=("$file_count files of $file_size bytes, MD5" "$many" "'*'")
if have md5sum; then many_case+=("md5sum * (the shell's glob)" "md5sum *"); fi
run_case "${many_case[@]}"

# System calls per file: what each tool asks of the system for one small
# file, startup included and spread over the 20,000.
if have strace && have md5sum; then
  echo
  echo "system calls per file, $file_count files (strace -c -f)"
  pairs=()
  for ((b = 0; b < ${#quexes[@]}; b++)); do
    if [ ${#quexes[@]} -gt 1 ]; then label="quex$((b + 1)) '*'"; else label="quex '*'"; fi
    pairs+=("$label|'${quexes[$b]}' '*'")
  done
  pairs+=("md5sum *|md5sum *")
  for pair in "${pairs[@]}"; do
    label="${pair%%|*}"
    command="${pair#*|}"
    (cd "$many" && strace -c -f -o "$scratch/strace" sh -c "exec $command" > "$report" 2>/dev/null)
    # strace -c rows: % time, seconds, usecs/call, calls, [errors], name.
    awk -v files="$file_count" -v label="$label" '
      $1 ~ /^[0-9.]+$/ && $NF == "total" { printf "  %-44s %8.2f\n", label, $4 / files }
      $1 ~ /^[0-9.]+$/ && $NF != "total" && $4 >= files / 2 {
        detail = detail sprintf(" %s %.2f", $NF, $4 / files) }
      END { print "     " detail }' "$scratch/strace"
  done
fi
