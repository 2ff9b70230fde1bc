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
import os, re, sys
text = open(sys.argv[1]).read()
root = sys.argv[2]
# The project's frames: its source files, or the executable itself.
sources = {name for _, _, names in os.walk(os.path.join(root, "src")) for name in names}
def project_frame(line):
    return "/orbitarium)" in line or any(f"({name}:" in line for name in sources)
def ours(record):
    """A leak is the project's when its code made the allocation (anywhere on
    the stack); an invalid access when the faulting frame is the project's,
    or a C library routine that the project's code called directly."""
    frames = [l for l in record[1:] if re.match(r"\s*(at|by) 0x", l)]
    if "definitely lost" in record[0]:
        return any(project_frame(l) for l in frames)
    if not frames:
        return False
    if project_frame(frames[0]):
        return True
    in_libc = re.search(r"(vgpreload|libc\.so|\.S:\d+\))", frames[0])
    return bool(in_libc) and len(frames) > 1 and project_frame(frames[1])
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
invalid_ours = [r for r in invalid if ours(r)]
leaks_ours = [r for r in leaks if ours(r)]
print(f"invalid accesses or uses of undefined values: {len(invalid)},"
      f" {len(invalid_ours)} in the project's code")
print(f"definite leaks: {len(leaks)}, {len(leaks_ours)} with the project's code on their stack")
for record in invalid:
    where = "project" if ours(record) else "outside the project"
    print(f"  {record[0]} ({where}): " + " <- ".join(
        re.sub(r"^\s*(at|by) 0x[0-9A-F]+: ", "", l) for l in record[1:4]))
for record in invalid_ours + leaks_ours:
    print("\n".join(record[:30]))
    print()
sys.exit(1 if invalid_ours or leaks_ours else 0)
PY
