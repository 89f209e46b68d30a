#!/bin/sh
# Checks the form of C and C++ files against .clang-format, changing nothing; exits 1 on a
# difference. Without file names it checks every source file of the project.
#   check-format.sh [FILE...]
set -eu
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  set -- $(find src tests bench runner -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) | sort)
fi
clang-format --dry-run -Werror "$@"
