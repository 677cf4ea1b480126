#!/usr/bin/env bash
# Runs libFuzzer targets built by `make fuzz`, each for SECONDS, JOBS at a
# time, seeded from fuzz/corpus; new inputs go to a work folder, never into
# the seeds. Prints one line per target: runs, seconds, and any finding (an
# input that runs longer than 30 s counts as one: a hang on a render thread).
#   scripts/run_fuzzers.sh [SECONDS] [JOBS] [TARGET ...]   (default 600 2 all)
#   scripts/run_fuzzers.sh --replay PROGRAM TARGET
# The second form runs PROGRAM (a target built as a plain program) on the
# target's seeds; a target without a seed folder replays nothing. The test
# run uses it, so the seed folders are named in this file only.
set -uo pipefail
cd "$(dirname "$0")/.."
replay=()
if [ "${1:-}" = "--replay" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --replay PROGRAM TARGET" >&2; exit 2; }
  replay=("$2" "$3")
  set --
fi
seconds=${1:-600}
jobs=${2:-2}
shift 2 2>/dev/null || shift $#
bin=${FUZZ_BIN:-build-fuzz/bin}
work=${FUZZ_WORK:-build-fuzz/work}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

seeds_of() {
  local name=${1%_fuzz}
  case $name in
    scatter_scene) name=scatter-scene ;;
    scene_load) name=scene ;;
    sun_sky_scene) name=sun-scene ;;
    light_scene) name=light-scene ;;
    utility_scene) name=utility-scene ;;
    map_scene) name=map-scene ;;
    material_scene) name=material-scene ;;
  esac
  # A target whose folder is its name with hyphens needs no line above.
  [ -d "fuzz/corpus/$name" ] || name=${name//_/-}
  [ -d "fuzz/corpus/$name" ] && echo "fuzz/corpus/$name"
}

if [ ${#replay[@]} -gt 0 ]; then
  seeds=$(seeds_of "${replay[1]}")
  [ -n "$seeds" ] || { echo "${replay[1]}: no seed folder, nothing to replay"; exit 0; }
  exec "${replay[0]}" "$seeds"
fi

run_one() {
  local t=$1
  mkdir -p "$work/$t"
  local log="$work/$t.log"
  # shellcheck disable=SC2046
  "$bin/$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 "$work/$t" $(seeds_of "$t") >"$log" 2>&1
  local rc=$?
  local runs
  runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  if [ $rc -eq 0 ]; then
    echo "$t: ${runs:-?} runs in ${seconds} s, no finding"
  else
    echo "$t: FINDING (exit $rc), see $log"
  fi
}

running=0
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then echo "$t: not built ($bin/$t)"; continue; fi
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
