#!/usr/bin/env bash
# scripts/trixie-fetch without the network: its usage errors, and a machine
# whose apt sources name no Debian mirror, which must stop with a message
# rather than fall back to an address of its own.
set -uo pipefail
script=${1:?usage: trixie_fetch.sh path/to/scripts/trixie-fetch}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for args in "" "juce-modules-source" "pkg=" "--into"; do
  # shellcheck disable=SC2086
  XDG_CACHE_HOME="$tmp/cache" "$script" $args >/dev/null 2>"$tmp/err"
  rc=$?
  [ $rc = 2 ] || fail "'$args': exit $rc, want 2 (usage)"
  grep -q usage "$tmp/err" || fail "'$args': no usage message"
done

# apt's configuration moved to a folder whose sources list names only a
# non-Debian repository.
mkdir -p "$tmp/etc/sources.list.d" "$tmp/etc/apt.conf.d" "$tmp/etc/preferences.d"
echo "deb https://packages.example.org/stable bookworm main" > "$tmp/etc/sources.list"
printf 'Dir::Etc "%s/etc/";\n' "$tmp" > "$tmp/apt.conf"
APT_CONFIG="$tmp/apt.conf" XDG_CACHE_HOME="$tmp/cache" "$script" some-package=1.0 >"$tmp/out" 2>"$tmp/err"
rc=$?
[ $rc = 1 ] || fail "no mirror: exit $rc, want 1"
grep -q "no Debian mirror" "$tmp/err" || fail "no mirror: stderr says $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] || fail "no mirror: printed a folder: $(cat "$tmp/out")"
[ ! -e "$tmp/cache/brezzo/some-package" ] || fail "no mirror: left a cache folder"
echo "trixie-fetch: usage errors and the missing mirror are reported"
