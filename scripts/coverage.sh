#!/usr/bin/env bash
# Builds norb with clang's source-based coverage, runs every suite of the normal build, and
# prints line and branch coverage of the library per folder (sources of the library only, not
# tests, fuzz targets or benchmarks). The Windows side (platform/win32) runs only under Wine
# in the Windows build and is not counted here.
#   scripts/coverage.sh [ctest arguments...]
# Writes <build>/coverage/report.txt (the summary) and <build>/coverage/html/ (line by line).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=${NORB_BUILD_ROOT:-build-test}/coverage
jobs=$(nproc)
test_jobs=$((jobs * 4))
[ "$test_jobs" -gt 32 ] && test_jobs=32
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)

# Static: every program then holds one copy of the counters, which continuous mode maps into
# its profile file (two instrumented modules in one process would map the same file).
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORB_COVERAGE=ON -DNORB_STATIC=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j "$jobs"

profiles=$(cd "$out" && pwd)/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
# %c: continuous mode; %p: one file per process, children of the suites included.
export LLVM_PROFILE_FILE="$profiles/%c%p.profraw"
status=0
ctest --test-dir "$out" -j "$test_jobs" --output-on-failure "$@" || status=$?
# A profile a process could not finish (killed while it grew its file) is left out, not
# allowed to lose the whole report.
"$profdata" merge -sparse --failure-mode=all -o "$out/coverage.profdata" "$profiles"/*.profraw

# Every program that ran holds counters of the library's code, which the static build links
# into each: the suites, the tool and the examples. Shared libraries are left out: the test
# stand-ins have no counters, and one left from an earlier shared build would hold stale ones.
objects=()
while IFS= read -r -d '' f; do
    if head -c 4 "$f" | grep -q ELF; then objects+=(-object "$f"); fi
done < <(find "$out" -type f -perm -u+x -not -name '*.so*' -not -path '*/CMakeFiles/*' -print0)
sources=(foundation core checksum net http archive serial message text system imaging numerics platform)
ignore='/(tests|fuzz|bench|examples|tools|build[^/]*)/|^/usr/'
mkdir -p "$out/coverage"
"$cov" report -instr-profile "$out/coverage.profdata" "${objects[@]}" -ignore-filename-regex="$ignore" \
    >"$out/coverage/report.txt"
"$cov" show -format=html -output-dir="$out/coverage/html" -instr-profile "$out/coverage.profdata" \
    "${objects[@]}" -ignore-filename-regex="$ignore" >/dev/null
# Per folder: lines and branches from the report's rows (path, then regions, functions, lines,
# branches as count / missed / percent).
python3 - "$out/coverage/report.txt" "${sources[@]}" <<'PY'
import os, sys
report, folders = sys.argv[1], sys.argv[2:]
totals = {f: [0, 0, 0, 0] for f in folders}
root = os.getcwd() + "/"
for line in open(report):
    cells = line.split()
    if len(cells) < 13 or cells[0] in ("Filename", "TOTAL"):
        continue
    path = cells[0][len(root):] if cells[0].startswith(root) else cells[0]
    folder = path.split("/")[0]
    if folder not in totals:
        continue
    lines, lines_missed = int(cells[7]), int(cells[8])
    branches, branches_missed = int(cells[10]), int(cells[11])
    t = totals[folder]
    t[0] += lines; t[1] += lines_missed; t[2] += branches; t[3] += branches_missed
def pct(n, missed):
    return 100.0 * (n - missed) / n if n else 100.0
print("%-12s %8s %8s %9s %9s" % ("folder", "lines", "covered", "branches", "covered"))
all_ = [0, 0, 0, 0]
for f in folders:
    t = totals[f]
    all_ = [a + b for a, b in zip(all_, t)]
    print("%-12s %8d %7.1f%% %9d %8.1f%%" % (f, t[0], pct(t[0], t[1]), t[2], pct(t[2], t[3])))
print("%-12s %8d %7.1f%% %9d %8.1f%%" % ("all", all_[0], pct(all_[0], all_[1]), all_[2], pct(all_[2], all_[3])))
PY
exit "$status"
