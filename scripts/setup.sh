#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, test and run.
# Quiet and quick when everything is already there; runs apt-get update only
# when something is missing.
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
  libmosquitto-dev mosquitto mosquitto-clients
  libqrcodegencpp-dev zbar-tools
  libsystemd-dev
  fonts-dejavu-core
  xvfb xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
