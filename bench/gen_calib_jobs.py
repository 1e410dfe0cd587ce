#!/usr/bin/env python3
"""Calibration jobs of ordinary designs with known true values, for weighing a
change to the calibration on more than the examples (see
bench/make_calib_jobs.sh, which runs the calibration matrix over them).

Each job is written to OUT/NAME/: NAME.KVQ, NAME.dat (and NAME.key, NAME.omt
where the design has an answer key and omits) and NAME.gen, the generating
values: one line per group (mean and S.D. of its abilities) and one per item
(slope, threshold per group, lower asymptote), in the normal metric
(P = c + (1 - c) / (1 + exp(-1.7 a (theta - b)))).  Fixed seeds: every run
writes the same files.

Designs:
  twogroups     2 groups of 1,500, 15 2PL items, NORmal
  twogroups121  the same data on 121 points over -6..6, CRIt = 0.00001
  fourgroups    4 groups of 1,000, 20 2PL items, NORmal, group 4 at mean
                1.92 and S.D. 1.63, 121 points over -6..6
  dif2          DIF, 2 groups of 1,000, 15 2PL items (items 4, 9, 14 are
                0.5 harder for group 2)
  drift3        DRIFT, 3 occasions of 1,000, 20 2PL items, MAXpower = 1
  drift3mid     the same data and model, MIDpoint's origin moved (0, 1, 2)
  forms3pl      2 forms of 25 four-choice 3PL items with 10 in common,
                2 groups of 1,500 (one per form), omits coded 9 with an
                omit key; estimated histograms (the default)
  onepl         1 group of 1,000, 15 1PL items
Usage: gen_calib_jobs.py OUT [DATA_SET]   (DATA_SET 0, the default, or
another number for other data from the same designs)"""
import math
import os
import random
import sys

D = 1.7


SEED_SHIFT = 0


def rng_for(seed):
    return random.Random(seed + SEED_SHIFT)


def p3(a, b, c, theta):
    return c + (1.0 - c) / (1.0 + math.exp(-D * a * (theta - b)))


def write(path, text):
    with open(path, "w", newline="\n") as out:
        out.write(text)


def gen_lines(groups, items):
    """The true values: groups as (mean, sd), items as (a, [b per group], c)."""
    lines = ["# group mean sd\n"]
    lines += ["G%d %8.4f %8.4f\n" % (g + 1, m, s) for g, (m, s) in enumerate(groups)]
    lines.append("# item slope thresholds-per-group asymptote\n")
    for j, (a, bs, c) in enumerate(items):
        lines.append("I%02d %8.4f %s %8.4f\n" % (j + 1, a, " ".join("%8.4f" % b for b in bs), c))
    return "".join(lines)


def right_wrong(rng, groups, items, per_group, form_items=None):
    """Data lines: id (5), group, responses 0/1 of the group's items."""
    out, e = [], 0
    for g, (mean, sd) in enumerate(groups):
        take = form_items[g] if form_items else range(len(items))
        for _ in range(per_group):
            e += 1
            theta = rng.gauss(mean, sd)
            resp = "".join("1" if rng.random() < p3(items[j][0], items[j][1][g], items[j][2], theta)
                           else "0" for j in take)
            out.append("%05d %d %s\n" % (e, g + 1, resp))
    return "".join(out)


def items_2pl(rng, n, ngroups, lo=-2.0, hi=2.0, nparm=2):
    items = []
    for _ in range(n):
        a = 1.0 if nparm == 1 else rng.uniform(0.6, 1.8)
        b = rng.uniform(lo, hi)
        items.append((a, [b] * ngroups, 0.0))
    return items


