#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the operator at a gang of emulated programmers: puts a chip into a
# programmer's socket when the gang's output shows that programmer asking for
# one, and takes it out once its line is in the gang's log. Programmer k
# (bus path 1-k) is driven through the control socket CTL-k.
#   gang_operator.py --chip NAME --count N --out GANG_JSON --log LOG
#                    [--unplug PATH:CHIP] CTL-1 CTL-2 ...
# --unplug takes programmer PATH off the bus while it works on its chip
# number CHIP, and puts it back once every other programmer is done; that
# chip is then expected to be logged as failed. Exits non-zero with a reason
# when the gang does not go as expected.
import argparse
import json
import os
import socket
import sys
import time

ap = argparse.ArgumentParser()
ap.add_argument("--chip", required=True)
ap.add_argument("--count", type=int, required=True)
ap.add_argument("--out", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--unplug")
ap.add_argument("--limit", type=float, default=120)
ap.add_argument("controls", nargs="+")
a = ap.parse_args()

paths = ["1-%d" % (k + 1) for k in range(len(a.controls))]
unplug_path, unplug_chip = (a.unplug.split(":")[0], int(a.unplug.split(":")[1])) if a.unplug else (None, 0)
deadline = time.time() + a.limit


def wait_for(cond, what):
    while not cond():
        if time.time() > deadline:
            sys.exit("timed out waiting for " + what)
        time.sleep(0.02)


channels = {}
for path, ctl in zip(paths, a.controls):
    wait_for(lambda: os.path.exists(ctl), "the control socket " + ctl)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(ctl)
    channels[path] = s.makefile("rw")


def command(path, line):
    f = channels[path]
    f.write(line + "\n")
    f.flush()
    answer = f.readline().strip()
    if answer != "ok":
        sys.exit("%s: %s: %s" % (path, line, answer))


def events():
    if not os.path.exists(a.out):
        return []
    found = []
    with open(a.out, encoding="utf-8") as f:
        for line in f:
            if not line.endswith("\n"):
                break  # still being written
            try:
                found.append(json.loads(line))
            except ValueError:
                sys.exit("not JSON in the gang's output: " + line)
    return found


def logged(path):
    if not os.path.exists(a.log):
        return 0
    with open(a.log, encoding="utf-8") as f:
        return sum(1 for line in f if line.split(",")[0] == path)


# Per programmer: its step, the chips put in so far, and how many of its
# events there were when the last one went in.
state = {p: "wait_prompt" for p in paths}
inserted = {p: 0 for p in paths}
mark = {p: 0 for p in paths}
while any(s != "done" for s in state.values()):
    if time.time() > deadline:
        sys.exit("timed out: %s, logged %s" % (state, {p: logged(p) for p in paths}))
    ev = events()
    for p in paths:
        mine = [e for e in ev if e.get("programmer") == p]
        if any(e.get("event") == "mass" for e in mine) and state[p] != "done":
            if logged(p) < min(inserted[p], a.count):
                continue  # its last line is on the way
            state[p] = "done"
            continue
        if state[p] == "wait_prompt":
            prompts = sum(1 for e in mine if e.get("event") == "line" and "Please Insert The chip!" in e.get("text", ""))
            if prompts > inserted[p]:
                command(p, "insert " + a.chip)
                inserted[p] += 1
                mark[p] = len(mine)
                state[p] = "in"
        elif state[p] == "in":
            if p == unplug_path and inserted[p] == unplug_chip:
                if any(e.get("event") == "progress" and e.get("value", 0) > 0 for e in mine[mark[p]:]):
                    command(p, "unplug")
                    state[p] = "unplugged"
                continue
            if logged(p) >= inserted[p]:
                if inserted[p] >= a.count:
                    state[p] = "done"
                else:
                    command(p, "remove")
                    state[p] = "wait_prompt"
        elif state[p] == "unplugged":
            # The others finish without it; then it comes back, and its
            # programmer counts the chip that failed.
            if all(state[q] == "done" for q in paths if q != p):
                command(p, "replug")
                state[p] = "replugged"
        elif state[p] == "replugged":
            if logged(p) >= inserted[p]:
                state[p] = "done"
    time.sleep(0.02)
