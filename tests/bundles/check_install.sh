#!/usr/bin/env bash
# The install as a user gets it: `cmake --install` into a fresh prefix and
# scripts/install into a fresh home. Hosts find the LV2 plug-in there, the
# VST3 bundle holds its binary and the editor's helper, and the installed
# Standalone and renderer run.
#   check_install.sh BUILD_DIR SOURCE_DIR LV2_URI
set -euo pipefail
build=$1 src=$2 uri=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# vst3-dir lv2-dir bin-dir: what one install must hold.
check_layout() {
  local vst3=$1 lv2=$2 bin=$3 arch
  arch=$(uname -m)
  for f in "$vst3/Brezzo.vst3/Contents/$arch-linux/Brezzo.so" "$vst3/Brezzo.vst3/Contents/$arch-linux/brezzo-webview" \
           "$lv2/Brezzo.lv2/libBrezzo.so" "$lv2/Brezzo.lv2/brezzo-webview" "$lv2/Brezzo.lv2/manifest.ttl" \
           "$lv2/Brezzo.lv2/dsp.ttl" "$lv2/Brezzo.lv2/ui.ttl" "$bin/Brezzo" "$bin/brezzo-webview" "$bin/brezzo-render"; do
    [ -f "$f" ] || fail "missing $f"
  done
  for f in "$vst3/Brezzo.vst3/Contents/$arch-linux/brezzo-webview" "$lv2/Brezzo.lv2/brezzo-webview" \
           "$bin/Brezzo" "$bin/brezzo-webview" "$bin/brezzo-render"; do
    [ ! -f "$f" ] || [ -x "$f" ] || fail "not executable: $f"
  done
  local found
  found=$(LV2_PATH="$lv2" lv2ls)
  [ "$found" = "$uri" ] || fail "lv2ls in $lv2 lists '$found', expected $uri"
  "$bin/brezzo-render" --help | grep -q '^usage: brezzo-render' || fail "$bin/brezzo-render --help"
  # The Standalone starts and keeps running (timeout ends it: status 124);
  # a missing library or a crash at start ends it sooner.
  local status=0
  xvfb-run -a timeout 3 "$bin/Brezzo" >/dev/null 2>&1 || status=$?
  [ "$status" = 124 ] || fail "$bin/Brezzo ended with status $status within 3 s"
}

echo "== cmake --install --prefix"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_layout "$tmp/prefix/lib/vst3" "$tmp/prefix/lib/lv2" "$tmp/prefix/bin"

echo "== scripts/install (per user)"
mkdir -p "$tmp/home"
HOME="$tmp/home" BUILD="$build" "$src/scripts/install" --no-build >/dev/null
check_layout "$tmp/home/.vst3" "$tmp/home/.lv2" "$tmp/home/.local/bin"

# Installing again replaces the old copy whole: nothing stale stays inside.
touch "$tmp/home/.lv2/Brezzo.lv2/stale.ttl"
HOME="$tmp/home" BUILD="$build" "$src/scripts/install" --no-build >/dev/null
[ ! -e "$tmp/home/.lv2/Brezzo.lv2/stale.ttl" ] || fail "a second install kept a stale file in the bundle"

if [ "$failures" -gt 0 ]; then
  echo "install: $failures failures" >&2
  exit 1
fi
echo "install ok: prefix and per-user layouts"
