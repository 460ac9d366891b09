#!/usr/bin/env bash
# Whole-process comparison of quex with the tools a user would pick instead:
#   one run on one small file (a line of text): md5sum
#   find DIR -type f -exec TOOL {} ';' over 2,000 files of 1 KiB: md5sum
#   MD5 of one file of 1 B, 1 KiB, 64 KiB, 1 MiB, 64 MiB and 1 GiB:
#     md5sum, openssl dgst -md5, rhash --md5
#   MD4 of the same files: openssl dgst -md4 (legacy provider), rhash --md4
#   20,000 files of 1 KiB: quex's own search for '*' against md5sum over the
#   shell's glob
#   the same 20,000 names handed over by xargs (ls | xargs TOOL), and
#   20,000 files of 1 KiB in 200 folders (find D -type f -print0 |
#   xargs -0 TOOL): md5sum
#   20,000 names of 120 characters built to collide under an unseeded
#   hash (colliding_names.py: one value of 32-bit FNV-1a for all) by xargs
#   (ls | xargs quex), against 20,000 random names of the same length:
#   quex alone, and the ratio of the two, which says whether chosen names
#   can slow a run (near 1 under a keyed hash; some 30 under the unseeded
#   one)
#   on every processor the script may use: 20,000 files of 1 KiB against
#   md5sum and md5deep with as many threads; 64 files of 16 MiB on 1, 2,
#   ... of them, quex alone, with its speed-up over one
#   on every processor the script may use, N of them (taskset's affinity,
#   as nproc counts it): 20,000 files of 1 KiB and a copy of /usr/include
#   against xargs -P N -n K md5sum (K: the files over N), the peer a user
#   reaches for when one core is too slow (its lines come in another
#   order than quex's), and against the floor under
#   them: quex_floor (built beside quex, from bench/floor.cpp), which does
#   only the kernel's part of the work (the listing, then per file open,
#   status, shared lock, reads to the end and close, with no digest and no
#   output) on N threads of one process and on N processes
#   on one processor: 20,000 files of 1 KiB against md5sum and the floor
#   on one thread, with a line written per file and without
#   the system time of quex over 64 files of 16 MiB on one processor
#   against that of quex -n, which reads through one buffer
# Each case runs in rounds: every command once per round, in turn, so that
# a change in the machine's speed during the run falls on all of them
# alike. Every command runs on one processor (taskset, from util-linux),
# the same for all. The script prints the median wall time of each
# command, the ratio of quex's median to each peer's, and the peak memory
# of each; with strace present, also the system calls per file of the
# 20,000-file case. Last it draws the medians of the single files against
# their size, log-log, and those of the lanes case's many files on one
# processor and on all, with gnuplot when it is installed. The script
# installs nothing: the README's command for it installs the peers and
# gnuplot through .ci/install-deps first.
#
# Usage: bench/compare.sh [--runs N] [--small-runs N] [--cpu N] [--work DIR]
#                         [--chart FILE] [--quex PATH]...
#   --runs N        rounds per case (default 11)
#   --small-runs N  rounds of the cases of 64 KiB and less, whose runs are
#                   short and noisy (default 41)
#   --cpu N         the processor every command runs on (default: the last
#                   one this script may use); the cases on all processors
#                   run on every one that the script may use
#   --work DIR      where the test files are made and kept for the next run
#                   (default: $TMPDIR/quex-compare, or /tmp/quex-compare);
#                   it needs 3.4 GiB of room
#   --chart FILE    the chart, SVG or PNG by the name's ending (default:
#                   DIR/speed.svg); its data and gnuplot script are kept
#                   beside it, as FILE.dat, FILE.lanes.dat and FILE.gp
#   --quex PATH     the quex to measure (default: build/quex of this
#                   checkout); given more than once, every build runs in the
#                   same rounds and each gets its own ratios; the chart
#                   shows the first
#   --only CASES    run only these cases, comma-separated, of: one, exec,
#                   sizes, many, xargs, colliding, syscalls, lanes,
#                   smallall, cores, onecore, scaling, systime, pipeline,
#                   and chart, which draws from the data that the sizes and
#                   lanes cases left beside it (default: all)
#
# Timing is by hyperfine when it is installed (Debian: apt-get install
# hyperfine), which starts each command without a shell; else by the
# script's own loop, which counts a shell's start-up in every figure. Peers
# that are not installed are skipped with a message.
#
# Every command writes its report to a regular file, as a user who keeps
# the digests does. Not /dev/null: quex writes unbuffered to a character
# device, and /dev/null is one, so its output costs would differ from a
# real run's.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs=11
small_runs=41
cpu=""
chart=""
work="${TMPDIR:-/tmp}/quex-compare"
quexes=()
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --small-runs) small_runs="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --chart) chart="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --quex) quexes+=("$2"); shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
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
# Whether a case (or the chart, "chart") is to run.
want() { [ -z "$only" ] || [[ "$only" == *",$1,"* ]]; }

if have hyperfine; then
  timer=hyperfine
else
  timer=loop
  echo "hyperfine is not installed (Debian: apt-get install hyperfine);" \
       "timing with the script's own loop, shell start-up included." >&2
