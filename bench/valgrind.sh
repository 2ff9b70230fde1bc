#!/usr/bin/env bash
# A short memcheck run off-screen (20 frames, 61 polygons, the smallest
# window): no invalid access anywhere and no definite leak whose stack
# passes through the project's own code. Prints valgrind's summaries and
# the project's own findings; status 1 when there are any.
#
#   bench/valgrind.sh                 (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" bench
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
env -u DISPLAY LP_NUM_THREADS=0 valgrind --tool=memcheck --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite --track-origins=yes \
    --num-callers=40 --log-file="$log" \
    "$build/orbitarium" -f 20 -p 61 -w 64x64 -bt 1000 >/dev/null 2>&1 || status=$?
if [ "$status" -ne 255 ]; then
    echo "valgrind.sh: orbitarium ended with status $status (255 expected at the frame limit)" >&2
    cat "$log" >&2
    exit 1
fi
sed -n '/HEAP SUMMARY/,$p' "$log" | grep -E 'in use at exit|total heap usage|definitely lost|indirectly lost|possibly lost|still reachable|ERROR SUMMARY' |
    sed 's/^==[0-9]*== *//'
python3 - "$log" "$root" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
root = sys.argv[2]
# Each record: the block of lines after the pid prefix, up to a blank one.
records, current = [], []
for line in text.splitlines():
    line = re.sub(r"^==\d+== ?", "", line)
    if line.strip():
        current.append(line)
    elif current:
        records.append(current)
        current = []
invalid = [r for r in records if re.match(r"(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination)", r[0])]
leaks = [r for r in records if "definitely lost" in r[0] and "LEAK SUMMARY" not in r[0]]
ours = [r for r in leaks if any(root in l or "/src/" in l for l in r)]
print(f"invalid accesses or uses of undefined values: {len(invalid)}")
print(f"definite leaks: {len(leaks)} records, {len(ours)} with the project's code on their stack")
for record in invalid + ours:
    print("\n".join(record[:25]))
    print()
sys.exit(1 if invalid or ours else 0)
PY
