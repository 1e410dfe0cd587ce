#!/usr/bin/env python3
"""Damages the files that cross from one phase to the next and runs the rest.

    bench/damage_between_phases.py BIN [--items N] [--interfaces N] [--scratch N]
                                       [--seed S] [--jobs J] [--example DIR]

BIN is the folder of KVQ1, KVQ2 and KVQ3 (build/bin).  The job is an example
(examples/lsat7 by default).  A clean run of its three phases gives the
folder after each phase and the result files at the end.  Then each trial
takes the folder as one phase left it, damages one file that the next phase
reads, runs the phases that are left and judges the run:
- refused: a phase ended with a non-zero status and its console names the
  damaged file and a record ("RECORD n");
- same: every phase ended normally and every result file (all but the
  listings, the inputs and the scratch files) holds the clean run's bytes;
- BREACH: anything else (a changed result with status 0, or a refusal that
  names neither the file nor a record).

The item parameter file is damaged after phase 1 and after phase 2; the
interface file (stem.T99) after phase 1 and after phase 2, and the scratch
files phase 3 reads (.T03, .T94) after phase 2.  A damage is one of: bits
flipped, the file cut, a run of bytes overwritten (by one value, e.g. 0xff,
or by random bytes), a number edited (text: a digit, a sign, a decimal point,
an exponent, "nan", "inf", "1e308"; binary: a 4-byte word set to a small
integer, -1, or a float).  A damage that leaves the bytes as they were is
drawn again.

It prints the counts per file and kind and every breach, and exits with 1
when there was one.  Not run by CI (minutes); the tests of
tests/phase/three/damaged_files_test.cpp are a fixed sample of the same
damages.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

LISTING = re.compile(r"\.(PH[123])$", re.I)
SCRATCH = re.compile(r"\.T\d\d$", re.I)


def run_phase(bin_dir, folder, stem, p):
    r = subprocess.run([os.path.join(bin_dir, "KVQ%d" % p), stem], cwd=folder,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=600)
    return r.returncode, r.stdout.decode("latin-1")


def results(folder, inputs):
    out = {}
    for name in sorted(os.listdir(folder)):
        if name in inputs or LISTING.search(name) or SCRATCH.search(name):
            continue
        if name.startswith(".") or name.endswith(".lock"):
            continue
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


NUMBER = re.compile(rb"-?\d+\.\d+|-?\d+")


def damage(data, kind, rng, text):
    b = bytearray(data)
    if not b:
        return bytes(b) + b"x"
    if kind == "flip":
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
    elif kind == "cut":
        del b[rng.randrange(len(b)):]
    elif kind == "run":
        i = rng.randrange(len(b))
        n = rng.randint(1, 16)
        if rng.random() < 0.5:
            v = rng.choice([0x00, 0xff, 0x20, 0x30, 0x2d, rng.randrange(256)])
            b[i:i + n] = bytes([v]) * len(b[i:i + n])
        else:
            b[i:i + n] = bytes(rng.randrange(256) for _ in range(len(b[i:i + n])))
    elif kind == "number":
        if text:
            nums = list(NUMBER.finditer(bytes(b)))
            m = rng.choice(nums)
            s = bytearray(m.group())
            how = rng.randrange(7)
            if how == 0:  # a digit
                digits = [k for k, c in enumerate(s) if 0x30 <= c <= 0x39]
                k = rng.choice(digits)
                s[k] = 0x30 + (s[k] - 0x30 + rng.randint(1, 9)) % 10
            elif how == 1:  # the sign
                s = s[1:] if s[:1] == b"-" else bytearray(b"-") + s[1:] if s[:1] == b" " else bytearray(b"-") + s
            elif how == 2:  # the decimal point
                s = s.replace(b".", b"", 1) + b"0" if b"." in s else s
                if b"." not in m.group() and len(s) > 1:
                    s = s[:-1] + b"."
            else:
                s = bytearray(rng.choice([b"nan", b"inf", b"-inf", b"1e308", b"-1e308", b"0", b"-1"]))
            width = len(m.group())
            s = bytes(s)[:width].rjust(width) if rng.random() < 0.8 else bytes(s)
            b[m.start():m.end()] = s
        else:
            if len(b) < 4:
                b[0] ^= 0x55
            else:
                i = rng.randrange(len(b) // 4) * 4
                v = rng.choice([struct.pack("<i", rng.randint(-3, 40)), struct.pack("<i", -1),
                                struct.pack("<f", rng.choice([0.0, -1.0, 1e30, float("nan")])),
                                struct.pack("<i", rng.randint(-2**31, 2**31 - 1))])
                b[i:i + 4] = v
    return bytes(b)


def trial(args):
    bin_dir, snap, stem, after, target, kind, seed, clean, inputs = args
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kvq-damage-")
    try:
        folder = os.path.join(work, "job")
        shutil.copytree(snap, folder, symlinks=True)
        path = os.path.join(folder, target)
        with open(path, "rb") as f:
            data = f.read()
        text = target.upper().endswith(".PAR")
        for _ in range(50):
            new = damage(data, kind, rng, text)
            if new != data:
                break
        with open(path, "wb") as f:
            f.write(new)
        said = ""
        for p in range(after + 1, 4):
            rc, out = run_phase(bin_dir, folder, stem, p)
            said += out
            if rc != 0:
                named = target in said and re.search(r"RECORD\s*\d+", said) is not None
                return ("refused" if named else "BREACH", target, kind, after, seed,
                        "" if named else "phase %d: %s" % (p, said.strip()[-600:]))
        now = results(folder, inputs)
        if now == clean:
            return ("same", target, kind, after, seed, "")
        changed = sorted(k for k in set(now) | set(clean) if now.get(k) != clean.get(k))
        return ("BREACH", target, kind, after, seed, "status 0, changed: " + " ".join(changed))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--items", type=int, default=1000)
    ap.add_argument("--interfaces", type=int, default=1000)
    ap.add_argument("--scratch", type=int, default=0,
                    help="damaged .T03 and .T94 files after phase 2 (a job whose phase 3 "
                         "reads them: >SCORE IDIst = 3)")
    ap.add_argument("--seed", type=int, default=87)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--example", default=os.path.join(os.path.dirname(__file__), "..",
                                                      "examples", "lsat7"))
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    base = tempfile.mkdtemp(prefix="kvq-damage-base-")
    try:
        start = os.path.join(base, "start")
        shutil.copytree(a.example, start)
        inputs = set(os.listdir(start))
        stem = [n[:-4] for n in inputs if n.endswith(".KVQ")][0]
        snaps = {0: start}
        prev = start
        for p in (1, 2):
            snap = os.path.join(base, "after%d" % p)
            shutil.copytree(prev, snap)
            rc, out = run_phase(bin_dir, snap, stem, p)
            if rc != 0:
                sys.exit("the clean run's phase %d failed:\n%s" % (p, out))
            snaps[p] = snap
            prev = snap
        final = os.path.join(base, "final")
        shutil.copytree(prev, final)
        rc, out = run_phase(bin_dir, final, stem, 3)
        if rc != 0:
            sys.exit("the clean run's phase 3 failed:\n%s" % out)
        clean = results(final, inputs)
        par = [n for n in os.listdir(snaps[2]) if n.upper().endswith(".PAR")][0]
        t99 = stem + ".T99"
        rng = random.Random(a.seed)
        kinds = ["flip", "cut", "run", "number"]
        cases = []
        for k in range(a.items):
            cases.append((bin_dir, snaps[2 if k % 3 else 1], stem, 2 if k % 3 else 1, par,
                          kinds[k % 4], rng.randrange(2**62), clean, inputs))
        for k in range(a.interfaces):
            after = 2 if k % 2 else 1
            target = t99
            if after == 2 and k % 5 == 1:
                target = stem + (".T03" if (k // 10) % 2 else ".T94")
                if os.path.getsize(os.path.join(snaps[2], target)) == 0:
                    target = t99
            cases.append((bin_dir, snaps[after], stem, after, target, kinds[(k // 2) % 4],
                          rng.randrange(2**62), clean, inputs))
        for k in range(a.scratch):
            target = stem + (".T03" if k % 2 else ".T94")
            cases.append((bin_dir, snaps[2], stem, 2, target, kinds[(k // 2) % 4],
                          rng.randrange(2**62), clean, inputs))
        counts = {}
        breaches = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as ex:
            for verdict, target, kind, after, seed, why in ex.map(trial, cases):
                key = (target, after, kind)
                counts.setdefault(key, {"refused": 0, "same": 0, "BREACH": 0})[verdict] += 1
                if verdict == "BREACH":
                    breaches.append("%s after phase %d, %s, seed %d: %s" %
                                    (target, after, kind, seed, why))
        total = {"refused": 0, "same": 0, "BREACH": 0}
        print("%-14s %5s %-7s %8s %6s %7s" % ("file", "after", "damage", "refused", "same",
                                             "breach"))
        for (target, after, kind), c in sorted(counts.items()):
            print("%-14s %5d %-7s %8d %6d %7d" % (target, after, kind, c["refused"], c["same"],
                                                 c["BREACH"]))
            for v in total:
                total[v] += c[v]
        print("total: %d runs, %d refused naming file and record, %d same result, %d breaches" %
              (sum(total.values()), total["refused"], total["same"], total["BREACH"]))
        for b in breaches:
            print("BREACH", b)
        return 1 if breaches else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
