#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test Velmo.
set -eu
PACKAGES="
build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n qt6-qpa-plugins
libqt6opengl6-dev libqt6sql6-sqlite libqt6svg6-dev qt6-svg-dev libqt6network6 libqt6dbus6
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtqml qml6-module-qtquick-shapes
qml6-module-qtqml-models qml6-module-qt-labs-platform qml6-module-qt5compat-graphicaleffects
qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev
libmpv-dev libssh-dev libcurl4-openssl-dev libgl-dev libegl-dev
ffmpeg xvfb xauth libgl1-mesa-dri mesa-utils
dbus dbus-x11 gnome-keyring libsecret-tools
python3 python3-pyftpdlib openssh-server openssh-client
fonts-dejavu-core imagemagick
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
