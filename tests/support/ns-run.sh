#!/bin/bash
# usage: ns-run.sh [HOSTNAME | HOSTNAME=ADDRESS ...] -- COMMAND [ARG...]
#
# Runs COMMAND (as root) in a private mount and network namespace of its own. Only the
# loopback interface exists there, so nothing can leave the machine; every HOSTNAME
# given resolves to 127.0.0.1 (or to the loopback ADDRESS given with it, such as ::1;
# a name given more than once has all its addresses) through a private /etc/hosts, and
# every other name fails at once because the private resolv.conf points at a loopback
# address where nothing answers. Exits with COMMAND's status, or with a non-zero status of its own (and a
# line on stderr) when the namespace cannot be made.
set -euo pipefail

hosts=()
while [[ $# -gt 0 && $1 != -- ]]; do
    hosts+=("$1")
    shift
done
if [[ ${1:-} != -- || $# -lt 2 ]]; then
    echo "usage: $0 [HOSTNAME...] -- COMMAND [ARG...]" >&2
    exit 2
fi
shift

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
    echo "127.0.0.1 localhost"
    echo "::1 localhost"
    for host in "${hosts[@]}"; do
        if [[ $host == *=* ]]; then
            echo "${host#*=} ${host%%=*}"
        else
            echo "127.0.0.1 $host"
        fi
    done
} >"$dir/hosts"
echo "nameserver 127.0.0.1" >"$dir/resolv.conf"

status=0
unshare --mount --net --propagation private -- /bin/sh -c '
    set -e
    ip link set lo up
    mount --bind "$1/hosts" /etc/hosts
    mount --bind "$1/resolv.conf" /etc/resolv.conf
    shift
    exec "$@"' ns-run "$dir" "$@" || status=$?
exit "$status"
