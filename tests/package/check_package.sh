#!/usr/bin/env bash
# scripts/package on this build: lintian finds no error, the control data
# names the version and the libraries' packages, and the package unpacked into
# a fresh root holds every file where hosts look: lv2ls finds the plug-in
# there and the renderer runs from there.
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION LV2_URI
set -euo pipefail
build=$1 src=$2 version=$3 uri=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

deb=$(BUILD="$build" "$src/scripts/package" --no-build --out "$tmp")
arch=$(dpkg --print-architecture)
[ "$deb" = "$tmp/brezzo_${version}_${arch}.deb" ] || fail "package named $deb"

# Errors fail; warnings and notes are printed for whoever reads the log.
lintian --fail-on error "$deb" > "$tmp/lintian.txt" 2>&1 || fail "lintian: $(grep '^E:' "$tmp/lintian.txt" | tr '\n' ';')"
cat "$tmp/lintian.txt"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = brezzo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libwebkit2gtk-4.1-0 libfftw3; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

root=$tmp/root
dpkg-deb -x "$deb" "$root"
machine=$(uname -m)
for f in "usr/lib/vst3/Brezzo.vst3/Contents/$machine-linux/Brezzo.so" "usr/lib/vst3/Brezzo.vst3/Contents/$machine-linux/brezzo-webview" \
         usr/lib/lv2/Brezzo.lv2/libBrezzo.so usr/lib/lv2/Brezzo.lv2/brezzo-webview usr/lib/lv2/Brezzo.lv2/manifest.ttl \
         usr/lib/lv2/Brezzo.lv2/dsp.ttl usr/lib/lv2/Brezzo.lv2/ui.ttl \
         usr/bin/Brezzo usr/bin/brezzo-webview usr/bin/brezzo-render \
         usr/share/doc/brezzo/copyright usr/share/doc/brezzo/changelog.gz usr/share/man/man1/brezzo-render.1.gz; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for f in "usr/lib/vst3/Brezzo.vst3/Contents/$machine-linux/brezzo-webview" usr/lib/lv2/Brezzo.lv2/brezzo-webview \
         usr/bin/Brezzo usr/bin/brezzo-webview usr/bin/brezzo-render; do
  [ -x "$root/$f" ] || fail "not executable: /$f"
done
man -l "$root/usr/share/man/man1/brezzo-render.1.gz" 2>/dev/null | grep -q -- '--state-in FILE' \
  || fail "the manual page lacks the renderer's options"

found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
[ "$found" = "$uri" ] || fail "lv2ls in the package's root lists '$found', expected $uri"
"$root/usr/bin/brezzo-render" --demo --tail 0.2 -o "$tmp/demo.wav" > "$tmp/render.txt" 2>&1 \
  || fail "the packaged renderer failed: $(cat "$tmp/render.txt")"
[ -s "$tmp/demo.wav" ] && [ "$(head -c 4 "$tmp/demo.wav")" = RIFF ] || fail "the packaged renderer wrote no WAV file"

if [ "$failures" -gt 0 ]; then
  echo "package: $failures failures" >&2
  exit 1
fi
echo "package ok: $(basename "$deb"), lintian without errors, installs where hosts look"
