#!/bin/sh
# Builds the libFuzzer target for data.dat (fuzz/) with clang and runs it.
#   scripts/fuzz.sh              about a minute
#   scripts/fuzz.sh 3600         an hour
#   scripts/fuzz.sh 3600 -jobs=4 -workers=4   further flags go to libFuzzer
# The seeds are fuzz/corpus; what the run finds interesting collects in the
# build folder's corpus/, which a later run starts from. A crash, a leak, a
# sanitizer report or a timeout is written to the build folder's findings/
# and the script fails; reproduce one with
#   build-fuzz/coastline_fuzzer build-fuzz/findings/crash-...
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${WIREGLOBE_FUZZ_BUILD:-$top/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift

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

mkdir -p "$build/corpus" "$build/findings"
log="$build/fuzz.log"
status=0
# Inputs of up to 16 KiB: room for hundreds of records, and for fields past
# the reader's 256-character cap (data/coastline_file.h).
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/coastline_fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
  -dict="$top/fuzz/data.dict" -artifact_prefix="$build/findings/" "$@" "$build/corpus" "$top/fuzz/corpus" \
  >"$log" 2>&1 || status=$?

# With -jobs the log holds each job's figures: add them up.
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n + 0 }')
findings=$(find "$build/findings" -type f | wc -l)
echo "fuzz: $runs inputs in $seconds s, corpus $(find "$build/corpus" -type f | wc -l) files, $findings findings in $build/findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$log" >&2
  exit 1
fi
