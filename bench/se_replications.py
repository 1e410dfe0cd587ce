#!/usr/bin/env python3
"""The item standard errors that phase 2 reports, weighed against the spread
of the estimates over replications of a generated design (known true
values, bench/gen_calib_jobs.py's generators, fixed seeds).

For each design and latent setting, R data sets are drawn and calibrated
(KVQ1, KVQ2 from BIN_DIR); per item the mean reported S.E. of its slope and
threshold is divided by the S.D. of its estimates over the replications.
The line printed per design and setting gives the mean of these ratios
over the items (slopes, thresholds) and their range; with several groups a
second line gives the same ratio for each group's mean and S.D. after the
first (the listing's latent distributions).  A ratio near 1: the
S.E.s tell the estimates' spread; well below 1: they leave something out.

  se_replications.py BIN_DIR [R [WORK [DESIGN ...]]]   (R defaults to 30;
                                                      every design without names)

Designs:
  unequal     two groups of 300 and 6,000, 15 2PL items
  largeref    two groups of 3,000 (the reference) and 300, 30 2PL items
  short       two groups of 2,000 (the reference) and 200, 8 2PL items
  twogroups   two groups of 2,000, 15 2PL items
  onegroup    one group of 2,000, 15 2PL items
each with the default estimated histograms (EMPirical) and with NORmal;
  long        one group of 1,000, 40 2PL items, NORmal: the S.E.s of the
              default NFUll (per-item blocks) against NFUll = 41 (the full
              matrix) on the same runs' data, and both against the spread.
"""
import importlib.util
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("gen", os.path.join(HERE, "gen_calib_jobs.py"))
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)

SETTINGS = {
    "histograms": "EMPirical, REFerence = 1, CYCles = 300, NEWton = 30, CRIt = 0.0001",
    "normal": "NORmal, REFerence = 1, CYCles = 300, NEWton = 30, CRIt = 0.0001",
}

DESIGNS = {
    "unequal": ([(0.0, 1.0), (0.8, 0.8)], [300, 6000], 15),
    "largeref": ([(0.0, 1.0), (0.8, 0.8)], [3000, 300], 30),
    "short": ([(0.0, 1.0), (0.5, 1.0)], [2000, 200], 8),
    "twogroups": ([(0.0, 1.0), (0.5, 1.2)], [2000, 2000], 15),
    "onegroup": ([(0.0, 1.0)], [2000], 15),
}


