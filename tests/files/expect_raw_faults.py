#!/usr/bin/python3
"""Runs the raw-file check on a planted tree: it must fail and name exactly
the faults of <tree>/expected.txt. Where compilers place a call split over
two lines differently, the expected text gives both lines as {18|19}.

Usage: expect_raw_faults.py <check> <tree> [check arguments...]
"""
import re
import subprocess
import sys

check, tree, args = sys.argv[1], sys.argv[2], sys.argv[3:]
run = subprocess.run([check] + args + [tree], capture_output=True, text=True)
expected = open(f"{tree}/expected.txt", encoding="utf-8").read()
if run.returncode != 1:
    sys.exit(f"the check exited with {run.returncode}, not 1:\n{run.stdout}{run.stderr}")
pattern = "".join(f"(?:{'|'.join(re.escape(a) for a in part[1:-1].split('|'))})" if part.startswith("{") else re.escape(part)
                  for part in re.split(r"(\{[^{}]*\|[^{}]*\})", expected))
if not re.fullmatch(pattern, run.stdout):
    sys.exit(f"the check named\n{run.stdout}\ninstead of\n{expected}")
