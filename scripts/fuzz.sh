#!/bin/sh
# Builds the libFuzzer targets for data.dat (fuzz/) with clang and runs them
# one after the other, splitting the time: first the fields and records on
# their own (coastline_fields_fuzzer, thousands of inputs a second), then
# whole files (coastline_fuzzer, a few dozen a second).
#   scripts/fuzz.sh              about a minute: 40 s of fields, 20 s of files
#   scripts/fuzz.sh 3600         an hour, split the same way
#   scripts/fuzz.sh 3600 -jobs=4 -workers=4   further flags go to libFuzzer
# The seeds are fuzz/corpus; what a run finds interesting collects in the
# build folder's corpus-fields/ and corpus/, which a later run starts from. A
# crash, a leak, a sanitizer report or a timeout is written to the build
# folder's findings/ and the script fails; reproduce one with the target
# that found it (the log says), e.g.
#   build-fuzz/coastline_fields_fuzzer build-fuzz/findings/crash-...
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${WIREGLOBE_FUZZ_BUILD:-$top/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in
'' | *[!0-9]*) echo "fuzz: the time is a whole number of seconds, e.g. scripts/fuzz.sh 60" >&2; exit 2 ;;
esac
# libFuzzer takes 0 s as no limit: each target gets at least one second.
field_seconds=$((seconds * 2 / 3))
[ "$field_seconds" -ge 1 ] || field_seconds=1
file_seconds=$((seconds - field_seconds))
[ "$file_seconds" -ge 1 ] || file_seconds=1

compiler=""
for candidate in clang++ clang++-14; do
  if command -v "$candidate" >/dev/null 2>&1; then
    compiler=$candidate
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "fuzz: clang++ is missing (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$build" >/dev/null

mkdir -p "$build/findings"
failed=false
# fuzz TARGET CORPUS SECONDS MAX_LEN [libFuzzer flags]: runs one target and
# prints its figures.
fuzz() {
  target=$1 corpus=$build/$2 time=$3 length=$4
  shift 4
  mkdir -p "$corpus"
  log=$build/$target.log
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/$target" \
    -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len="$length" -print_final_stats=1 \
    -dict="$top/fuzz/data.dict" -artifact_prefix="$build/findings/" "$@" "$corpus" "$top/fuzz/corpus" \
    >"$log" 2>&1 || status=$?
  # With -jobs the log holds each job's figures: add them up.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n + 0 }')
  edges=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  echo "fuzz: $target: $runs inputs in $time s, ${edges:-?} edges, corpus $(find "$corpus" -type f | wc -l) files"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target failed; the end of $log:" >&2
    tail -n 60 "$log" >&2
    failed=true
  fi
}
# A few fields past the reader's 256-character cap are enough for the field
# reader; whole files get room for hundreds of records (data/field_reader.h).
fuzz coastline_fields_fuzzer corpus-fields "$field_seconds" 4096 "$@"
fuzz coastline_fuzzer corpus "$file_seconds" 16384 "$@"

findings=$(find "$build/findings" -type f | wc -l)
echo "fuzz: $findings findings in $build/findings"
if $failed || [ "$findings" -ne 0 ]; then
  exit 1
fi
