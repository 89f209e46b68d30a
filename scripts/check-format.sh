#!/bin/sh
# Checks the form of C++ files against .clang-format, changing nothing; exits 1 on a difference.
# Without file names it checks the files listed in scripts/format-files.txt.
#   check-format.sh [FILE...]
set -eu
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  set -- $(grep -v '^#' scripts/format-files.txt)
fi
clang-format --dry-run -Werror "$@"
