#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test Velmo; apt-get runs only when one
# of them is missing.
#   install-deps.sh                    install what is missing
#   install-deps.sh --check [NAME...]  install nothing: print the missing ones (of the list, or of
#                                      the names given), one a line; exit 1 when there are any
set -eu

# Real package names only: a virtual name (one that other packages provide) is never installed
# itself. Check a new name with `apt-cache showpkg NAME` (it must have versions of its own).
PACKAGES="
build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
qt6-declarative-dev-tools qt6-tools-dev qt6-tools-dev-tools clang-format qt6-l10n-tools qt6-translations-l10n qt6-qpa-plugins
libqt6opengl6-dev libqt6sql6-sqlite qt6-svg-dev libqt6network6 libqt6dbus6
qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtqml qml6-module-qtquick-shapes
qml6-module-qtqml-models qml6-module-qt-labs-platform qml6-module-qt5compat-graphicaleffects
qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libsimdjson-dev
libmpv-dev libssh-dev libcurl4-openssl-dev libgl-dev libegl-dev
ffmpeg xvfb xauth xdotool libgl1-mesa-dri mesa-utils
dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core python3-pyatspi iproute2
python3 python3-pyftpdlib openssh-server openssh-client libnss-wrapper
fonts-dejavu-core imagemagick locales libx11-6
g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64
"

# Prints each of the names in $1 that no installed package is or provides. "Installed" is dpkg's
# own state, so a package on hold counts, and a name that slipped in as a virtual one counts once
# a package providing it is there.
missing_packages() {
  dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Provides}\n' 2>/dev/null |
    awk -F '\t' -v wanted="$1" '
      $1 == "installed" {
        have[$2] = 1
        count = split($3, provided, ",")
        for (i = 1; i <= count; i++) {
          name = provided[i]
          sub(/^[ ]+/, "", name)
          sub(/[ (:].*$/, "", name)
          if (name != "") have[name] = 1
        }
      }
      END {
        count = split(wanted, names, /[ \t\n]+/)
        for (i = 1; i <= count; i++)
          if (names[i] != "" && !(names[i] in have)) print names[i]
      }'
}

if [ "${1:-}" = "--check" ]; then
  shift
  wanted="$PACKAGES"
  [ "$#" -eq 0 ] || wanted="$*"
  missing=$(missing_packages "$wanted")
  [ -z "$missing" ] && exit 0
  printf '%s\n' "$missing"
  exit 1
fi
if [ "$#" -gt 0 ]; then
  echo "usage: $0 [--check [NAME...]]" >&2
  exit 2
fi

missing=$(missing_packages "$PACKAGES")
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086 # one word per package
$SUDO apt-get install -y -q --no-install-recommends $missing

# A name still missing now would send every later run to apt-get again: stop here and say so.
still=$(missing_packages "$missing")
if [ -n "$still" ]; then
  echo "install-deps.sh: still not installed after apt-get:" $still >&2
  exit 1
fi
