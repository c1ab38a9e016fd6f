#!/usr/bin/env bash
# Runs the fuzz targets of a TUNER_FUZZ build side by side, each for the given seconds, from the
# committed seeds in corpus/<target>/ (read only: new inputs and crashes go to a scratch folder
# inside the build dir). Prints each target's executions; fails if any target found a fault that
# known-faults does not list.
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -u
build=${1:?build dir}
seconds=${2:?seconds}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(settings_fuzz detector_fuzz pixellayer_fuzz audiofile_fuzz options_fuzz scala_fuzz)
fi

# Per-target limits: the longest input worth trying, and memory where decoding files is at stake.
extra_args() {
  case $1 in
    settings_fuzz) echo "-max_len=256" ;;
    detector_fuzz) echo "-max_len=16385" ;;
    pixellayer_fuzz) echo "-max_len=2048" ;;
    audiofile_fuzz) echo "-max_len=8192 -rss_limit_mb=512 -malloc_limit_mb=256" ;;
    options_fuzz) echo "-max_len=512" ;;
    scala_fuzz) echo "-max_len=4096" ;;
  esac
}

# The known-faults lines of a target, as reproducer, signature and reason separated by tabs. The
# fields of a line are separated by " | " (a bare | belongs to the signature's regex).
known_faults() {
  grep -v '^#' "$here/known-faults" 2>/dev/null |
    awk -F' [|] ' -v t="$1" '$1 == t { print $2 "\t" $3 "\t" $4 }'
}

runs=$build/fuzz-runs
pids=()
ran=()
for t in "${targets[@]}"; do
  bin=$build/tests/fuzz/$t
  if [ ! -x "$bin" ]; then
    echo "$t: not built, skipped"
    continue
  fi
  scratch=$runs/$t
  rm -rf "$scratch"
  mkdir -p "$scratch/new" "$scratch/seeds" "$scratch/artifacts"
  cp "$here/corpus/$t"/* "$scratch/seeds/"
  # Known reproducers are replayed on their own, not fuzzed from.
  while IFS=$'\t' read -r file _ _; do
    rm -f "$scratch/seeds/$file"
  done < <(known_faults "$t")
  # shellcheck disable=SC2046
  "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$scratch/artifacts/" $(extra_args "$t") \
    "$scratch/new" "$scratch/seeds" >"$scratch/log" 2>&1 &
  pids+=($!)
  ran+=("$t")
done

failed=0
for i in "${!pids[@]}"; do
  t=${ran[$i]}
  log=$runs/$t/log
  bin=$build/tests/fuzz/$t
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "$t: ok, ${execs:-?} executions in ${seconds} s (${rate:-?} exec/s)"
  else
    known=""
    while IFS=$'\t' read -r file signature reason; do
      if grep -qE -- "$signature" "$log"; then
        known=$reason
      fi
    done < <(known_faults "$t")
    if [ -n "$known" ]; then
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      echo "$t: known fault found again after ${execs:-?} executions, not counted: $known"
    else
      failed=1
      echo "$t: FAILED; log: $log"
      grep -v -E '^#[0-9]+[[:space:]]' "$log" | tail -n 40
      ls "$runs/$t/artifacts"/* 2>/dev/null | sed 's/^/  input: /'
    fi
  fi
  while IFS=$'\t' read -r file signature reason; do
    # shellcheck disable=SC2046
    if "$bin" $(extra_args "$t") "$here/corpus/$t/$file" >"$runs/$t/replay-$file.log" 2>&1; then
      echo "$t: $file no longer fails: if the fault is fixed, delete its line in known-faults"
    elif ! grep -qE -- "$signature" "$runs/$t/replay-$file.log"; then
      failed=1
      echo "$t: $file fails otherwise than known; log: $runs/$t/replay-$file.log"
    else
      echo "$t: open fault, reproduced by corpus/$t/$file: $reason"
    fi
  done < <(known_faults "$t")
done
exit $failed
