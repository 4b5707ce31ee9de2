#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, test and run.
# Quiet and quick when everything is already there; runs apt-get update only
# when something is missing.
#   setup.sh            building, testing and running
#   setup.sh packages   also building and checking Debian packages
#   setup.sh arm64      also cross-building for arm64 (multiarch) and running
#                       the arm64 tests under an emulator
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev
  qttools5-dev qttools5-dev-tools
  libqt5svg5
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtquick-templates2
  qml-module-qtqml-models2 qml-module-qtqml-statemachine
  qml-module-qtgraphicaleffects qml-module-qtquick-virtualkeyboard
  qtvirtualkeyboard-plugin qml-module-qt-labs-folderlistmodel
  qml-module-qttest
  libmosquitto-dev mosquitto mosquitto-clients openssl
  libqrcodegencpp-dev zbar-tools
  libsystemd-dev
  fonts-dejavu-core
  xvfb xdotool
)

# The arm64 counterparts of the build dependencies, for multiarch cross-builds.
ARM64_PACKAGES=(
  crossbuild-essential-arm64 qemu-user-static pkgconf:arm64
  qtbase5-dev:arm64 qtdeclarative5-dev:arm64 qtquickcontrols2-5-dev:arm64
  qttools5-dev:arm64 libmosquitto-dev:arm64 libqrcodegencpp-dev:arm64
  libsystemd-dev:arm64
)

for group in "$@"; do
  case "$group" in
    packages) PACKAGES+=(debhelper lintian systemd) ;;
    arm64) PACKAGES+=(debhelper lintian "${ARM64_PACKAGES[@]}") ;;
    *) echo "setup: unknown group $group (packages, arm64)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [[ " $* " == *" arm64 "* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup: adding the arm64 architecture"
  $SUDO dpkg --add-architecture arm64
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