def read_par(path, nitems):
    """Per item (slope, its S.E., threshold, its S.E.) from the item parameter file."""
    lines = open(path, encoding="latin-1").read().splitlines()
    ntest = int(lines[2][0:4])
    rows = lines[3 + (ntest + 19) // 20:]
    out = []
    for line in rows[:nitems]:
        f = [float(line[16 + 10 * k:26 + 10 * k]) for k in range(6)]
        out.append((f[2], f[3], f[4], f[5]))
    return out


def run_job(bindir, work, name, groups, counts, items, calib, seed):
    rng = gen.rng_for(seed)
    dat = gen.right_wrong(rng, groups, items, counts)
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    kvq = gen.job_text("SE REPLICATION " + name.upper(), len(items), len(groups), calib)
    gen.write(os.path.join(d, name + ".KVQ"), kvq.replace("NAME", name))
    gen.write(os.path.join(d, name + ".dat"), dat)
    for p in (1, 2):
        r = subprocess.run([os.path.join(bindir, "KVQ%d" % p), name], cwd=d, capture_output=True,
                           text=True, errors="replace")
        if r.returncode != 0:
            return None
    return read_par(os.path.join(d, name + ".PAR"), len(items)) + read_groups(os.path.join(d, name + ".PH2"))


def read_groups(path):
    """Per group after the first (mean, its S.E., S.D., its S.E.) from the
    listing's latent distributions (none where it prints no S.E.s)."""
    lines = open(path, encoding="latin-1").read().splitlines()
    out = []
    for k in range(len(lines) - 4):
        if lines[k].startswith(" MEAN    ") and lines[k + 1].startswith(" S.E.    "):
            out.append(tuple(float(lines[k + d].split()[-1]) for d in (0, 1, 3, 4)))
    return out[1:]


def sd(v):
    m = sum(v) / len(v)
    return math.sqrt(sum((x - m) ** 2 for x in v) / (len(v) - 1))


def ratios(runs):
    """Per item: mean S.E. over the S.D. of the estimates, slopes and thresholds."""
    out = {"slope": [], "threshold": []}
    for j in range(len(runs[0])):
        for kind, k in (("slope", 0), ("threshold", 2)):
            est = [r[j][k] for r in runs]
            se = [r[j][k + 1] for r in runs]
            out[kind].append(sum(se) / len(se) / sd(est))
    return out


def group_ratios(runs, nitems):
    """Per group after the first: mean S.E. over the S.D. of the estimates,
    of its mean and of its S.D."""
    out = {"mean": [], "sd": []}
    for j in range(nitems, len(runs[0])):
        for kind, k in (("mean", 0), ("sd", 2)):
            est = [r[j][k] for r in runs]
            se = [r[j][k + 1] for r in runs]
            out[kind].append(sum(se) / len(se) / sd(est))
    return out


def show(label, runs, nitems):
    g = group_ratios(runs, nitems)
    runs = [r[:nitems] for r in runs]
    r = ratios(runs)
    print("%-26s %2d runs  S.E./spread: slopes %.2f (%.2f-%.2f)  thresholds %.2f (%.2f-%.2f)" % (
        label, len(runs), sum(r["slope"]) / len(r["slope"]), min(r["slope"]), max(r["slope"]),
        sum(r["threshold"]) / len(r["threshold"]), min(r["threshold"]), max(r["threshold"])), flush=True)
    if g["mean"]:
        print("%-26s          groups' means %s  S.D.s %s" % (
            "", " ".join("%.2f" % v for v in g["mean"]), " ".join("%.2f" % v for v in g["sd"])), flush=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    bindir = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    work = sys.argv[3] if len(sys.argv) > 3 else "/tmp/kvq-se-replications"
    chosen = sys.argv[4:] or list(DESIGNS) + ["long"]
    for design, (groups, counts, n) in DESIGNS.items():
        if design not in chosen:
            continue
        items = gen.items_2pl(gen.rng_for(7300), n, len(groups))
        for setting, calib in SETTINGS.items():
            if len(groups) == 1:
                calib = calib.replace("REFerence = 1, ", "")
            runs = [r for r in (run_job(bindir, work, design, groups, counts, items, calib, 7301 + k)
                                for k in range(reps)) if r]
            show(design + " " + setting, runs, n)
    if "long" not in chosen:
        return
    # A test longer than NFUll: per-item blocks against the full matrix.
    items = gen.items_2pl(gen.rng_for(7400), 40, 1)
    calib = "NORmal, CYCles = 300, NEWton = 30, CRIt = 0.0001"
    blocks, full = [], []
    for k in range(reps):
        b = run_job(bindir, work, "long", [(0.0, 1.0)], [1000], items, calib, 7401 + k)
        f = run_job(bindir, work, "long", [(0.0, 1.0)], [1000], items, calib + ", NFUll = 41", 7401 + k)
        if b and f:
            blocks.append(b)
            full.append(f)
    show("long normal blocks", blocks, 40)
    show("long normal NFUll = 41", full, 40)
    for kind, k in (("slopes", 1), ("thresholds", 3)):
        q = [blocks[r][j][k] / full[r][j][k] for r in range(len(blocks)) for j in range(40) if full[r][j][k] > 0]
        print("long: blocks' S.E.s over the full matrix's, %s: mean %.3f, from %.3f to %.3f" % (
            kind, sum(q) / len(q), min(q), max(q)))


if __name__ == "__main__":
    main()
