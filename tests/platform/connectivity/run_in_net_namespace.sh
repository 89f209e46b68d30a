#!/bin/bash
# Runs a test program as root of a user and network namespace of its own, so it may switch links
# there without touching the machine's network. Where it may, also in a mount namespace with sysfs
# mounted again: sysfs shows the links of the network namespace that mounted it, so only then does
# /sys/class/net show the namespace's own (VELMO_NET_NAMESPACE_SYSFS=1). Where namespaces are not
# allowed, the program runs as it is and skips what needs one.
#
#   run_in_net_namespace.sh <program> [arguments...]
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 1
fi
if command -v unshare >/dev/null && unshare --user --map-root-user --net true 2>/dev/null; then
    export VELMO_NET_NAMESPACE=1
    if unshare --user --map-root-user --net --mount sh -c 'mount -t sysfs sysfs /sys' 2>/dev/null; then
        exec unshare --user --map-root-user --net --mount -- \
            sh -c 'mount -t sysfs sysfs /sys && VELMO_NET_NAMESPACE_SYSFS=1 && export VELMO_NET_NAMESPACE_SYSFS && exec "$@"' \
            sh "$@"
    fi
    exec unshare --user --map-root-user --net -- "$@"
fi
exec "$@"
