#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays every committed corpus input, then
# fuzzes each target for SECONDS (default 60). Fails on any crash, sanitizer
# report, leak, hang, or allocation above the memory limits.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# New inputs go to a scratch directory, so the committed corpus under
# fuzz/corpus/<target>/ changes only when a finding is copied there by hand;
# the reproducer of a finding is left in that directory (the path is printed).
# A reproducer runs alone with: build-fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(range_decoder brick_intra brick_lossless brick_predictive frame_file video_decoder
    nanovdb_load legacy_range_decoder legacy_video_decoder)
fi

jobs=$(nproc)
build=build-fuzz
echo "== fuzz build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOVA_BUILD_FUZZ=ON -DZOVA_BUILD_TESTS=OFF -DZOVA_BUILD_BENCH=OFF \
  -DZOVA_BUILD_PYTHON=OFF -DZOVA_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

# ZOVA_FUZZ_SCRATCH keeps the scratch corpus and logs between runs.
scratch=${ZOVA_FUZZ_SCRATCH:-}
keep=1
if [ -z "$scratch" ]; then
  scratch=$(mktemp -d /tmp/zova-fuzz.XXXXXX)
  keep=0
fi
mkdir -p "$scratch"
# The library logs every rejected input on standard output: -close_fd_mask=1
# drops it. A hang is anything slower than -timeout seconds; a single
# allocation or the whole process above 2 GiB is a finding as well.
common=(-close_fd_mask=1 -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=5)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for t in "${targets[@]}"; do
  fuzzer="$build/fuzz/fuzz_$t"
  corpus="fuzz/corpus/$t"
  log="$scratch/$t.log"
  mkdir -p "$scratch/$t"

  echo "== $t: replaying $(ls "$corpus" | wc -l) corpus inputs"
  if ! "$fuzzer" "${common[@]}" -artifact_prefix="$scratch/$t-" "$corpus"/* >"$log" 2>&1; then
    tail -n 60 "$log"
    failed+=("$t (corpus replay)")
    continue
  fi

  echo "== $t: fuzzing for $seconds s"
  if "$fuzzer" "${common[@]}" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="$scratch/$t-" "$scratch/$t" "$corpus" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
  else
    tail -n 60 "$log"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}; reproducers and logs in $scratch" >&2
  exit 1
fi
echo "== fuzzing found nothing"
[ "$keep" -eq 1 ] || rm -rf "$scratch"
