#!/usr/bin/env bash
# Runs a test program inside a network namespace of its own with known interfaces:
#   eth0  dummy, MAC 02:00:00:aa:bb:01, no address
#   eth1  dummy, MAC 02:00:00:aa:bb:02, 10.77.1.1/24 (the default route)
# Exits 77 (the test is skipped) when namespaces cannot be made here.
set -u
ns="norbtest-$$-$RANDOM"
if ! ip netns add "$ns" 2>/dev/null; then
    echo "in_netns: cannot create a network namespace here (needs root and iproute2); skipping"
    exit 77
fi
trap 'ip netns del "$ns"' EXIT
set -e
ip -n "$ns" link set lo up
ip -n "$ns" link add eth0 type dummy
ip -n "$ns" link set eth0 address 02:00:00:aa:bb:01 up
ip -n "$ns" link add eth1 type dummy
ip -n "$ns" link set eth1 address 02:00:00:aa:bb:02 up
ip -n "$ns" addr add 10.77.1.1/24 brd + dev eth1
ip -n "$ns" route add default dev eth1
set +e
NORB_IN_NETNS=1 ip netns exec "$ns" "$@"
