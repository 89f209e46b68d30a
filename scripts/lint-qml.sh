#!/bin/sh
# Runs qmllint, warnings counting as failures, over QML files of the app against the build's
# modules. Without file names it checks every QML file under src/.
#   lint-qml.sh BUILD_DIR [FILE...]
set -eu
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
shift
if [ $# -eq 0 ]; then
  set -- $(find src -name '*.qml' | sort)
fi
qmllint=/usr/lib/qt6/bin/qmllint
system_qml=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)
status=0
for file in "$@"; do
  # The module is the nearest folder up whose CMakeLists.txt declares a QML module.
  dir=$(dirname "$file")
  while ! grep -qs velmo_add_qml_module "$dir/CMakeLists.txt"; do
    [ "$dir" = . ] && { echo "$file: in no QML module" >&2; exit 2; }
    dir=$(dirname "$dir")
  done
  resources=""
  for qrc in "$build/$dir"/.rcc/*.qrc; do
    resources="$resources --resource $qrc"
  done
  # shellcheck disable=SC2086
  if ! "$qmllint" --bare -I "$build/qml" -I "$system_qml" $resources "$PWD/$file"; then
    status=1
  fi
done
exit $status
