"""Shared fixtures: the program under test, the reference cases and a scratch folder."""
import os
import pathlib
import subprocess

import pytest

DATA = pathlib.Path(os.environ.get("ZELMAR_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))
CASES = DATA / "conformance"


def program():
    return os.environ["ZELMAR_PROGRAM"]


def run_program(folder, *arguments):
    """Runs zelmar2 in `folder`; returns the completed process (console text discarded)."""
    return subprocess.run([program(), *map(str, arguments)], cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def reference_cases():
    """The recorded runs of the program (cases.tsv): id, input, words, exit, output, sha256."""
    rows = []
    for line in (CASES / "cases.tsv").read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        fields = line.split("\t")
        rows.append({"id": fields[0], "input": fields[1], "words": fields[2].split(),
                     "exit": int(fields[3]), "output": fields[4], "sha256": fields[5]})
    return rows
