#!/usr/bin/env python3
"""A stand-in for the generation daemon, driven by a scenario file (standard library only).

ZELK_STANDIN_SCENARIO names a JSON file {"starts": [[step, ...], ...]}: the n-th start of the daemon plays
starts[n] (the last list again once they run out). ZELK_STANDIN_LOG names a folder that receives:
  starts.log      one line "start N pid P" per start
  start-N.json    argv, working folder and the three Python variables of that start
  requests.log    every request line, byte for byte, in the order read (all starts)
  end-N.txt       how start N ended: "eof" when its standard input was closed, "exit C" for a scripted exit,
                  "sigterm" when a trapped SIGTERM ended it
  signals-N.txt   one line "sigterm" per SIGTERM that start N received while trapping it
  child-N.txt     the process id of the worker that start N started (spawn_child)

Steps:
  {"read": true}                       read one request line (logged); end quietly at end of input
  {"out": "text"}                      write text and "\n" to standard output
  {"out_hex": "c3 28 0a"}              write raw bytes to standard output
  {"cat_file": "/path"}                copy a file's bytes to standard output (prepared event lines)
  {"event": {...}, "echo": true}       write the object as one line; with echo, first add the correlation
                                       keys of the last request
  {"repeat": N, "event": {...}}        the same event N times ("{i}" in texts is replaced by the index)
  {"err": "text"}                      one line on standard error
  {"err_flood": N}                     N numbered lines on standard error
  {"err_hex": "ff fe 0a"}              raw bytes on standard error
  {"exit": C}                          exit at once with code C
  {"close_stdout": true}               close standard output (the process lives on)
  {"sleep_ms": N}                      write nothing and read nothing for N ms (a busy or silent daemon)
  {"wait_file": "/path"}               write nothing and read nothing until the file exists (a test lets the
                                       daemon go on once it has seen what shows while the daemon works)
  {"trap_term": "exit"}                from now on log SIGTERM, then end with "sigterm" (code 143)
  {"trap_term": "ignore"}              from now on log SIGTERM and carry on (only SIGKILL ends it)
  {"spawn_child": true}                start a worker process of its own ("sleep 600", holding none of the
                                       daemon's pipes) and write its process id to child-N.txt
After the last step the daemon reads and logs requests until its input ends, writes "eof" and exits 0.
"""

import json
import os
import signal
import subprocess
import sys
import time

CORRELATION_KEYS = ("request_id", "book_id", "run_id", "attempt_id", "source_identity", "preview_revision",
                    "mapping_revision")

log_dir = os.environ["ZELK_STANDIN_LOG"]
with open(os.environ["ZELK_STANDIN_SCENARIO"], encoding="utf-8") as f:
    scenario = json.load(f)

starts_log = os.path.join(log_dir, "starts.log")
try:
    with open(starts_log, encoding="utf-8") as f:
        n = sum(1 for _ in f)
except FileNotFoundError:
    n = 0
with open(starts_log, "a", encoding="utf-8") as f:
    f.write(f"start {n} pid {os.getpid()}\n")
with open(os.path.join(log_dir, f"start-{n}.json"), "w", encoding="utf-8") as f:
    json.dump({"argv": sys.argv[1:], "cwd": os.getcwd(),
               "env": {k: os.environ.get(k) for k in ("PYTHONPATH", "PYTHONIOENCODING", "PYTHONUTF8")}}, f)

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer
stderr = sys.stderr.buffer
last_request = {}


def end(how, code=0):
    with open(os.path.join(log_dir, f"end-{n}.txt"), "w", encoding="utf-8") as f:
        f.write(how)
    os._exit(code)


def trap_term(mode):
    def on_term(signum, frame):
        with open(os.path.join(log_dir, f"signals-{n}.txt"), "a", encoding="utf-8") as f:
            f.write("sigterm\n")
        if mode == "exit":
            end("sigterm", 143)
    signal.signal(signal.SIGTERM, on_term)


def read_request():
    global last_request
    line = stdin.readline()
    if not line:
        end("eof")
    with open(os.path.join(log_dir, "requests.log"), "ab") as f:
        f.write(line)
    try:
        last_request = json.loads(line)
    except ValueError:
        last_request = {}


def fill(value, i):
    if isinstance(value, str):
        return value.replace("{i}", str(i))
    if isinstance(value, list):
        return [fill(v, i) for v in value]
    if isinstance(value, dict):
        return {k: fill(v, i) for k, v in value.items()}
    return value


def write_event(event, echo):
    if echo:
        event = dict(event)
        for key in CORRELATION_KEYS:
            if key in last_request:
                event[key] = last_request[key]
    stdout.write(json.dumps(event, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n")


starts = scenario["starts"]
for step in starts[min(n, len(starts) - 1)]:
    if "read" in step:
        read_request()
    elif "out" in step:
        stdout.write(step["out"].encode("utf-8") + b"\n")
    elif "out_hex" in step:
        stdout.write(bytes.fromhex(step["out_hex"]))
    elif "cat_file" in step:
        with open(step["cat_file"], "rb") as f:
            while chunk := f.read(1 << 16):
                stdout.write(chunk)
    elif "repeat" in step:
        for i in range(step["repeat"]):
            write_event(fill(step["event"], i), step.get("echo", False))
    elif "event" in step:
        write_event(step["event"], step.get("echo", False))
    elif "err" in step:
        stderr.write(step["err"].encode("utf-8") + b"\n")
        stderr.flush()
    elif "err_flood" in step:
        for i in range(step["err_flood"]):
            stderr.write(f"noise {i} ".encode() + b"x" * 100 + b"\n")
        stderr.flush()
    elif "err_hex" in step:
        stderr.write(bytes.fromhex(step["err_hex"]))
        stderr.flush()
    elif "exit" in step:
        stdout.flush()
        stderr.flush()
        end(f"exit {step['exit']}", step["exit"])
    elif "close_stdout" in step:
        stdout.flush()
        os.close(1)
    elif "sleep_ms" in step:
        stdout.flush()
        time.sleep(step["sleep_ms"] / 1000)
    elif "wait_file" in step:
        stdout.flush()
        while not os.path.exists(step["wait_file"]):
            time.sleep(0.02)
    elif "trap_term" in step:
        trap_term(step["trap_term"])
    elif "spawn_child" in step:
        child = subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        with open(os.path.join(log_dir, f"child-{n}.txt"), "w", encoding="utf-8") as f:
            f.write(str(child.pid))
    try:
        stdout.flush()
    except (OSError, ValueError):
        pass

while True:
    read_request()
