#!/bin/bash
# Runs a test program as root of a user and network namespace of its own, so it may switch links
# there without touching the machine's network. Where namespaces are not allowed, the program runs
# as it is and skips what needs one.
#
#   run_in_net_namespace.sh <program> [arguments...]
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 1
fi
if command -v unshare >/dev/null && unshare --user --map-root-user --net true 2>/dev/null; then
    export VELMO_NET_NAMESPACE=1
    exec unshare --user --map-root-user --net -- "$@"
fi
exec "$@"
