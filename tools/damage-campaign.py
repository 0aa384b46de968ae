#!/usr/bin/env python3
"""Seeded damage campaign over model databases: how often does a damaged
model still end as a converged run with other answers?

    tools/damage-campaign.py [--bin DIR] [--rounds N] [--seed S] [--jobs J]
                             [--kinds K,K,...] [--work DIR] [--keep]

Each example model (examples/*.model, and two small models that hold the
model files the examples lack) is written with make-model and run once as it
is; its report's result lines are the reference. Each round copies one
model's database, damages it in one way and runs NOLVA -batch on the copy.
Kinds of damage:

  item-number  word 0 (the item's own number) of a present item's record
  index-slots  two present items' index slots swapped
  ida          one equation number of .IDA changed (0, another equation,
               one past the last, negative)
  non-finite   NaN or an infinity in a load pattern of .LDS, a curve value
               of .ITC, or a real word of a store file
  record-word  one other word of a present item's record (words 1..70 or
               any word) set to a value from the edges: 0, -1, small and
               huge integers, reals, digit codes

A run is refused when it ends with a failed run status in .MAS (or is
refused at start-up, exit code 0), the same when it converges with the
reference's answers (the report's lines that hold real numbers, within 1e-3
of each line's largest), and silent-wrong when it converges with other
answers in two runs of the damaged files (unsteady when the second run does
not repeat the first's). The first four kinds are damage the files' formats can
detect: the campaign ends with exit status 1 when one of them ends
silent-wrong. A record word that changes a plain value (a coordinate, a
material constant, a load, an option) gives another valid model that no
format can tell from the intended one; those runs are counted and listed by
file and word, not failed.
"""
import argparse
import collections
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Two small models that between them hold the files the examples lack
# (coordinate systems, nodal systems, pressures, time curves, initial
# conditions, base motion).
EXTRA_MODELS = {
    "static-frames": (
        "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
        "group 1 45\nmaterial 1 ex=200000.0 nuxy=0.3\nreal 1 1 1.0\n"
        "csys 1 1 1 0 0 0 1 0 0 0 1 0 0 0\n"
        "brick 1 1 1 1 1 0.0 0.0 0.0 2.0 1.0 1.0 2 1 1\nrestrain-plane x 0.0 111\n"
        "ict 1 1 3 6\nforce 3 3 -10.0\npressure 2 5 1.0\ncurve 2 0.0 0.0 1.0 1.0\n"),
    "dynamic-base": (
        "control end_time 0.05\ncontrol input_increment 0.005\ncontrol dynamic_analysis 1\n"
        "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\ncontrol ITERATION_METHOD 1\n"
        "control SOLVER_OPTION 1\ngroup 1 8\ngroup 2 21\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\n"
        "real 2 2 10.0 10.0 10.0\nnode 1 0.0 0.0 0.0\nnode 2 1.0 0.0 0.0\nelement 1 1 1 1 1 2\n"
        "element 2 2 1 2 2\nrestraint 1 111\nrestraint 2 110\ninitial-velocity 2 0.5 0 0\n"
        "base-acceleration 2.0 0.0 0.0 curves=2,2,2\ncurve 2 0.0 0.0 10.0 10.0\nforce 2 1 1.0\n"),
}

KINDS = ["item-number", "index-slots", "ida", "non-finite", "record-word"]
DETECTABLE = {"item-number", "index-slots", "ida", "non-finite"}


# ---- Store files ----------------------------------------------------------

