#!/usr/bin/env python3
"""A generation daemon for the composer benchmark: after the ready line it answers the first request with a
progress event every 50 ms whose step title is the CLOCK_MONOTONIC time (nanoseconds) of its writing, then
completes the pack and reads until its input ends."""
import json
import sys
import time

COUNT = 45

print(json.dumps({"type": "ready", "schema_versions": ["2.0"]}), flush=True)
if sys.stdin.readline():
    for i in range(1, COUNT + 1):
        time.sleep(0.05)
        print(json.dumps({"type": "progress", "step_title": str(time.monotonic_ns()), "step_n": i,
                          "total_steps": COUNT}), flush=True)
    print(json.dumps({"type": "pack_complete", "saved_count": 0, "failed_count": 0}), flush=True)
for _ in sys.stdin:
    pass
