#!/usr/bin/env bash
# Fails on names that break a checkout or a build elsewhere:
#   - two tracked paths (files or folders) that differ only in letter case: a case-insensitive file
#     system keeps only one of them;
#   - a reserved identifier in our C and C++ code: one that begins with an underscore and a capital
#     letter, or holds a double underscore, at any scope. The system's own names that the code uses
#     (`_Exit`, `_SC_PAGESIZE`, `__x86_64__`, `__func__`, intrinsics) are told apart by being the
#     compiler's (predefined macros, keywords, builtins) or appearing in the system's headers; any
#     other such name is one of ours.
# Comments and string literals are not looked at. Prints each offending place as FILE:LINE: NAME.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=${CXX:-c++}
# The compiler's include folders (they hold the intrinsics' headers) and the usual one.
include_dirs=$( (echo | "$compiler" -xc++ -E -Wp,-v - 2>&1 >/dev/null | sed -n 's/^ \(\/.*\)$/\1/p';
                 echo /usr/include) | sort -u)
predefined=$(echo | "$compiler" -xc++ -dM -E - | awk '{print $2}' | sed 's/(.*//')

python3 - "$include_dirs" "$predefined" <<'PY'
import re
import subprocess
import sys

include_dirs = [d for d in sys.argv[1].split("\n") if d]
predefined = set(sys.argv[2].split())
paths = [p for p in subprocess.run(["git", "ls-files", "-z"], capture_output=True, text=True,
                                   check=True).stdout.split("\0") if p]
status = 0


def report(what, lines):
    global status
    if lines:
        print("check-names: " + what + ":", file=sys.stderr)
        for line in lines:
            print(line, file=sys.stderr)
        status = 1


# Files and every folder above them, grouped by their lower-case spelling.
names = set()
for p in paths:
    parts = p.split("/")
    for i in range(1, len(parts) + 1):
        names.add("/".join(parts[:i]))
groups = {}
for n in names:
    groups.setdefault(n.lower(), []).append(n)
report("paths that differ only in letter case",
       [" ~ ".join(sorted(g)) for _, g in sorted(groups.items()) if len(g) > 1])

sources = [p for p in paths if re.search(r"\.(h|hpp|c|cc|cpp)$", p)]
reserved = re.compile(r"\b(_[A-Z]\w*|[A-Za-z_]\w*?__\w*)\b")
# Comments, string and character literals (raw strings too), blanked with their line breaks kept.
hidden = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|' + r"'(?:\\.|[^'\\\n])*'", re.S)
places = {}
for path in sources:
    with open(path, encoding="utf-8", errors="replace") as f:
        text = hidden.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), f.read())
    for number, line in enumerate(text.split("\n"), 1):
        for m in reserved.finditer(line):
            places.setdefault(m.group(1), []).append(f"{path}:{number}")

# The compiler's names that no header needs to mention.
compiler_names = {"__func__", "__FILE__", "__LINE__", "__DATE__", "__TIME__", "__COUNTER__", "__VA_ARGS__",
                  "__VA_OPT__", "__PRETTY_FUNCTION__", "__FUNCTION__", "__attribute__", "__has_include",
                  "__has_include_next", "__has_cpp_attribute", "__has_attribute", "__has_builtin", "__has_feature",
                  "__asm__", "__volatile__", "__restrict", "__restrict__", "__typeof__", "__extension__",
                  "__thread", "__int128", "_Pragma"}
unknown = sorted(n for n in places
                 if n not in predefined and n not in compiler_names and not n.startswith("__builtin_"))
system = set()
if unknown:
    # One pass over the system headers for every name left.
    system = set(subprocess.run(["grep", "-rhoEw", "|".join(unknown)] + include_dirs,
                                capture_output=True, text=True).stdout.split())
report("reserved identifiers (a leading underscore and a capital, or a double underscore)",
       [f"{place}: {n}" for n in unknown if n not in system for place in places[n]])
if status == 0:
    print("check-names: no paths that differ only in case, no reserved identifiers of ours", file=sys.stderr)
sys.exit(status)
PY
