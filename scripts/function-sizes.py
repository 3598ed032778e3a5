#!/usr/bin/env python3
"""Function lengths and parameter counts of the C++ sources, from Universal Ctags.

Usage: scripts/function-sizes.py [FOLDER...]   (default: src)
Prints the functions longer than 60 lines or with more than 6 parameters, then a summary line
per folder and in all. Lambdas and functions inside a class body count as their own lines.
"""
import collections
import json
import subprocess
import sys

LONG = 60
MANY = 6


def parameter_count(signature):
    inner = signature.strip()[1:-1].strip()
    if inner in ("", "void"):
        return 0
    depth, count = 0, 1
    for c in inner:
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return count


def functions(folders):
    out = subprocess.run(
        ["ctags", "-R", "--languages=C++", "--kinds-C++=f", "--fields=+neS",
         "--output-format=json", "-f", "-", *folders],
        check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("kind") != "function" or "end" not in tag:
            continue
        yield (tag["path"], tag["line"], tag["name"], tag["end"] - tag["line"] + 1,
               parameter_count(tag.get("signature", "()")))


def main():
    folders = sys.argv[1:] or ["src"]
    by_folder = collections.defaultdict(lambda: [0, 0, 0, 0])
    found = sorted(functions(folders))
    for path, line, name, length, params in found:
        folder = path.rsplit("/", 1)[0]
        entry = by_folder[folder]
        entry[0] += 1
        entry[1] += length > LONG
        entry[2] += params > MANY
        entry[3] = max(entry[3], length)
        if length > LONG or params > MANY:
            print(f"{path}:{line}: {name}: {length} lines, {params} parameters")
    print()
    total = [0, 0, 0, 0]
    for folder in sorted(by_folder):
        count, long_ones, many, longest = by_folder[folder]
        print(f"{folder}: {count} functions, {long_ones} over {LONG} lines, "
              f"{many} over {MANY} parameters, longest {longest}")
        total = [total[0] + count, total[1] + long_ones, total[2] + many, max(total[3], longest)]
    print(f"all: {total[0]} functions, {total[1]} over {LONG} lines, "
          f"{total[2]} over {MANY} parameters, longest {total[3]}")


if __name__ == "__main__":
    main()
