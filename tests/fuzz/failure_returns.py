#!/usr/bin/env python3
"""Reads the coverage that scripts/fuzz-coverage exported (llvm-cov export
JSON) and reports, per file of the library, the statements that return a
failure and that no input reached. A failure return is a return statement
that answers a result code other than uzOk, or, in the directory reader, one
of its failure values (-1, -2, DirectoryDamaged, SplitArchive,
EntriesOverlap).

    failure_returns.py COVERAGE.json SOURCE_FOLDER
"""
import bisect
import json
import os
import re
import sys

RESULT_CODE = re.compile(r"\buz(?!Ok\b)[A-Z]\w*")
READER_FAILURE = re.compile(r"(?<![\w.])(-1|-2|DirectoryDamaged|SplitArchive|EntriesOverlap)\b")
RETURN = re.compile(r"\breturn\b([^;]*);")


def strip_comment(line):
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def failure_returns(path):
    """(line, column, text) of each failure return in the file (columns from 1)."""
    found = []
    reader = os.path.basename(path) == "ZipRead.cpp"
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            code = strip_comment(line)
            for match in RETURN.finditer(code):
                value = match.group(1)
                if RESULT_CODE.search(value) or (reader and READER_FAILURE.search(value)):
                    found.append((number, match.start() + 1, line.strip()))
    return found


def execution_count(segments, keys, line, column):
    """The count of the region in force at (line, column); None where the
    position lies in no counted region (code the compiler dropped)."""
    at = bisect.bisect_right(keys, (line, column)) - 1
    while at >= 0:
        seg_line, seg_column, count, has_count = segments[at][:4]
        if has_count:
            return count
        at -= 1
    return None


def main():
    coverage_file, source_folder = sys.argv[1], os.path.realpath(sys.argv[2])
    with open(coverage_file) as f:
        export = json.load(f)
    files = {}
    for item in export["data"][0]["files"]:
        name = os.path.realpath(item["filename"])
        if os.path.dirname(name) == source_folder:
            segments = sorted(item["segments"], key=lambda s: (s[0], s[1]))
            files[name] = segments

    total = reached = 0
    print("failure returns reached by the seeds and regressions, per file:")
    for name in sorted(files):
        segments = files[name]
        keys = [(s[0], s[1]) for s in segments]
        returns = failure_returns(name)
        if not returns:
            continue
        missed = []
        for line, column, text in returns:
            count = execution_count(segments, keys, line, column)
            if count:
                reached += 1
            else:
                missed.append((line, text))
        total += len(returns)
        base = os.path.basename(name)
        print(f"  {base}: {len(returns) - len(missed)} of {len(returns)}")
        for line, text in missed:
            print(f"    not reached: {base}:{line}: {text}")
    print(f"all: {reached} of {total} failure returns reached")


if __name__ == "__main__":
    main()