class Store:
    """A record-store file: header, index, and where each item's record lies."""

    def __init__(self, data):
        self.data = bytearray(data)
        if len(data) < 36:
            raise ValueError("too short")
        self.h = list(struct.unpack_from("<9i", data, 0))
        self.R, self.C, self.W = self.h[0], self.h[1], self.h[2]
        if self.R < 128 or self.R % 128 or self.W < 1 or self.C < 0:
            raise ValueError("not a store file")
        self.L = -(-8 * self.W // self.R)
        self.X = -(-4 * self.C // self.R)
        if len(data) < (1 + self.L + self.X) * self.R:
            raise ValueError("short")
        self.index = list(struct.unpack_from("<%di" % self.C, data, (1 + self.L) * self.R))

    def items(self):
        return [b + 1 for b, r in enumerate(self.index) if r > 0]

    def slot_pos(self, item):
        return (1 + self.L) * self.R + 4 * (item - 1)

    def word_pos(self, item, word):
        return (self.L + self.X + self.index[item - 1]) * self.R + 4 * word

    def word(self, item, word):
        return struct.unpack_from("<i", self.data, self.word_pos(item, word))[0]

    def put(self, pos, value):
        struct.pack_into("<I", self.data, pos, value & 0xFFFFFFFF)


def is_store(data):
    try:
        s = Store(data)
        return len(s.data) == (1 + s.L + s.X + s.h[4] + s.h[5]) * s.R
    except (ValueError, struct.error):
        return False


def float_bits(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def looks_real(bits):
    """A word that holds a plain non-zero real (not a small integer)."""
    as_int = struct.unpack("<i", struct.pack("<I", bits & 0xFFFFFFFF))[0]
    if -1000000 <= as_int <= 1000000:
        return False
    f = struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]
    return math.isfinite(f) and 1e-20 < abs(f) < 1e20


def edgy(rng):
    choice = rng.randrange(11)
    if choice == 0:
        return 0
    if choice == 1:
        return -1
    if choice == 2:
        return rng.randint(1, 30)
    if choice == 3:
        return rng.randint(-30, -1)
    if choice == 4:
        return 0x7FFFFFFF
    if choice == 5:
        return rng.randint(1, 120)
    if choice == 6:
        return float_bits(rng.randint(-100, 100) * 0.25)
    if choice == 7:
        return rng.randint(0, 7) * 111111
    if choice == 8:
        return rng.randint(9990, 10010)
    if choice == 9:
        return float_bits(rng.uniform(-2.0, 2.0))
    return rng.getrandbits(32)


NON_FINITE = [0x7FC00000, 0x7F800000, 0xFF800000]  # NaN, +Inf, -Inf


# ---- Damage ---------------------------------------------------------------

def damage(kind, files, rng):
    """Damages a copy of the model's files; returns (file, description, plain)
    or None when the model offers nothing to damage of this kind."""
    stores = {name: Store(b) for name, b in files.items() if is_store(b)}
    with_items = [n for n, s in stores.items() if s.items()]
    if kind == "item-number":
        name = rng.choice(with_items)
        s = stores[name]
        item = rng.choice(s.items())
        others = [b for b in s.items() if b != item]
        value = rng.choice([0, item + 1, item - 1, -item, 0x7FFFFFFF] + ([rng.choice(others)] if others else []))
        s.put(s.word_pos(item, 0), value)
        files[name] = bytes(s.data)
        return name, "item %d word 0 %d -> %d" % (item, item, value), False
    if kind == "index-slots":
        candidates = [n for n in with_items if len(stores[n].items()) >= 2]
        if not candidates:
            return None
        name = rng.choice(candidates)
        s = stores[name]
        a, b = rng.sample(s.items(), 2)
        ra, rb = s.index[a - 1], s.index[b - 1]
        s.put(s.slot_pos(a), rb)
        s.put(s.slot_pos(b), ra)
        files[name] = bytes(s.data)
        return name, "index slots of items %d and %d swapped" % (a, b), False
    if kind == "ida":
        name = next((n for n in files if n.endswith(".IDA")), None)
        if not name or len(files[name]) < 4:
            return None
        data = bytearray(files[name])
        words = list(struct.unpack("<%di" % (len(data) // 4), data))
        top = max(words)
        used = [k for k, w in enumerate(words) if w > 0]
        k = rng.choice(used) if used and rng.random() < 0.8 else rng.randrange(len(words))
        old = words[k]
        value = rng.choice([0, rng.randint(1, top), old + 1, old - 1, top + 1, -old, -1])
        if value == old:
            value = 0 if old else 1
        struct.pack_into("<i", data, 4 * k, value)
        files[name] = bytes(data)
        return name, "node %d DOF %d equation %d -> %d" % (k // 6 + 1, k % 6 + 1, old, value), False
    if kind == "non-finite":
        value = rng.choice(NON_FINITE)
        target = rng.random()
        lds = next((n for n in files if n.endswith(".LDS")), None)
        itc = next((n for n in with_items if n.endswith(".ITC")), None)
        if target < 0.3 and lds and len(files[lds]) >= 4:
            data = bytearray(files[lds])
            nonzero = [k for k in range(len(data) // 4) if struct.unpack_from("<I", data, 4 * k)[0] != 0]
            k = rng.choice(nonzero) if nonzero else rng.randrange(len(data) // 4)
            struct.pack_into("<I", data, 4 * k, value)
            files[lds] = bytes(data)
            return lds, "value %d = %08x" % (k + 1, value), False
        if target < 0.5 and itc:
            s = stores[itc]
            points = [b for b in s.items() if b >= 11]
            if points:
                item = rng.choice(points)
                word = rng.randrange(1, min(s.W, 202))
                s.put(s.word_pos(item, word), value)
                files[itc] = bytes(s.data)
                return itc, "item %d word %d = %08x" % (item, word, value), False
        # A real word of some store file.
        reals = [(n, b, w) for n in with_items for b in stores[n].items()
                 for w in range(1, min(stores[n].W, 400)) if looks_real(stores[n].word(b, w))]
        if not reals:
            return None
        name, item, word = rng.choice(reals)
        s = stores[name]
        old = struct.unpack("<f", struct.pack("<i", s.word(item, word)))[0]
        s.put(s.word_pos(item, word), value)
        files[name] = bytes(s.data)
        return name, "item %d word %d %g -> %08x" % (item, word, old, value), False
    if kind == "record-word":
        name = rng.choice(with_items)
        s = stores[name]
        item = rng.choice(s.items())
        word = rng.randint(1, min(70, s.W - 1)) if rng.random() < 0.7 else rng.randint(1, s.W - 1)
        old = s.word(item, word)
        value = edgy(rng)
        if value & 0xFFFFFFFF == old & 0xFFFFFFFF:
            return None
        if value in NON_FINITE or (value & 0x7F800000) == 0x7F800000:
            value = 0
        s.put(s.word_pos(item, word), value)
        files[name] = bytes(s.data)
        return name, "item %d word %d %d -> %d" % (item, word, old, value), True
    raise ValueError(kind)


# ---- Runs -----------------------------------------------------------------

def run(cmd, cwd, timeout):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "timed out"


def run_status(path):
    """Run status (.MAS item 19 word 13), or None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            s = Store(f.read())
        if s.C < 19 or s.index[18] <= 0:
            return None
        return s.word(19, 13)
    except (OSError, ValueError, struct.error):
        return None


def number(token):
    try:
        return float(token.replace("D", "E"))
    except ValueError:
        return None


def result_lines(path):
    """The report's answers: its lines before the timing table that hold a
    real number (result tables, load factors, energies), as tokens. Lines of
    text and counts alone (headings, warnings) are not answers."""
    try:
        with open(path, "r", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    end = text.find("S O L U T I O N   T I M E S")
    if end >= 0:
        text = text[:end]
    lines = [line.split() for line in text.splitlines()]
    return [t for t in lines if any("." in w and number(w) is not None for w in t)]


def same_results(ref, got):
    if ref is None or got is None or len(ref) != len(got):
        return False
    for a, b in zip(ref, got):
        if len(a) != len(b):
            return False
        values = [number(t) for t in a]
        scale = max([abs(v) for v in values if v is not None] + [0.0])
        for ta, tb, va in zip(a, b, values):
            vb = number(tb)
            if va is None or vb is None:
                if ta != tb:
                    return False
            elif not (abs(va - vb) <= 1e-3 * scale + 1e-30) and not (math.isnan(va) and math.isnan(vb)):
                return False
    return True


def read_files(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, n))}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(TOP, "build", "bin"), help="folder of NOLVA and make-model")
    ap.add_argument("--rounds", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--work", default=None, help="folder for the runs (default: a fresh temporary folder)")
    ap.add_argument("--keep", action="store_true", help="keep the folders of silent-wrong runs")
    args = ap.parse_args()
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in KINDS:
            ap.error("unknown kind %s (kinds: %s)" % (k, ", ".join(KINDS)))
    nolva, make_model = os.path.join(args.bin, "NOLVA"), os.path.join(args.bin, "make-model")
    work = args.work or tempfile.mkdtemp(prefix="damage-campaign-")
    os.makedirs(work, exist_ok=True)

    # The models as made, and their reference runs.
    examples = os.path.join(TOP, "examples")
    descriptions = {p[:-6]: os.path.join(examples, p) for p in sorted(os.listdir(examples)) if p.endswith(".model")}
    for name, text in EXTRA_MODELS.items():
        path = os.path.join(work, name + ".model")
        with open(path, "w") as f:
            f.write(text)
        descriptions[name] = path
    made, reference = {}, {}
    for name, path in sorted(descriptions.items()):
        d = os.path.join(work, "made-" + name)
        os.makedirs(d, exist_ok=True)
        code, err = run([make_model, path, "prob"], d, args.timeout)
        if code != 0:
            sys.exit("make-model %s failed: %s" % (name, err))
        made[name] = read_files(d)
        ref = os.path.join(work, "ref-" + name)
        shutil.copytree(d, ref, dirs_exist_ok=True)
        code, err = run([nolva, "-batch", "prob"], ref, args.timeout)
        if run_status(os.path.join(ref, "prob.MAS")) != 0:
            sys.exit("the undamaged %s does not converge: %s" % (name, err))
        reference[name] = result_lines(os.path.join(ref, "prob.OUT"))

    rng = random.Random(args.seed)
    plans = []
    for r in range(args.rounds):
        kind = kinds[r % len(kinds)]
        while True:
            model = rng.choice(sorted(made))
            files = dict(made[model])
            done = damage(kind, files, rng)
            if done:
                break
        plans.append((r, kind, model, files, done))

    def attempt(r, model, files, again):
        d = os.path.join(work, "round-%05d%s" % (r, "-again" if again else ""))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for n, b in files.items():
            with open(os.path.join(d, n), "wb") as f:
                f.write(b)
        code, err = run([nolva, "-batch", "prob"], d, args.timeout)
        status = run_status(os.path.join(d, "prob.MAS"))
        if code is None:
            outcome = "timeout"
        elif code == 0 or status != 0:
            outcome = "refused"
        elif same_results(reference[model], result_lines(os.path.join(d, "prob.OUT"))):
            outcome = "same"
        else:
            outcome = "silent-wrong"
        if outcome != "silent-wrong" or not args.keep:
            shutil.rmtree(d, ignore_errors=True)
        return outcome, code, err

    def one(plan):
        r, kind, model, files, (name, what, plain) = plan
        outcome, code, err = attempt(r, model, files, False)
        # Other answers are confirmed by a second run of the same files; a
        # run that does not repeat its answers is counted apart.
        if outcome == "silent-wrong" and attempt(r, model, files, True)[0] != outcome:
            outcome = "unsteady"
        first_line = next((line for line in err.splitlines() if line.strip()), "")
        return r, kind, model, name, what, plain, outcome, code, first_line

    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(one, plans))

    table = collections.defaultdict(collections.Counter)
    plain_wrong = collections.Counter()
    unread = collections.Counter()
    plain_runs = []
    unsteady = []
    bad = []
    for r, kind, model, name, what, plain, outcome, code, line in results:
        table[kind][outcome] += 1
        suffix = name[name.rfind("."):]
        if outcome == "same" and kind in DETECTABLE:
            unread[(kind, suffix)] += 1
        if outcome == "unsteady":
            unsteady.append("round %d: %s %s %s %s" % (r, kind, model, name, what))
        elif outcome == "timeout" or (outcome == "silent-wrong" and kind in DETECTABLE):
            bad.append((r, kind, model, name, what, outcome, line))
        elif outcome == "silent-wrong":
            plain_wrong[(suffix, int(what.split()[3]))] += 1
            plain_runs.append("round %d: %s %s %s" % (r, model, name, what))
    print("seed %d, %d rounds, %d models, work folder %s" % (args.seed, args.rounds, len(made), work))
    print("%-12s %6s %8s %6s %13s %9s %8s" % ("kind", "runs", "refused", "same", "silent-wrong", "unsteady",
                                               "timeout"))
    for kind in kinds:
        c = table[kind]
        print("%-12s %6d %8d %6d %13d %9d %8d" % (kind, sum(c.values()), c["refused"], c["same"], c["silent-wrong"],
                                                  c["unsteady"], c["timeout"]))
    if unread:
        print("detectable damage that left the answers as they were (a record, value or number the run does not"
              " use), by kind and file: " + ", ".join("%s %s %d" % (k, f, n) for (k, f), n in sorted(unread.items())))
    if plain_wrong:
        print("plain value changes that ended converged with other answers (file, word: runs):")
        for (suffix, word), n in sorted(plain_wrong.items()):
            print("  %s word %d: %d" % (suffix, word, n))
        for line in plain_runs:
            print("  " + line)
    if unsteady:
        print("runs whose second run gave other answers than the first (not counted as damage):")
        for line in unsteady:
            print("  " + line)
    for r, kind, model, name, what, outcome, line in bad:
        print("round %d: %s %s %s: %s %s" % (r, kind, model, name, what, outcome))
    if not args.work and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
