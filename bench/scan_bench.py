#!/usr/bin/python3
"""The scanner's mode at a scanner's speed: 1,000 IDs (with leading zeros, a tenth of them
scanned twice) piped at once, then typed through a pseudo-terminal at 2 ms a key, at one
desk and at two desks sharing the roll call. Each run is checked: everyone present in the
listing, each person's mark journaled once, every double told. Prints the time each took.

Usage: bench/scan_bench.py PROGRAM [PEOPLE] [GAP_MS]"""
import os, pty, random, subprocess, sys, tempfile, threading, time

program = os.path.abspath(sys.argv[1])
people = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
gap = (float(sys.argv[3]) if len(sys.argv) > 3 else 2.0) / 1000


def card(person):
    return "%07d" % (person * 7 + 1)


def scans(persons):
    order = list(persons)
    random.Random(7).shuffle(order)
    lines = []
    for at, person in enumerate(order):
        lines.append(card(person))
        if at % 10 == 9:
            lines.append(card(order[at - 5]))
    return "".join(line + "\r" for line in lines), len(lines) - len(order)


def check(directory, doubles_told, doubles):
    listing = open(os.path.join(directory, "tolvank.dat"), "rb").read().split(b"\r\n")[1:-1]
    marks = [row.rsplit(b"\t", 1)[1] for row in listing]
    journal = open(os.path.join(directory, "tolvank.log"), "rb").read().split(b"\n")
    journaled = sorted(int(row.split(b"\t")[4]) for row in journal if row.split(b"\t")[3:4] == [b"mark"])
    assert marks == [b"1"] * people, "someone was lost"
    assert journaled == list(range(people)), "a mark was lost or doubled in the journal"
    assert doubles_told == doubles, "%d doubles told of %d" % (doubles_told, doubles)


def table_dir():
    directory = tempfile.mkdtemp()
    with open(os.path.join(directory, "t.tbl"), "w") as table:
        table.writelines("%s Person_%d\n" % (card(p), p) for p in range(people))
    return directory


def piped():
    directory = table_dir()
    keys, doubles = scans(range(people))
    started = time.monotonic()
    run = subprocess.run([program, "--scan", "t.tbl"], cwd=directory, input=(keys + ". ").encode(),
                         capture_output=True, timeout=120)
    took = time.monotonic() - started
    check(directory, run.stdout.count(b"Already [Present]"), doubles)
    return took


class Desk:
    def __init__(self, directory, args, name):
        self.screen, terminal = pty.openpty()
        env = dict(os.environ, TOLVANK_DESK=name, TOLVANK_HINTS="0", NO_COLOR="1")
        self.process = subprocess.Popen([program] + args, cwd=directory, stdin=terminal, stdout=terminal,
                                        stderr=terminal, env=env, start_new_session=True)
        os.close(terminal)
        self.shown = b""
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                piece = os.read(self.screen, 65536)
            except OSError:
                return
            if not piece:
                return
            self.shown += piece

    def type(self, keys):
        for key in keys:
            os.write(self.screen, key.encode())
            time.sleep(gap)

    def end(self):
        self.type(". ")
        self.process.wait(timeout=120)
        self.reader.join(timeout=5)


def on_terminals(desks):
    directory = table_dir()
    parts = [[p for p in range(people) if desks == 1 or p % 3 != (2 if d == 0 else 0)] for d in range(desks)]
    started = time.monotonic()
    first = Desk(directory, ["--scan", "t.tbl"], "north")
    time.sleep(0.5)
    at = [first] + [Desk(directory, ["--join", "--scan", "t.tbl"], "desk%d" % d) for d in range(1, desks)]
    time.sleep(0.5)
    keys = [scans(part) for part in parts]
    threads = [threading.Thread(target=desk.type, args=(k,)) for desk, (k, _) in zip(at, keys)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    time.sleep(0.5)
    for desk in at:
        desk.end()
    took = time.monotonic() - started
    told = sum(desk.shown.count(b"Already [Present]") for desk in at)
    scanned_twice_across = 0 if desks == 1 else len([p for p in range(people) if p % 3 == 1])
    check(directory, told, sum(d for _, d in keys) + scanned_twice_across)
    return took


print("piped at once, %d IDs: %.3f s" % (people, piped()))
print("terminal at %.1f ms a key, one desk: %.1f s" % (gap * 1000, on_terminals(1)))
print("terminal at %.1f ms a key, two desks: %.1f s" % (gap * 1000, on_terminals(2)))