fi

# One processor for every command: the last one allowed unless told.
pin=()
if have taskset; then
  if [ -z "$cpu" ]; then
    cpu="$(awk '/^Cpus_allowed_list:/ { n = split($2, r, /[,-]/); print r[n] }' /proc/self/status 2>/dev/null)"
  fi
  [ -n "$cpu" ] && pin=(taskset -c "$cpu")
else
  echo "taskset is not installed (Debian: util-linux): the commands are not pinned" >&2
fi

have gnuplot || echo "gnuplot is not installed (Debian: apt-get install gnuplot-nox): no chart" >&2

mkdir -p "$work"
work="$(cd "$work" && pwd)"
[ -n "$chart" ] || chart="$work/speed.svg"
case "$chart" in /*) ;; *) chart="$PWD/$chart" ;; esac

big_size=$((1024 * 1024 * 1024))
file_count=20000
file_size=1024
few_count=2000
tree_folders=200

big="$work/big.bin"
many="$work/many"
few="$work/few"
tree="$work/tree"
colliding="$work/colliding"
random_names="$work/random-names"
sizes_folder="$work/sizes"
scratch="$work/scratch"
mkdir -p "$scratch" "$sizes_folder"
report="$scratch/report.txt"

# The single files, by size; the largest is big.bin.
size_bytes=(1 1024 65536 1048576 67108864 "$big_size")
size_names=("1 B" "1 KiB" "64 KiB" "1 MiB" "64 MiB" "1 GiB")
size_files=()
for ((s = 0; s < ${#size_bytes[@]} - 1; s++)); do size_files+=("sizes/s${size_bytes[$s]}.bin"); done
size_files+=("big.bin")

# A folder of files of file_size bytes, made anew when it holds another set.
make_folder_of_files() {
  local folder="$1" count="$2"
  if [ "$(find "$folder" -maxdepth 1 -type f -size ${file_size}c 2>/dev/null | wc -l)" != "$count" ]; then
    echo "making $folder ($count files of $file_size bytes)" >&2
    made_folders=1
    rm -rf "$folder"
    mkdir -p "$folder"
    head -c $((count * file_size)) /dev/urandom |
      (cd "$folder" && split -b "$file_size" -a 5 -d --additional-suffix=.dat - f)
  fi
}

# A folder of count files of size bytes, made anew when it holds another set.
make_sized_files() {
  local folder="$1" count="$2" size="$3"
  if [ "$(find "$folder" -maxdepth 1 -type f -size ${size}c 2>/dev/null | wc -l)" != "$count" ]; then
    echo "making $folder ($count files of $size bytes)" >&2
    rm -rf "$folder"
    mkdir -p "$folder"
    head -c $((count * size)) /dev/urandom |
      (cd "$folder" && split -b "$size" -a 4 -d --additional-suffix=.dat - f)
  fi
}

# The test files are kept between runs; one of the wrong size is made anew.
for ((s = 0; s < ${#size_bytes[@]}; s++)); do
  want sizes || want one || break
  file="$work/${size_files[$s]}"
  if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "${size_bytes[$s]}" ]; then
    echo "making $file (${size_names[$s]} of random bytes)" >&2
    head -c "${size_bytes[$s]}" /dev/urandom > "$file.part"
    mv "$file.part" "$file"
  fi
done
make_folder_of_files "$many" "$file_count"
make_folder_of_files "$few" "$few_count"
# The same number of files, spread over folders that find lists one by one.
if [ "$(find "$tree" -type f -size ${file_size}c 2>/dev/null | wc -l)" != "$file_count" ]; then
  rm -rf "$tree"
  for ((d = 0; d < tree_folders; d++)); do
    make_folder_of_files "$(printf '%s/d%03d' "$tree" "$d")" $((file_count / tree_folders))
  done
fi
# Names that share one hash value, and random names of their length, each
# file of file_size bytes.
make_folder_of_names() {
  local folder="$1"
  shift
  if [ "$(find "$folder" -maxdepth 1 -type f -size ${file_size}c 2>/dev/null | wc -l)" != "$file_count" ]; then
    echo "making $folder ($file_count files of $file_size bytes, named by colliding_names.py $*)" >&2
    made_folders=1
    rm -rf "$folder"
    mkdir -p "$folder"
    python3 "$here/colliding_names.py" "$@" "$file_count" |
      python3 -c 'import os, sys
for name in sys.stdin.read().split():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(os.urandom(int(sys.argv[2])))' "$folder" "$file_size"
  fi
}
if want colliding; then
  make_folder_of_names "$colliding"
  make_folder_of_names "$random_names" --ordinary
fi
echo "The quick brown fox jumps over the lazy dog" > "$work/one.txt"

# quex takes a folder's listing again only when the folder had not changed
# for a few seconds before it was read; folders just made would be listed
# for every name, as no user's folder is.
[ -z "${made_folders:-}" ] || sleep 4

echo "warming the page cache" >&2
if want sizes || want one; then cat "$work"/sizes/* "$big" "$work/one.txt" > /dev/null; fi
find "$many" "$few" "$tree" -type f -exec cat {} + > /dev/null
if want colliding; then find "$colliding" "$random_names" -type f -exec cat {} + > /dev/null; fi

# The digests must agree before their times mean anything.
if have md5sum; then
  for file in "${size_files[@]}" one.txt; do
    [ -e "$work/$file" ] || continue
    want="$(md5sum < "$work/$file" | cut -d' ' -f1)"
    for q in "${quexes[@]}"; do
      got="$("$q" "$work/$file" 2>/dev/null | cut -d' ' -f2)"
      if [ "$want" != "$got" ]; then
        echo "compare.sh: $q gives $got for $file, md5sum $want" >&2
        exit 1
      fi
    done
  done
fi
echo
echo "every command pinned to processor ${cpu:-(none)}; timer: $timer"
if [ ${#quexes[@]} -gt 1 ]; then
  for ((i = 0; i < ${#quexes[@]}; i++)); do echo "quex$((i + 1)): ${quexes[$i]}"; done
fi

# The lane form that the many-file runs use: the widest one that both the
# build and this processor have. The engines' benchmark beside
# the measured quex lists it, from the same query that quex makes; without
# it, /proc/cpuinfo's flags tell what an x86-64 or 64-bit ARM build picks.
lister="$(dirname "$quex")/bench/quex_bench_lanes"
form=""
if [ -x "$lister" ]; then
  form="$("$lister" --benchmark_list_tests 2>/dev/null |
    awk -F/ '$1 == "md5_lanes" && $3 + 0 > widest { widest = $3 + 0; name = $2 }
             END { if (widest > 3) printf "the %d-lane %s form", widest, name
                   else if (widest >= 1) print "the scalar forms (no vector lanes)" }')"
  [ -z "$form" ] || form="$form (as $lister lists it)"
fi
if [ -z "$form" ]; then
  flags="$(grep -m1 -E '^(flags|Features)' /proc/cpuinfo 2>/dev/null || true)"
  case "$(uname -m)" in
    x86_64)
      if [[ " $flags " == *" avx512f "* ]]; then form="the 48-lane avx512 form"
      elif [[ " $flags " == *" avx2 "* ]]; then form="the 24-lane avx2 form"
      else form="the scalar forms (no vector lanes)"; fi ;;
    aarch64) form="the 8-lane neon form" ;;
    *) form="the portable form (no vector lanes)" ;;
  esac
  form="$form (as the flags of /proc/cpuinfo say, for an x86-64 or 64-bit ARM build)"
fi
echo "lane form: $form"

# The floor: the kernel's part of the many-file runs alone, built beside
# the measured quex.
floor="$(dirname "$quex")/bench/quex_floor"
if [ ! -x "$floor" ]; then
  echo "no $floor (built with quex on Linux): the floor's rows are skipped" >&2
  floor=""
fi


# The median of every command measured so far, by its label.
declare -A median_of

# One case: title, rounds, folder to run in, quex's arguments, then pairs
# of label and command for the peers. Every quex build runs with those
# arguments; or, when they hold %quex%, runs that command with the build
# in its place. Commands are words as a shell splits them, with no glob,
# pipe or redirection, unless case_shell names the shell that hyperfine
# is to start them with (it then takes the shell's start-up time off).
case_shell=none
# The processors of the case's commands; empty: the one of every case.
case_pin=()
run_case() {
  local title="$1" rounds="$2" folder="$3" quex_args="$4"
  shift 4
  local labels=() commands=() builds=${#quexes[@]} b name
  for ((b = 0; b < builds; b++)); do
    name=quex
    [ "$builds" -eq 1 ] || name="quex$((b + 1))"
    if [[ "$quex_args" == *%quex%* ]]; then
      local quoted="'${quexes[$b]}'"
      labels+=("$name via ${quex_args//%quex%/quex}")
      commands+=("${quex_args//%quex%/$quoted}")
    else
      labels+=("$name $quex_args")
      commands+=("'${quexes[$b]}' $quex_args")
    fi
  done
  while [ $# -gt 0 ]; do
    labels+=("$1")
    commands+=("$2")
    shift 2
  done
  local n=${#labels[@]} i round
  for ((i = 0; i < n; i++)); do : > "$scratch/times.$i"; done
  [ ${#case_pin[@]} -gt 0 ] || case_pin=("${pin[@]}")

  # Every other round runs the commands in reverse order, so that coming
  # first in a round (after the timer's own start) falls on each alike.
  local order=()
  for ((round = 1; round <= rounds; round++)); do
    order=()
    for ((i = 0; i < n; i++)); do
      if ((round % 2)); then order+=("$i"); else order+=("$((n - 1 - i))"); fi
    done
    if [ "$timer" = hyperfine ]; then
      local args=()
      for i in "${order[@]}"; do args+=(-n "c$i" "${commands[$i]}"); done
      (cd "$folder" && "${case_pin[@]}" hyperfine --shell="$case_shell" --runs 1 --style none --output "$report" \
         --export-csv "$scratch/round.csv" "${args[@]}" >/dev/null 2>&1)
      for ((i = 0; i < n; i++)); do
        awk -F, -v name="c$i" '$1 == name { print $4 }' "$scratch/round.csv" >> "$scratch/times.$i"
      done
    else
      for i in "${order[@]}"; do
        local start end
        start=$EPOCHREALTIME
        (cd "$folder" && "${case_pin[@]}" sh -c "${commands[$i]}" > "$report" 2>/dev/null)
        end=$EPOCHREALTIME
        echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >> "$scratch/times.$i"
      done
    fi
  done

  echo
  echo "$title ($rounds rounds, median wall time)"
  printf '  %-48s %10s %14s\n' command seconds "peak memory"
  local medians=()
  for ((i = 0; i < n; i++)); do
    medians+=("$(sort -g "$scratch/times.$i" | awk '{ t[NR] = $1 }
      END { if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }')")
    median_of["${labels[$i]}"]="${medians[$i]}"
    printf '  %-48s %10.6f %14s\n' "${labels[$i]}" "${medians[$i]}" \
      "$(peak_memory "$folder" "${commands[$i]}")"
  done
  for ((b = 0; b < builds; b++)); do
    local line="" fastest=""
    for ((i = builds; i < n; i++)); do
      # A peer is named by its tool, or by two words where two peers run
      # the same tool.
      local peer="${labels[$i]%% *}" j
      for ((j = builds; j < n; j++)); do
        if [ "$j" -ne "$i" ] && [ "${labels[$j]%% *}" = "$peer" ]; then
          peer="$(echo "${labels[$i]}" | cut -d' ' -f1-2)"
        fi
      done
      line+="$(awk -v q="${medians[$b]}" -v m="${medians[$i]}" -v name="$peer" \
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
    (cd "$folder" && "${case_pin[@]}" /usr/bin/time -f '%M' -o "$scratch/memory" sh -c "exec $command" > "$report" 2>/dev/null)
    echo "$(cat "$scratch/memory") KiB"
  elif have python3; then
    (cd "$folder" && "${case_pin[@]}" python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1], shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "exec $command") | sed 's/$/ KiB/'
  else
    echo "n/a"
  fi
}

openssl_md4=""
if have openssl && openssl dgst -md4 -provider legacy -provider default /dev/null >/dev/null 2>&1; then
  openssl_md4="openssl dgst -md4 -provider legacy -provider default"
elif have openssl && openssl dgst -md4 /dev/null >/dev/null 2>&1; then
  openssl_md4="openssl dgst -md4"
fi
have md5sum || echo "md5sum not installed: skipped" >&2
have openssl || echo "openssl not installed: skipped" >&2
[ -n "$openssl_md4" ] || echo "openssl with MD4 not available: skipped" >&2
have rhash || echo "rhash not installed (Debian: apt-get install rhash): skipped" >&2
have md5deep || echo "md5deep not installed (Debian: apt-get install hashdeep): skipped" >&2

# Start-up: one run on one small file, as scripts run a digest tool.
one_case=("One small file (one line of text)" "$small_runs" "$work" "one.txt")
if have md5sum; then one_case+=("md5sum one.txt" "md5sum one.txt"); fi
if want one; then run_case "${one_case[@]}"; fi

# One process per file, as find -exec or a shell loop starts it.
if have md5sum && want exec; then
  run_case "$few_count files of $file_size bytes, one process each (find -exec)" "$runs" "$work" \
    "find few -type f -exec %quex% {} ';'" \
    "md5sum via find few -type f -exec md5sum {} ';'" "find few -type f -exec md5sum {} ';'"
fi

# One file of each size, under MD5 and MD4.
for ((s = 0; s < ${#size_bytes[@]}; s++)); do
  want sizes || break
  file="${size_files[$s]}"
  rounds=$runs
  [ "${size_bytes[$s]}" -gt 65536 ] || rounds=$small_runs
  md5_case=("${size_names[$s]} file, MD5" "$rounds" "$work" "$file")
  if have md5sum; then md5_case+=("md5sum $file" "md5sum $file"); fi
  if have openssl; then md5_case+=("openssl dgst -md5 $file" "openssl dgst -md5 $file"); fi
  if have rhash; then md5_case+=("rhash --md5 $file" "rhash --md5 $file"); fi
  run_case "${md5_case[@]}"

  md4_case=("${size_names[$s]} file, MD4" "$rounds" "$work" "-4 $file")
  if [ -n "$openssl_md4" ]; then md4_case+=("openssl dgst -md4 $file" "$openssl_md4 $file"); fi
  if have rhash; then md4_case+=("rhash --md4 $file" "rhash --md4 $file"); fi
  run_case "${md4_case[@]}"
done

# md5sum needs the shell's glob: this case runs through sh.
many_case=("$file_count files of $file_size bytes, MD5" "$runs" "$many" "'*'")
if have md5sum; then many_case+=("md5sum * (the shell's glob)" "md5sum *"); fi
case_shell=sh
if want many; then run_case "${many_case[@]}"; fi

# Many names in one run, as xargs hands them over: one folder of 20,000,
# and 200 folders of 100 whose names come folder by folder.
if have md5sum && want xargs; then
  run_case "$file_count names of one folder by xargs (ls | xargs)" "$runs" "$many" \
    "ls | xargs %quex%" "md5sum via ls | xargs md5sum" "ls | xargs md5sum"
  run_case "$file_count files in $tree_folders folders by xargs (find -print0 | xargs -0)" "$runs" "$work" \
    "find tree -type f -print0 | xargs -0 %quex%" \
    "md5sum via find tree -type f -print0 | xargs -0 md5sum" "find tree -type f -print0 | xargs -0 md5sum"
fi
# Names chosen to collide, against random names of their length, both by
# xargs: each build's ratio of the one to the other.
if want colliding; then
  run_case "$file_count colliding names of 120 bytes by xargs (ls | xargs)" "$runs" "$colliding" \
    "ls | xargs %quex%"
  declare -A colliding_median
  for ((b = 0; b < ${#quexes[@]}; b++)); do
    name=quex
    [ ${#quexes[@]} -eq 1 ] || name="quex$((b + 1))"
    colliding_median[$b]="${median_of["$name via ls | xargs quex"]}"
  done
  run_case "$file_count random names of 120 bytes by xargs (ls | xargs)" "$runs" "$random_names" \
    "ls | xargs %quex%"
  for ((b = 0; b < ${#quexes[@]}; b++)); do
    name=quex
    [ ${#quexes[@]} -eq 1 ] || name="quex$((b + 1))"
    awk -v c="${colliding_median[$b]}" -v r="${median_of["$name via ls | xargs quex"]}" -v name="$name" \
      'BEGIN { printf "  %s colliding / random names: %.2f\n", name, c / r }'
  done
fi
case_shell=none

# A real tree of many small files: a copy of /usr/include, kept between runs.
make_include_copy() {
  if [ ! -d "$work/include" ]; then
    echo "copying /usr/include to $work/include (its links followed)" >&2
    cp -rL /usr/include "$work/include.part" 2>/dev/null || true
    mv "$work/include.part" "$work/include"
    # As for the folders made above: a folder just written is listed anew
    # for every name.
    sleep 4
  fi
}

# Many files at once: quex digests files side by side in vector lanes on
# one worker thread per processor it may run on. Each case runs on one
# processor and on all of them; md5deep gets as many threads as quex has
# workers (md5sum and rhash have one). md5deep and rhash take the shell's
# glob; the tree is handed to quex and md5sum by find and xargs, and md5deep
# walks it itself.
if want lanes; then
  if [ ${#quexes[@]} -gt 1 ]; then quex_first=quex1; else quex_first=quex; fi
  make_sized_files "$work/wide" 64 $((16 * 1024 * 1024))
  make_sized_files "$work/mib" 1000 1048576
  make_include_copy
  echo "warming the page cache" >&2
  find "$work/wide" "$work/mib" "$work/include" -type f -exec cat {} + > /dev/null
  allowed="$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status 2>/dev/null)"
  all_count="$(nproc 2>/dev/null || echo 1)"
  case_shell=sh
  lanes_rows=()
  for spread in one all; do
    if [ "$spread" = one ]; then
      case_pin=("${pin[@]}")
      threads=1
      where="one processor"
    else
      case_pin=()
      [ -z "$allowed" ] || ! have taskset || case_pin=(taskset -c "$allowed")
      threads="$all_count"
      where="$all_count processors"
    fi
    for set in wide mib; do
      if [ "$set" = wide ]; then what="64 files of 16 MiB"; else what="1,000 files of 1 MiB"; fi
      md5_case=("$what, MD5, $where" "$runs" "$work/$set" "'*'")
      if have md5sum; then md5_case+=("md5sum *" "md5sum *"); fi
      if have md5deep; then md5_case+=("md5deep -j$threads *" "md5deep -j$threads *"); fi
      run_case "${md5_case[@]}"
      lanes_rows+=("\"$what, $spread\" ${median_of["$quex_first '*'"]:-?} ${median_of["md5sum *"]:-?} ${median_of["md5deep -j$threads *"]:-?}")
      md4_case=("$what, MD4, $where" "$runs" "$work/$set" "-4 '*'")
      if have rhash; then md4_case+=("rhash --md4 *" "rhash --md4 *"); fi
      run_case "${md4_case[@]}"
    done
    tree_case=("a copy of /usr/include, MD5, $where" "$runs" "$work"
               "find include -type f -print0 | xargs -0 %quex%")
    if have md5sum; then
      tree_case+=("md5sum via find include -type f -print0 | xargs -0 md5sum"
                  "find include -type f -print0 | xargs -0 md5sum")
    fi
    if have md5deep; then
      tree_case+=("md5deep via find include -type f -print0 | xargs -0 md5deep -j$threads"
                  "find include -type f -print0 | xargs -0 md5deep -j$threads"
                  "md5deep -r -j$threads include" "md5deep -r -j$threads include")
    fi
    run_case "${tree_case[@]}"
    # The chart's bars of the tree are all fed by find | xargs.
    lanes_rows+=("\"/usr/include, $spread\" ${median_of["$quex_first via find include -type f -print0 | xargs -0 quex"]:-?} ${median_of["md5sum via find include -type f -print0 | xargs -0 md5sum"]:-?} ${median_of["md5deep via find include -type f -print0 | xargs -0 md5deep -j$threads"]:-?}")
  done
  {
    echo "# many files at once: case, then median seconds of quex, md5sum, md5deep (the tree's three fed by find | xargs; \"one\": one processor, \"all\": all $all_count of the run)"
    printf '%s\n' "${lanes_rows[@]}"
  } > "$chart.lanes.dat"
  case_shell=none
  case_pin=()
fi

# The processors this script may run on, one number a line, in order.
allowed_cpus() {
  awk '/^Cpus_allowed_list:/ { n = split($2, r, ",")
    for (i = 1; i <= n; i++) { split(r[i], e, "-"); last = e[2] == "" ? e[1] : e[2]
      for (c = e[1]; c <= last; c++) print c } }' /proc/self/status 2>/dev/null
}
mapfile -t cpu_numbers < <(allowed_cpus)
every_cpu="$(IFS=,; echo "${cpu_numbers[*]}")"

# 20,000 small files on every processor: md5deep with as many threads.
if want smallall; then
  case_pin=()
  [ -z "$every_cpu" ] || ! have taskset || case_pin=(taskset -c "$every_cpu")
  threads=${#cpu_numbers[@]}
  [ "$threads" -gt 0 ] || threads="$(nproc 2>/dev/null || echo 1)"
  small_case=("$file_count files of $file_size bytes, MD5, $threads processors" "$runs" "$many" "'*'")
  if have md5sum; then small_case+=("md5sum * (the shell's glob)" "md5sum *"); fi
  if have md5deep; then small_case+=("md5deep -j$threads *" "md5deep -j$threads *"); fi
  case_shell=sh
  run_case "${small_case[@]}"
  case_shell=none
  case_pin=()
fi

# Small files on every processor the script may use, N of them: against
# xargs -P N md5sum, whose md5sums are processes of their own, each with
# its own descriptor table, and against the floor in N threads of one
# process and in N processes. xargs hands each md5sum K names, K the files
# over N, so that N of them run at once, one per processor.
xargs_order_note="  (xargs -P's lines come in another order than quex's: each md5sum writes its own names' lines as it goes)"
if want cores; then
  case_pin=()
  [ -z "$every_cpu" ] || ! have taskset || case_pin=(taskset -c "$every_cpu")
  threads=${#cpu_numbers[@]}
  [ "$threads" -gt 0 ] || threads="$(nproc 2>/dev/null || echo 1)"
  case_shell=sh
  per=$(((file_count + threads - 1) / threads))
  cores_case=("$file_count files of $file_size bytes, MD5, $threads processors" "$runs" "$many" "'*'")
  if have md5sum; then
    cores_case+=("xargs -P$threads -n$per md5sum, via ls" "ls | xargs -P$threads -n$per md5sum")
  fi
  if [ -n "$floor" ]; then
    cores_case+=("floor-threads (quex_floor --threads $threads .)" "'$floor' --threads $threads ."
                 "floor-processes (quex_floor --processes $threads .)" "'$floor' --processes $threads .")
  fi
  run_case "${cores_case[@]}"
  ! have md5sum || echo "$xargs_order_note"

  make_include_copy
  find "$work/include" -type f -exec cat {} + > /dev/null
  include_files="$(find "$work/include" -type f | wc -l)"
  per=$(((include_files + threads - 1) / threads))
  cores_case=("a copy of /usr/include ($include_files files), MD5, $threads processors" "$runs" "$work"
              "find include -type f -print0 | xargs -0 %quex%")
  if have md5sum; then
    cores_case+=("xargs -P$threads -n$per md5sum, via find include -type f -print0 | xargs -0"
                 "find include -type f -print0 | xargs -0 -P$threads -n$per md5sum")
  fi
  if [ -n "$floor" ]; then
    cores_case+=("floor-threads (quex_floor --threads $threads include)" "'$floor' --threads $threads include"
                 "floor-processes (quex_floor --processes $threads include)" "'$floor' --processes $threads include")
  fi
  run_case "${cores_case[@]}"
  ! have md5sum || echo "$xargs_order_note"
  case_shell=none
  case_pin=()
fi

# Small files on one processor against the floor on one thread, with one
# line written per file as quex writes its report, and with none.
if want onecore; then
  onecore_case=("$file_count files of $file_size bytes, MD5, one processor, against the floor" "$runs" "$many" "'*'")
  if have md5sum; then onecore_case+=("md5sum * (the shell's glob)" "md5sum *"); fi
  if [ -n "$floor" ]; then
    onecore_case+=("floor-lines (quex_floor --lines .)" "'$floor' --lines ."
                   "floor-silent (quex_floor .)" "'$floor' .")
  fi
  case_shell=sh
  run_case "${onecore_case[@]}"
  case_shell=none
fi

# Scaling: 64 files of 16 MiB on the first 1, 2, ... N processors that
# the script may use (run it under taskset -c LIST for another set), all
# in the same rounds; each count's speed-up over one processor, and that
# speed-up over the count, which stays near 1 until the page cache's read
# rate is the limit. The first quex only.
if want scaling && have taskset && [ ${#cpu_numbers[@]} -gt 0 ]; then
  make_sized_files "$work/wide" 64 $((16 * 1024 * 1024))
  find "$work/wide" -type f -exec cat {} + > /dev/null
  scaling_case=("64 files of 16 MiB, MD5, on 1 to ${#cpu_numbers[@]} processors" "$runs" "$work/wide"
                "taskset -c ${cpu_numbers[0]} %quex% '*'")
  for ((k = 2; k <= ${#cpu_numbers[@]}; k++)); do
    set_of_k="$(IFS=,; echo "${cpu_numbers[*]:0:k}")"
    scaling_case+=("quex on $k processors" "taskset -c $set_of_k '$quex' '*'")
  done
  case_pin=(taskset -c "$every_cpu")
  case_shell=sh
  # Its peers are the same quex: no ratio lines.
  run_case "${scaling_case[@]}" > "$scratch/scaling"
  grep -v ' / peer:' "$scratch/scaling"
  case_shell=none
  case_pin=()
  if [ ${#quexes[@]} -gt 1 ]; then name=quex1; else name=quex; fi
  one="${median_of["$name via taskset -c ${cpu_numbers[0]} quex '*'"]}"
  echo
  echo "  processors    seconds   speed-up   speed-up / processors"
  for ((k = 1; k <= ${#cpu_numbers[@]}; k++)); do
    if [ "$k" -eq 1 ]; then t="$one"; else t="${median_of["quex on $k processors"]}"; fi
    awk -v k="$k" -v t="$t" -v one="$one" \
      'BEGIN { printf "  %10d %10.4f %10.2f %14.2f\n", k, t, one / t, one / t / k }'
  done
fi

# The kernel's copy into quex's buffers: system time of the lanes' run
# over 64 files of 16 MiB on one processor against that of -n, which
# reads every file through the one buffer of the serial path. A buffer
# that starts off a page boundary makes the lanes' figure several times
# the other. Times as bash's times builtin gives them for the child.
if want systime; then
  make_sized_files "$work/wide" 64 $((16 * 1024 * 1024))
  find "$work/wide" -type f -exec cat {} + > /dev/null
  system_seconds() {
    (cd "$work/wide" && "${pin[@]}" sh -c "exec $1" > "$report" 2>/dev/null; times) |
      awk 'NR == 2 { s = $2; sub(/s$/, "", s); split(s, p, "m"); print p[1] * 60 + p[2] }'
  }
  labels=() commands=()
  for ((b = 0; b < ${#quexes[@]}; b++)); do
    if [ ${#quexes[@]} -gt 1 ]; then name="quex$((b + 1))"; else name=quex; fi
    labels+=("$name '*'" "$name -n '*'")
    commands+=("'${quexes[$b]}' '*'" "'${quexes[$b]}' -n '*'")
  done
  for ((i = 0; i < ${#labels[@]}; i++)); do : > "$scratch/system.$i"; done
  for ((round = 1; round <= runs; round++)); do
    for ((i = 0; i < ${#labels[@]}; i++)); do
      j=$i
      ((round % 2)) || j=$((${#labels[@]} - 1 - i))
      system_seconds "${commands[$j]}" >> "$scratch/system.$j"
    done
  done
  echo
  echo "system time, 64 files of 16 MiB, one processor ($runs rounds, median)"
  system_medians=()
  for ((i = 0; i < ${#labels[@]}; i++)); do
    system_medians+=("$(sort -g "$scratch/system.$i" | awk '{ t[NR] = $1 }
      END { if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }')")
    printf '  %-48s %10.3f\n' "${labels[$i]}" "${system_medians[$i]}"
  done
  for ((i = 0; i < ${#labels[@]}; i += 2)); do
    awk -v a="${system_medians[$i]}" -v b="${system_medians[$((i + 1))]}" -v name="${labels[$i]%% *}" \
      'BEGIN { if (b > 0) printf "  %s lanes / -n: %.2f\n", name, a / b }'
  done
fi

# System calls per file: what each tool asks of the system for one small
# file, startup included and spread over the 20,000.
if have strace && have md5sum && want syscalls; then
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

# The threads a run starts (clone calls, strace -f): none for one file,
# one on one processor. (The system time of the lanes' reads is the
# systime case's.)
if want pipeline; then
  make_sized_files "$work/wide" 64 $((16 * 1024 * 1024))
  echo
  if have strace; then
    echo "pipeline: threads started (clone calls)"
    for q in "${quexes[@]}"; do
      for what in "one file|f0000.dat" "64 files, one processor|*"; do
        label="${what%%|*}"
        pattern="${what#*|}"
        (cd "$work/wide" && "${pin[@]}" strace -f -c -o "$scratch/strace" "$q" "$pattern" > "$report" 2>/dev/null)
        printf '  %-48s %10s\n' "$(basename "$q"), $label" \
          "$(awk '$NF == "clone" || $NF == "clone3" { n += $4 } END { print n + 0 }' "$scratch/strace")"
      done
    done
  fi
fi

# The chart: median seconds per run of each tool against the file's size,
# and the many-file rows of the lanes case. Each half's data is written
# when its case runs and kept beside the chart, so that --only chart draws
# it again from the last run's figures.
if [ ${#quexes[@]} -gt 1 ]; then quex_label="quex1"; else quex_label="quex"; fi
columns=("$quex_label|" "md5sum|md5sum " "openssl dgst|openssl dgst -md5 " "rhash|rhash --md5 "
         "$quex_label|-4 " "openssl dgst|openssl dgst -md4 " "rhash|rhash --md4 ")
if want sizes; then
  {
    echo "# bytes, then median seconds per run; MD5: quex md5sum openssl rhash; MD4: quex openssl rhash"
    for ((s = 0; s < ${#size_bytes[@]}; s++)); do
      file="${size_files[$s]}"
      line="${size_bytes[$s]}"
      for column in "${columns[@]}"; do
        tool="${column%%|*}"
        prefix="${column#*|}"
        if [ "$tool" = "$quex_label" ]; then key="$quex_label $prefix$file"; else key="$prefix$file"; fi
        line+=" ${median_of[$key]:-?}"
      done
      echo "$line"
    done
  } > "$chart.dat"
fi

# How many processors "all" was: the count that the lanes case wrote in
# its data's first line.
all_label="$(sed -n '1s/.*"all": [a-z ]*\([0-9][0-9]*\).*/\1/p' "$chart.lanes.dat" 2>/dev/null || true)"
[ -n "$all_label" ] || all_label="$(nproc 2>/dev/null || echo 1)"
chart_title="quex against md5sum, openssl dgst, rhash and md5deep: median wall time of one run on one file by its size (MD5, MD4), and of many files on one processor and on all $all_label of the run"
case "$chart" in
  *.png) terminal="pngcairo size 1650,560 font 'sans,11'" ;;
  *) terminal="svg size 1650,560 font 'sans,11' background rgb 'white'" ;;
