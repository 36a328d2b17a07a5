#!/usr/bin/env bash
# Builds the Debian package with CPack into the build folder, then unpacks it
# (dpkg-deb -x, nothing is installed) and runs the unpacked programs once.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
started=$(date +%s)

# help2man makes the man page; dpkg-dev's dpkg-shlibdeps and file find the
# runtime libraries; desktop-file-validate checks the desktop entry.
bash scripts/install-deps.sh help2man dpkg-dev file desktop-file-utils

cmake -S . -B "$BUILD" >/dev/null   # again, so the build finds help2man
cmake --build "$BUILD" -j "$(nproc)"
rm -f "$BUILD"/morvaup_*.deb
cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD" >/dev/null
deb=$(ls "$BUILD"/morvaup_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb --field "$deb" Depends | grep -q qt6-translations-l10n \
  || { echo "the package does not depend on qt6-translations-l10n (Qt's German)" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/morvaup usr/bin/morvaup-cli usr/bin/morvabox-sim \
         usr/share/man/man1/morvaup-cli.1.gz usr/share/applications/morvaup.desktop \
         usr/share/icons/hicolor/scalable/apps/morvaup.svg; do
  [ -e "$root/$f" ] || { echo "the package lacks /$f" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/morvaup.desktop"
zgrep -qF -- '\-\-port' "$root/usr/share/man/man1/morvaup-cli.1.gz" \
  || { echo "the man page does not list the options of morvaup-cli --help" >&2; exit 1; }

echo "== unpacked morvaup-cli --version"
"$root/usr/bin/morvaup-cli" --version
echo "== unpacked morvabox-sim --help"
help=$("$root/usr/bin/morvabox-sim" --help)
sed -n 1,3p <<<"$help"
echo "== make package took $(( $(date +%s) - started )) s"
