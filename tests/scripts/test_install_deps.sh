#!/bin/sh
# Checks scripts/install-deps.sh on this machine, where it has run before the tests:
#   - its check finds nothing missing;
#   - a full run calls neither apt-get nor sudo;
#   - a virtual name counts as installed once a package providing it is, and a name that no
#     package has is reported.
# apt-get and sudo are stand-ins on PATH that only record their calls, so the test never
# installs anything, whatever the script does.
# Usage: test_install_deps.sh PATH/TO/install-deps.sh
set -u
script="$1"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

stand_ins=$(mktemp -d)
trap 'rm -rf "$stand_ins"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$stand_ins" > "$stand_ins/$tool"
  chmod +x "$stand_ins/$tool"
done
PATH="$stand_ins:$PATH"
export PATH

if ! missing=$(sh "$script" --check); then
  fail "--check reports missing packages (run the installer once): $missing"
elif [ -n "$missing" ]; then
  fail "--check printed something although it succeeded: $missing"
fi

rm -f "$stand_ins/calls"
if ! sh "$script"; then
  fail "a run with everything installed failed"
fi
if [ -s "$stand_ins/calls" ]; then
  fail "a run with everything installed called: $(cat "$stand_ins/calls")"
fi

# qt6-svg-dev, which the list holds, provides the virtual libqt6svg6-dev.
if ! out=$(sh "$script" --check libqt6svg6-dev); then
  fail "a virtual name whose provider is installed counts as missing: $out"
fi
if out=$(sh "$script" --check qt6-svg-dev velmo-no-such-package) || [ "$out" != "velmo-no-such-package" ]; then
  fail "an unknown name was not reported alone: '$out'"
fi

echo "install-deps: $((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
