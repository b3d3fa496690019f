#!/usr/bin/env bash
# Builds the three libFuzzer targets with clang (address and undefined-behaviour sanitizers)
# and runs each for a set time, all three side by side, on a corpus that persists between
# runs. The firmware-file target starts from the demo firmware files, so its mutations begin
# past the size and format checks. Prints each target's executions and coverage at the end.
#
# Usage: scripts/fuzz.sh [SECONDS]      (default 600 per target)
# Corpora: build/fuzz/corpus/<target>; findings: build/fuzz/findings/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
targets=(firmware_check_fuzz reply_receiver_fuzz panel_model_fuzz)

scripts/install-deps.sh
if ! command -v clang++ >/dev/null; then
  apt-get update && apt-get install -y clang
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVEX_BUILD_GUI=OFF -DKORVEX_BUILD_BENCH=OFF -DKORVEX_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build/fuzz --target "${targets[@]}"

# The firmware-file harness reads its first byte as a size choice; 0xFF keeps the file's own
# size, so each seed is that byte followed by a whole demo file.
seeds=build/fuzz/corpus/firmware_check_fuzz
mkdir -p "$seeds"
for file in config/demo/*.qfw; do
  { printf '\xff'; cat "$file"; } >"$seeds/seed_$(basename "$file")"
done

pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target"
  "build/fuzz/tests/fuzz/$target" "build/fuzz/corpus/$target" \
    -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/findings/$target/" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  log="build/fuzz/$target.log"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo '?')"
  echo "$target: ${seconds} s, ${execs} executions, coverage ${cov}"
done
[[ $status -eq 0 ]] || echo "fuzz: a target stopped early; see build/fuzz/*.log and build/fuzz/findings" >&2
exit $status