def job_text(title, nitems, ngroups, calib, nparm=2, extra_input="", group_lines=None,
             more="", fmt=None):
    name_line = ">ITEMS INUmbers = (1(1)%d);\n" % nitems
    groups = group_lines or "".join(">GROUP%d GNAme = 'G%d', LENgth = %d, INUmbers = (1(1)%d);\n"
                                    % (g, g, nitems, nitems) for g in range(1, ngroups + 1))
    if ngroups == 1:
        groups = ""
    ngr = ", NGRoup = %d" % ngroups if ngroups > 1 else ""
    fmt = fmt or ("(5A1,1X,I1,1X,%dA1)" % nitems if ngroups > 1 else "(5A1,3X,%dA1)" % nitems)
    return (f"{title}\nGENERATED DATA WITH KNOWN TRUE VALUES (bench/gen_calib_jobs.py)\n"
            f">GLOBAL DFName = 'NAME.dat', NPArm = {nparm}, SAVe;\n"
            f">SAVE PARm = 'NAME.PAR';\n"
            f">LENGTH NITems = ({nitems});\n"
            f">INPUT NTOtal = {nitems}, NIDchar = 5{ngr}{extra_input};\n"
            f"{name_line}>TEST1 TNAme = 'GEN', INUmber = (1(1){nitems});\n"
            f"{groups}{more}{fmt}\n>CALIB {calib};\n")


def emit(out, name, kvq, dat, gen, extra=None):
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    write(os.path.join(d, name + ".KVQ"), kvq.replace("NAME", name))
    write(os.path.join(d, name + ".dat"), dat)
    write(os.path.join(d, name + ".gen"), gen)
    for suffix, text in (extra or {}).items():
        write(os.path.join(d, name + suffix), text)


def two_groups(out):
    rng = rng_for(6101)
    groups = [(0.0, 1.0), (0.5, 1.2)]
    items = items_2pl(rng, 15, 2)
    dat, gen = right_wrong(rng, groups, items, 1500), gen_lines(groups, items)
    emit(out, "twogroups", job_text("TWO GROUPS, 2PL, NORMAL LATENT DISTRIBUTIONS", 15, 2,
         "NORmal, REFerence = 1, CYCles = 100, NEWton = 10, CRIt = 0.001"), dat, gen)
    emit(out, "twogroups121", job_text("TWO GROUPS, 2PL, NORMAL, 121 POINTS OVER -6..6", 15, 2,
         "NORmal, REFerence = 1, NQPt = 121, NSD = 12,\n       CYCles = 100, NEWton = 20, CRIt = 0.00001"),
         dat, gen)


def four_groups(out):
    rng = rng_for(6102)
    groups = [(0.0, 1.0), (0.6, 1.2), (1.2, 1.4), (1.92, 1.63)]
    items = items_2pl(rng, 20, 4, -1.5, 3.0)
    emit(out, "fourgroups", job_text("FOUR GROUPS, 2PL, NORMAL, GROUP 4 FAR ABOVE THE REFERENCE", 20, 4,
         "NORmal, REFerence = 1, NQPt = 121, NSD = 12,\n       CYCles = 100, NEWton = 10, CRIt = 0.001"),
         right_wrong(rng, groups, items, 1000), gen_lines(groups, items))


def dif_two(out):
    rng = rng_for(6103)
    groups = [(0.0, 1.0), (-0.3, 1.0)]
    items = items_2pl(rng, 15, 2)
    items = [(a, [bs[0], bs[0] + (0.5 if j % 5 == 3 else 0.0)], c) for j, (a, bs, c) in enumerate(items)]
    emit(out, "dif2", job_text("DIF, TWO GROUPS OF 1,000, 2PL", 15, 2,
         "REFerence = 1, CYCles = 100, NEWton = 30, CRIt = 0.001", extra_input=", DIF"),
         right_wrong(rng, groups, items, 1000), gen_lines(groups, items))


