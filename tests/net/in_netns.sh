#!/usr/bin/env bash
# Runs a test program inside a network namespace of its own with known interfaces:
#   eth0  Ethernet, MAC 02:00:00:aa:bb:01, no address
#   eth1  Ethernet, MAC 02:00:00:aa:bb:02, 10.77.1.1/24 (the default route)
# and names of its own (ip netns exec lays /etc/netns/NAME over /etc): v6only.test is
# ::1 only, both.test ::1 and 127.0.0.1; the resolver asks 127.0.0.1, where no server
# answers, so any other name fails at once.
# Exits 77 (the test is skipped) when namespaces cannot be made here.
set -u
ns="norbtest-$$-$RANDOM"
peers="$ns-peers"
if ! ip netns add "$ns" 2>/dev/null; then
    echo "in_netns: cannot create a network namespace here (needs root and iproute2); skipping"
    exit 77
fi
ip netns add "$peers"
trap 'ip netns del "$ns"; ip netns del "$peers"; rm -rf "/etc/netns/$ns"' EXIT
set -e
mkdir -p "/etc/netns/$ns"
printf '127.0.0.1 localhost\n::1 localhost v6only.test both.test\n127.0.0.1 both.test\n' >"/etc/netns/$ns/hosts"
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"/etc/netns/$ns/resolv.conf"
ip -n "$ns" link set lo up
# veth pairs whose far ends live in a second namespace, so that the test's own
# namespace holds exactly lo, eth0 and eth1.
ip -n "$ns" link add eth0 type veth peer name peer0 netns "$peers"
ip -n "$ns" link set eth0 address 02:00:00:aa:bb:01 up
ip -n "$ns" link add eth1 type veth peer name peer1 netns "$peers"
ip -n "$ns" link set eth1 address 02:00:00:aa:bb:02 up
ip -n "$peers" link set peer0 up
ip -n "$peers" link set peer1 up
ip -n "$ns" addr add 10.77.1.1/24 brd + dev eth1
ip -n "$ns" route add default dev eth1
set +e
NORB_IN_NETNS=1 ip netns exec "$ns" "$@"
