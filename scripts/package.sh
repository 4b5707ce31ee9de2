#!/usr/bin/env bash
# Builds the Debian packages novk-terminal-ui and novk-devsim into dist/ (or
# $DIST_DIR) with Debian's own tools, and checks them with lintian.
#   package.sh               for this machine's architecture
#   package.sh --arch arm64  cross-built for arm64 through multiarch; the
#                            tests that need neither a display nor a broker
#                            run under the emulator during the build
# Installs what is missing first. DEB_BUILD_OPTIONS=nocheck skips the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$(dpkg --print-architecture)
if [ "${1:-}" = "--arch" ]; then arch=${2:?--arch needs an architecture}; fi

groups=(packages)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  [ "$arch" = arm64 ] || { echo "package: cannot cross-build for $arch (only arm64)" >&2; exit 2; }
  groups+=(arm64)
fi
bash "$root/scripts/setup.sh" "${groups[@]}"

dist=${DIST_DIR:-$root/dist}
mkdir -p "$dist"
# Kept between runs, so that a second run builds only what changed.
work=${PACKAGE_BUILD_DIR:-$root/build-package}/$arch
src="$work/novk-terminal-ui"
mkdir -p "$src"
rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo

# A clean copy of the sources (the tracked files and the new ones git would
# track, nothing from build folders) beside the previous run's objects; files
# keep their times, so unchanged ones are not compiled again.
find "$src" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude=./run --exclude=./dist -cf - . | tar -xf - -C "$src"
fi

options=(-b -us -uc -nc)
[ "$arch" = "$(dpkg --print-architecture)" ] || options+=(-a "$arch")
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
(cd "$src" && dpkg-buildpackage "${options[@]}") > "$work/build.log" 2>&1 || {
  tail -n 80 "$work/build.log" >&2
  echo "package: dpkg-buildpackage failed" >&2
  exit 1
}
grep -E '^(Test project|[0-9]+% tests passed|.*tests? failed)' "$work/build.log" || true

changes=$(ls "$work"/*_"$arch".changes)
lintian --fail-on error "$changes"
for deb in "$work"/*_"$arch".deb; do
  cp "$deb" "$dist/"
  echo "package: $dist/$(basename "$deb")"
done
