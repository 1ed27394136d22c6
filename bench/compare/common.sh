# shellcheck shell=bash
# What the comparison scripts share: the Release build of norb, free loopback ports,
# timed runs, rounds in which norb and its peers take turns, and the samples of each
# run, from which report.py makes the rows that all.sh gathers into one table.
# A script sources this after `set -euo pipefail`.

compare_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$compare_dir/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
rounds=${NORB_COMPARE_ROUNDS:-5}

# Builds the given targets of the Release tree; the tree has the benchmark programs
# too, so every script shares one build.
build_norb() {  # target...
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
        -DNORB_BUILD_EXAMPLES=OFF -DNORB_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j4 --target "$@" >/dev/null
}

# Compiles bench/compare/NAME.cpp against libnorb into $build/compare_NAME.
compile_compare() {  # name, extra link options...
    local name=$1
    shift
    ${CXX:-g++} -std=c++17 -O2 -Wall -Wextra -I"$root/include" "$compare_dir/$name.cpp" \
        -L"$build" -Wl,-rpath,"$build" -lnorb "$@" -o "$build/compare_$name"
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to ten seconds until something listens on the loopback port.
wait_for_listener() {  # port
    local _
    for _ in $(seq 200); do
        ss -Hltn "sport = :$1" | grep -q . && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# MB/s that one iperf3 stream carries over loopback in five seconds: what the wire
# itself allows, the anchor of the network comparisons. Other iperf3 client options
# (such as -n BYTES) replace the five seconds.
iperf3_speed() {  # [iperf3 client options...]
    local port server json
    local options=("$@")
    [ ${#options[@]} -gt 0 ] || options=(-t 5)
    port=$(free_port)
    iperf3 -s -1 -p "$port" >/dev/null &
    server=$!
    wait_for_listener "$port"
    json=$(iperf3 -c 127.0.0.1 -p "$port" "${options[@]}" -J) || { kill "$server"; return 1; }
    wait "$server"
    python3 -c 'import json, sys; print(json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"] / 8e6)' \
        <<<"$json"
}

# Runs a command and prints the seconds it took; its output is shown only when it fails.
seconds_of() {  # command...
    local t0=$EPOCHREALTIME
    "$@" >"$run_log" 2>&1 || { cat "$run_log" >&2; echo "failed: $*" >&2; return 1; }
    local t1=$EPOCHREALTIME
    echo "$t1 - $t0" | bc -l
}

# MB/s (10^6 bytes per second); nothing when the seconds are missing (a run that failed).
per_second() {  # bytes, seconds
    [ -n "$2" ] && echo "$1 / $2 / 1000000" | bc -l
}

# MB/s of a command that moves the given bytes.
speed_of() {  # bytes, command...
    local bytes=$1
    shift
    per_second "$bytes" "$(seconds_of "$@")"
}

bytes_below() {  # folder: the bytes of its files
    find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
}

# Each sample is one line "KEY<TAB>VALUE" in the script's samples file; a KEY is
# "group/what ran", and the rows show what ran.
samples='' run_log=/dev/null
start_samples() {  # folder
    samples=$1/samples.tsv
    run_log=$1/run.log
    : >"$samples"
}
sample() {  # key, value: an empty or non-numeric value is a run that failed
    [[ $2 =~ ^[0-9]*\.?[0-9]+$ ]] || { echo "no result for $1" >&2; return 1; }
    printf '%s\t%s\n' "$1" "$2" >>"$samples"
}

# Runs each job once per round; every other round runs them in the opposite order, so
# neither side always goes first on a loaded machine. A job is a function name with its
# arguments, as words separated by spaces.
run_rounds() {  # job...
    local round i jobs=("$@")
    for round in $(seq "$rounds"); do
        for ((i = 0; i < ${#jobs[@]}; i++)); do
            if ((round % 2)); then run_job "${jobs[i]}"; else run_job "${jobs[${#jobs[@]} - 1 - i]}"; fi
        done
    done
}
run_job() {  # job
    local words
    read -r -a words <<<"$1"
    "${words[@]}"
}

# Prints one row: norb's best and median against the best of the peers, with the goal
# on norb's best / the peer's best (">=X" for speeds, "<=X" for sizes, "-" for none).
# all.sh collects the rows through NORB_COMPARE_RESULTS.
row() {  # job, unit, goal, norb key, peer key...
    python3 "$compare_dir/report.py" row "$samples" "$@"
}

# The folders of the remote copy comparisons: $work/share/src.bin of the given bytes
# (what servers offer) and $work/local/src.bin, its copy (what clients send); the
# folder goes at exit, with every process whose id is added to $background.
background=()
start_copy_folders() {  # bytes, name
    work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
    trap stop_copy_folders EXIT
    mkdir -p "$work/share" "$work/local"
    head -c "$1" /dev/urandom >"$work/share/src.bin"
    cp "$work/share/src.bin" "$work/local/src.bin"
    start_samples "$work"
}
stop_copy_folders() {
    local pid
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
arrived() {  # copy: equal to the source, then removed
    cmp -s "$work/share/src.bin" "$1" || { echo "remote copy differs from its source: $1" >&2; return 1; }
    rm -f "$1"
}

# Starts `$norb serve` on $work/share with the options given, for the whole script; sets
# serve_port and, with TLS, fingerprint from the lines it prints first.
start_norb_serve() {  # serve options...
    "$norb" serve "$work/share" --port 0 --bind 127.0.0.1 "$@" >"$work/serve.out" 2>"$work/serve.err" &
    background+=($!)
    local _
    for _ in $(seq 200); do grep -q '^\(certificate\|serving .*, plain\) ' "$work/serve.out" && break; sleep 0.05; done
    serve_port=$(sed -n 's/^serving .* on 127\.0\.0\.1:\([0-9]*\), .*/\1/p' "$work/serve.out")
    fingerprint=$(sed -n 's/^certificate \(SHA256:[0-9a-f]*\)$/\1/p' "$work/serve.out")
    [ -n "$serve_port" ] || { echo "norb serve did not start: $(cat "$work/serve.err")" >&2; return 1; }
}
