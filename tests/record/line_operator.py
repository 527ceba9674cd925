#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the operators of a line: several gang processes, each over its own
# emulated programmers. A chip goes into a programmer's socket when the
# gang's output shows that programmer asking for one; once the chip's result
# is out, the chip is saved, the number on it read back, and it comes out.
#   line_operator.py --chip NAME --addr HEX --width N --order ls|ms --work DIR
#                    GANG_JSON:CTL,CTL,... ...
# A gang whose file DIR/stopped-G exists (G counts from 1) is left alone
# from then on; DIR/released-G is made once every chip of gang G is read
# (its programmers may leave then). Writes DIR/chips.txt: "G PATH SERIAL_SHOWN SERIAL_ON_CHIP CODE"
# per chip, and exits non-zero with a reason when the line does not go on.
import argparse
import json
import os
import socket
import sys
import time

ap = argparse.ArgumentParser()
ap.add_argument("--chip", required=True)
ap.add_argument("--addr", required=True)
ap.add_argument("--width", type=int, required=True)
ap.add_argument("--order", choices=["ls", "ms"], required=True)
ap.add_argument("--work", required=True)
ap.add_argument("--limit", type=float, default=240)
ap.add_argument("gangs", nargs="+")
a = ap.parse_args()
addr = int(a.addr, 16)
deadline = time.time() + a.limit


class Gang:
    def __init__(self, number, line):
        self.number = number
        self.out, ctls = line.split(":", 1)
        self.ctls = ctls.split(",")
        self.paths = ["1-%d" % (k + 1) for k in range(len(self.ctls))]
        self.channels = {}
        self.offset = 0
        self.pending = ""
        self.events = {p: [] for p in self.paths}

    def connect(self):
        for path, ctl in zip(self.paths, self.ctls):
            while not os.path.exists(ctl):
                if time.time() > deadline:
                    sys.exit("no control socket " + ctl)
                time.sleep(0.02)
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(ctl)
            self.channels[path] = s.makefile("rw")

    def command(self, path, line):
        f = self.channels[path]
        f.write(line + "\n")
        f.flush()
        answer = f.readline().strip()
        if answer != "ok":
            raise RuntimeError("gang %d %s: %s: %s" % (self.number, path, line, answer))

    def read(self):
        if not os.path.exists(self.out):
            return
        with open(self.out, encoding="utf-8") as f:
            f.seek(self.offset)
            data = f.read()
            self.offset = f.tell()
        self.pending += data
        *lines, self.pending = self.pending.split("\n")
        for line in lines:
            if not line:
                continue
            try:
                e = json.loads(line)
            except ValueError:
                sys.exit("not JSON in gang %d's output: %s" % (self.number, line))
            p = e.get("programmer")
            if p in self.events:
                self.events[p].append(e)

    def stopped(self):
        return os.path.exists(os.path.join(a.work, "stopped-%d" % self.number))


gangs = [Gang(i + 1, s) for i, s in enumerate(a.gangs)]
for g in gangs:
    g.connect()

results = open(os.path.join(a.work, "chips.txt"), "w")
state = {(g.number, p): "wait_prompt" for g in gangs for p in g.paths}
inserted = {k: 0 for k in state}
handled = {k: 0 for k in state}
image = os.path.join(a.work, "chip-image.bin")


def number_on_chip():
    with open(image, "rb") as f:
        f.seek(addr)
        b = f.read(a.width)
    if a.order == "ls":
        b = b[::-1]
    return b.hex().upper()


released = set()
while any(s != "done" for s in state.values()):
    for g in gangs:
        if g.number not in released and all(state[(g.number, p)] == "done" for p in g.paths):
            open(os.path.join(a.work, "released-%d" % g.number), "w").close()
            released.add(g.number)
    if time.time() > deadline:
        sys.exit("timed out: " + str({k: v for k, v in state.items() if v != "done"}))
    for g in gangs:
        g.read()
        for p in g.paths:
            k = (g.number, p)
            if state[k] == "done":
                continue
            if g.stopped():
                state[k] = "done"
                continue
            ev = g.events[p]
            chips = [e for e in ev if e.get("event") == "chip"]
            try:
                if len(chips) > handled[k]:
                    e = chips[handled[k]]
                    handled[k] += 1
                    g.command(p, "save " + image)
                    results.write("%d %s %s %s %d\n" % (g.number, p, e.get("serial", "-"), number_on_chip(),
                                                        e.get("code", -1)))
                    results.flush()
                    g.command(p, "remove")
                    state[k] = "wait_prompt"
                if any(e.get("event") == "mass" for e in ev) and handled[k] >= len(chips):
                    state[k] = "done"
                    continue
                if state[k] == "wait_prompt":
                    prompts = sum(1 for e in ev if e.get("event") == "line" and
                                  "Please Insert The chip!" in e.get("text", ""))
                    if prompts > inserted[k]:
                        g.command(p, "insert " + a.chip)
                        inserted[k] += 1
                        state[k] = "in"
            except (RuntimeError, OSError, BrokenPipeError) as err:
                if g.stopped():
                    state[k] = "done"
                    continue
                sys.exit("gang %d %s: %s" % (g.number, p, err))
    time.sleep(0.01)
results.close()
for g in gangs:
    open(os.path.join(a.work, "released-%d" % g.number), "w").close()
