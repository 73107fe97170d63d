#!/usr/bin/env bash
# soak-trend on made-up samples: a flat memory line passes, a growing one
# fails, and so do too many xruns after warm-up; warm-up xruns are not judged.
set -euo pipefail
trend=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
failed=0

# SLOPE_KB_PER_H XRUNS_AFTER_WARMUP: two hours of samples every 30 s, with noise
samples() {
  awk -v slope="$1" -v late="$2" 'BEGIN {
    print "t\tjalv_rss_kb\tjalv_cpu\tweb_rss_kb\tweb_cpu\txruns"
    srand(7)
    for (t = 0; t <= 7200; t += 30)
      printf "%d\t%d\t1.0\t%d\t2.0\t%d\n", t, 200000 + rand() * 3000, 150000 + slope * t / 3600 + rand() * 3000,
        (t < 600 ? t / 20 : 30 + int(late * (t - 600) / 6600))
  }'
}

check() { # NAME WANT_STATUS SLOPE XRUNS PATTERN
  samples "$3" "$4" >"$dir/s.tsv"
  local out status
  out=$(cd "$dir" && "$trend" s.tsv 600) && status=0 || status=$?
  if [ "$status" != "$2" ] || ! [[ "$out" == *$5* ]]; then
    echo "FAIL $1: status $status (want $2): $out"; failed=1
  else
    echo "ok $1: $out"
  fi
  # awk must not write files of its own (a misplaced '>' inside printf does).
  if [ "$(ls "$dir" | wc -l)" != 1 ]; then echo "FAIL $1: stray files: $(ls "$dir")"; failed=1; rm -f "$dir"/[!s]*; fi
}

check "flat memory, warm-up xruns only" 0 0 0 "xruns 0 "
check "web process growing 10 MB/h" 1 10240 0 "web +10.0"
check "a few xruns" 0 0 10 "xruns 10 "
check "xruns every few minutes" 1 0 40 "TOO MANY"
exit $failed