esac
cat > "$chart.gp" <<GNUPLOT
set terminal $terminal
set output '$(basename "$chart")'
set datafile missing '?'
set logscale xy
set xrange [0.5:2.2e9]
set yrange [0.0005:*]
set xtics ('1 B' 1, '1 KiB' 1024, '64 KiB' 65536, '1 MiB' 1048576, '64 MiB' 67108864, '1 GiB' 1073741824)
set format y '%g'
set ytics add ('1 ms' 0.001, '10 ms' 0.01, '0.1 s' 0.1, '1 s' 1, '10 s' 10)
set grid xtics ytics mytics lc rgb '#dddddd'
set key top left
set xlabel 'size of the one file'
set ylabel 'median wall time per run'
set multiplot layout 1,3 title 'quex and its peers, $(date -u +%Y-%m-%d): one run on one file, on one processor; many files at once'
set title 'MD5'
plot '$(basename "$chart").dat' using 1:2 with linespoints lw 2 pt 7 lc rgb '#c00000' title 'quex', \\
     '' using 1:3 with linespoints lw 1.5 pt 5 lc rgb '#1f77b4' title 'md5sum', \\
     '' using 1:4 with linespoints lw 1.5 pt 9 lc rgb '#2ca02c' title 'openssl dgst', \\
     '' using 1:5 with linespoints lw 1.5 pt 13 lc rgb '#9467bd' title 'rhash'