def drift_three(out):
    rng = rng_for(6104)
    groups = [(0.0, 1.0), (0.2, 1.0), (0.4, 1.0)]
    items = []
    for _ in range(20):
        a, b0, slope = rng.uniform(0.6, 1.8), rng.uniform(-2.0, 2.0), rng.uniform(-0.2, 0.2)
        items.append((a, [b0 + slope * g for g in range(3)], 0.0))
    dat, gen = right_wrong(rng, groups, items, 1000), gen_lines(groups, items)
    for name, mid in (("drift3", "1.0, 2.0, 3.0"), ("drift3mid", "0.0, 1.0, 2.0")):
        emit(out, name, job_text("DRIFT OVER THREE OCCASIONS, 2PL, MIDPOINTS (%s)" % mid, 20, 3,
             "CYCles = 100, NEWton = 30, CRIt = 0.001", extra_input=", DRIft",
             more=">DRIFT MAXpower = 1, MIDpoint = (%s);\n" % mid), dat, gen)


def forms_3pl(out):
    rng = rng_for(6105)
    groups = [(0.0, 1.0), (0.4, 1.1)]
    forms = [list(range(0, 25)), list(range(15, 40))]
    items = []
    for _ in range(40):
        a, b, c = rng.uniform(0.7, 2.0), rng.uniform(-1.5, 2.0), rng.uniform(0.12, 0.28)
        items.append((a, [b, b], c))
    keys = [rng.choice("ABCD") for _ in range(40)]
    lines, e = [], 0
    for g, (mean, sd) in enumerate(groups):
        for _ in range(1500):
            e += 1
            theta = rng.gauss(mean, sd)
            resp = ""
            for j in forms[g]:
                if rng.random() < 0.03:
                    resp += "9"
                elif rng.random() < p3(items[j][0], items[j][1][g], items[j][2], theta):
                    resp += keys[j]
                else:
                    resp += rng.choice([x for x in "ABCD" if x != keys[j]])
            lines.append("%05d %d %d %s\n" % (e, g + 1, g + 1, resp))
    key = "".join("KEY%02d %d %d %s\n" % (f + 1, f + 1, f + 1, "".join(keys[j] for j in forms[f]))
                  for f in range(2))
    omt = "".join("OMT%02d %d %d %s\n" % (f + 1, f + 1, f + 1, "9" * 25) for f in range(2))
    group_lines = (">FORM1 LENgth = 25, INUmbers = (1(1)25);\n"
                   ">FORM2 LENgth = 25, INUmbers = (16(1)40);\n"
                   ">GROUP1 GNAme = 'FORMA', LENgth = 25, INUmbers = (1(1)25);\n"
                   ">GROUP2 GNAme = 'FORMB', LENgth = 25, INUmbers = (16(1)40);\n")
    emit(out, "forms3pl", job_text("TWO FORMS OF 25 3PL ITEMS, 10 IN COMMON, ESTIMATED HISTOGRAMS", 40, 2,
         "CYCles = 300, NEWton = 30, CRIt = 0.001", nparm=3,
         extra_input=", NFOrm = 2, NALt = 4,\n       KFName = 'NAME.key', OFName = 'NAME.omt'",
         group_lines=group_lines, fmt="(5A1,1X,I1,1X,I1,1X,25A1)"),
         "".join(lines), gen_lines(groups, items), {".key": key, ".omt": omt})


def one_pl(out):
    rng = rng_for(6106)
    groups = [(0.0, 1.0)]
    items = items_2pl(rng, 15, 1, nparm=1)
    emit(out, "onepl", job_text("ONE GROUP, 1PL", 15, 1, "CYCles = 100, NEWton = 10, CRIt = 0.001", nparm=1),
         right_wrong(rng, groups, items, 1000), gen_lines(groups, items))


def main():
    global SEED_SHIFT
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        sys.exit(2)
    out = sys.argv[1]
    SEED_SHIFT = 1000 * int(sys.argv[2]) if len(sys.argv) == 3 else 0
    for make in (two_groups, four_groups, dif_two, drift_three, forms_3pl, one_pl):
        make(out)


if __name__ == "__main__":
    main()
