#!/usr/bin/env bash
# soak-trend on made-up samples: a flat memory line passes, a growing one
# fails, and so do too many xruns after warm-up; warm-up xruns are not judged.
set -euo pipefail
trend=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
failed=0

# SLOPE_KB_PER_H XRUNS_AFTER_WARMUP [PLUGIN_XRUNS_AFTER_WARMUP]: two hours of
# samples every 30 s, with noise; the plug-in's own xruns as a column when given.
samples() {
  awk -v slope="$1" -v late="$2" -v own="${3:-}" 'BEGIN {
    printf "t\tjalv_rss_kb\tjalv_cpu\tweb_rss_kb\tweb_cpu\txruns%s\n", (own == "" ? "" : "\tplugin_xruns")
    srand(7)
    for (t = 0; t <= 7200; t += 30) {
      printf "%d\t%d\t1.0\t%d\t2.0\t%d", t, 200000 + rand() * 3000, 150000 + slope * t / 3600 + rand() * 3000,
        (t < 600 ? t / 20 : 30 + int(late * (t - 600) / 6600))
      if (own != "") printf "\t%d", (t < 600 ? t / 40 : 15 + int(own * (t - 600) / 6600))
      printf "\n"
    }
  }'
}

check() { # NAME WANT_STATUS SLOPE XRUNS PATTERN [PLUGIN_XRUNS]
  samples "$3" "$4" "${6:-}" >"$dir/s.tsv"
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
check "the machine's xruns, few in the plug-in's cycle" 0 0 400 "in the plug-in's cycle 10 (" 10
check "the plug-in's cycle often late" 1 0 400 "in the plug-in's cycle 40 (21.8/h, TOO MANY)" 40
exit $failed