set title 'MD4'
plot '$(basename "$chart").dat' using 1:6 with linespoints lw 2 pt 7 lc rgb '#c00000' title 'quex -4', \\
     '' using 1:7 with linespoints lw 1.5 pt 9 lc rgb '#2ca02c' title 'openssl dgst -md4', \\
     '' using 1:8 with linespoints lw 1.5 pt 13 lc rgb '#9467bd' title 'rhash --md4'
set title "Many files, MD5\n'one': on one processor; 'all': on all $all_label processors of the run"
unset logscale
set xrange [*:*]
set yrange [0:*]
unset xtics
set xtics rotate by 30 right nomirror
set ytics auto
set format y '%g s'
set grid noxtics ytics
set key above horizontal
set xlabel '/usr/include: every tool fed by find -print0 | xargs -0'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 noborder
plot '$(basename "$chart").lanes.dat' using 2:xtic(1) lc rgb '#c00000' title 'quex', \\
     '' using 3 lc rgb '#1f77b4' title 'md5sum', \\
     '' using 4 lc rgb '#8c564b' title 'md5deep, as many threads'
unset multiplot
GNUPLOT
if have gnuplot && want chart; then
  if [ ! -s "$chart.dat" ] || [ ! -s "$chart.lanes.dat" ]; then
    echo "no chart: $chart.dat and $chart.lanes.dat come from the sizes and lanes cases" >&2
  elif (cd "$(dirname "$chart")" && gnuplot "$(basename "$chart").gp"); then
    # gnuplot names every SVG "Gnuplot" and takes no other title than an
    # identifier: the document's title is set here.
    case "$chart" in
      *.png) ;;
      *) sed -i "0,/<title>Gnuplot<\/title>/s||<title>$chart_title<\/title>|" "$chart" ;;
    esac
    echo
    echo "chart: $chart"
  fi
fi
