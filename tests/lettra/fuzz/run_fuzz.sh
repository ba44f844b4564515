#!/usr/bin/env bash
# Long fuzz runs of the font-parsing and text targets with libFuzzer.
#
# usage: tests/lettra/fuzz/run_fuzz.sh [-t SECONDS] [-T INPUT_SECONDS] [-j PARALLEL] [--merge] [TARGET...]
#
# Builds build/fuzz (clang-14, KELTA_FUZZ) when needed, copies the committed
# corpus into build/fuzz/work/<target>, and runs each target (font, sfnt,
# cmap, glyf, var, colr, cff, cff2, font_load, gsub, gpos, text, paragraph;
# all by default) for SECONDS (600) with a time-out of INPUT_SECONDS (1) per
# input and a 1 GiB memory limit, at most PARALLEL (2) at once, under nice. Crashes land in build/fuzz/artifacts/. With --merge the grown corpus
# of each target is merged back into the committed corpus: only inputs
# that reach code the corpus does not, so that it stays small.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$top"

secs=600 input_secs=1 parallel=2 merge=0 targets=()
while [ $# -gt 0 ]; do
  case $1 in
    -t) secs=$2; shift 2 ;;
    -T) input_secs=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(font sfnt cmap glyf var colr cff cff2 font_load gsub gpos text paragraph)

corpus_of() { case $1 in cmap | var | colr | cff | cff2 | font_load | gsub | gpos | text | paragraph) echo "$1" ;; *) echo fonts ;; esac; }

build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTA_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j 6 $(printf -- '--target lettra_fuzz_%s ' "${targets[@]}") >/dev/null

mkdir -p "$build/artifacts" "$build/logs"
run_one() {
  local t=$1 work=$build/work/$1 rc
  mkdir -p "$work"
  cp -n tests/lettra/fuzz/corpus/"$(corpus_of "$t")"/* "$work"/ 2>/dev/null || true
  nice -n 10 "$build/tests/lettra/fuzz/lettra_fuzz_$t" -max_total_time="$secs" -timeout="$input_secs" -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" >"$build/logs/$t.log" 2>&1 &&
    rc=0 || rc=$?  # a finding must still print its summary line under set -e
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
  echo "$t: exit $rc, $runs executions in ${secs}s (log $build/logs/$t.log)"
  return $rc
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" & pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

if [ $merge -eq 1 ]; then
  for t in "${targets[@]}"; do
    dest=tests/lettra/fuzz/corpus/$(corpus_of "$t")
    nice -n 10 "$build/tests/lettra/fuzz/lettra_fuzz_$t" -set_cover_merge=1 -use_counters=0 -timeout=1 -rss_limit_mb=1024 \
      "$dest" "$build/work/$t" >>"$build/logs/$t-merge.log" 2>&1 || status=1
  done
fi
exit $status
