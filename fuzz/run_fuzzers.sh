#!/usr/bin/env bash
# Builds the fuzz targets (when needed) and runs each for SECONDS on a copy of
# its seed corpus in a scratch directory, so that the corpus in the tree does
# not grow. Prints each target's executions per second and the coverage it
# reached (cov: and ft: of libFuzzer's last line); fails when any target
# finds a crash or a broken property, and copies what it found to
# fuzz/crashes/TARGET/.
#
#   fuzz/run_fuzzers.sh SECONDS [BUILD_DIR]
#
# BUILD_DIR defaults to build-fuzz in the tree. KOBRI_FUZZ_PARALLEL=1 runs all
# targets at once instead of one after another. Needs clang with libFuzzer.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${2:-$root/build-fuzz}

# The longest input each target takes; the menu file and the batch file need
# room for many lines.
max_len() {
  case $1 in
    fuzz_menu_loader) echo 16384 ;;
    fuzz_batch_reader) echo 8192 ;;
    fuzz_console_render) echo 4096 ;;
    fuzz_number_field) echo 256 ;;
    *) echo 1024 ;;
  esac
}

targets=()
for source in "$here"/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

if [ ! -f "$build/build.ninja" ]; then
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
    -DKOBRI_FUZZ=ON -DKOBRI_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kobri-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs one target; its log and findings stay in the scratch directory.
run_target() {
  local target=$1 dir=$scratch/$1
  mkdir -p "$dir/corpus" "$dir/found"
  if [ -d "$here/corpus/$target" ]; then
    cp -R "$here/corpus/$target/." "$dir/corpus/"
  fi
  local status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -artifact_prefix="$dir/found/" -print_final_stats=1 \
    "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

if [ "${KOBRI_FUZZ_PARALLEL:-0}" = 1 ]; then
  for target in "${targets[@]}"; do
    run_target "$target" &
  done
  wait
else
  for target in "${targets[@]}"; do
    run_target "$target"
  done
fi

failed=0
printf '%-22s %10s %8s %8s  %s\n' target exec/s cov ft result
for target in "${targets[@]}"; do
  dir=$scratch/$target
  status=$(cat "$dir/status")
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  [ -n "$rate" ] || rate=$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$status" != 0 ]; then
    failed=1
    result="FAILED (exit $status)"
    mkdir -p "$here/crashes/$target"
    cp "$dir/log" "$here/crashes/$target/log"
    for found in "$dir"/found/*; do
      if [ -e "$found" ]; then cp "$found" "$here/crashes/$target/"; fi
    done
    result="$result: see fuzz/crashes/$target/"
  fi
  printf '%-22s %10s %8s %8s  %s\n' "$target" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$status" != 0 ]; then
    grep -E '^\*\*\* property broken|^==[0-9]+==ERROR|^SUMMARY' "$dir/log" | head -5 | sed 's/^/    /'
  fi
done
exit "$failed"
