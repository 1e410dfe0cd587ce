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

The wide family (third argument `wide`), right/wrong answers throughout:
  one3pl        1 group of 3,000, 40 3PL items, the default priors
  long2pl       1 group of 2,000, 60 2PL items
  extreme2pl    1 group of 1,500, 20 2PL items with slopes 1.0..2.5 and
                thresholds out to -3 and 3, 41 points over -5..5
  small2pl      1 group of 250, 20 2PL items
  skew1         1 group of 2,000 from the mixture 0.8 N(-0.3, 0.8) +
                0.2 N(1.5, 0.6), 25 2PL items, EMPirical on 25 points
  dif1pl        DIF, 2 groups of 1,200, 20 1PL items (items 3, 13 are 0.4
                easier, items 8, 18 0.4 harder for group 2)
  dif3          DIF, 3 groups of 800, 15 2PL items (item 2 0.5 harder for
                group 2, item 7 0.4 easier for group 3, item 12 0.3 and 0.6
                harder for groups 2 and 3)
  drift4q       DRIFT, 4 occasions of 800 at MIDpoint (0, 1, 3, 4), 20 2PL
                items with quadratic drift, MAXpower = 2
  drift5p3      DRIFT, 5 occasions of 600, 20 3PL items, MAXpower = 1
  sixgroups     6 groups of 500, 20 2PL items, NORmal, means -1..1.5,
                49 points over -6..6
  twogroups3pl  2 groups of 1,500, 30 3PL items, estimated histograms
  groups1pl     3 groups of 1,000, 18 1PL items, NORmal
  unequal       2 groups of 3,000 and 300, 20 2PL items, estimated histograms
  priors3pl     1 group of 2,000, 25 four-choice 3PL items, NALt = 4, item
                priors read (READpri, >PRIORS), TPRior
  zero3pl       1 group of 3,000, 30 3PL items without the asymptote prior
                (NOGprior), the lower asymptotes of seven items 0
Usage: gen_calib_jobs.py OUT [DATA_SET] [wide]   (DATA_SET 0, the default,
or another number for other data from the same designs; `wide` writes the
wide family instead of the designs above)"""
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


def right_wrong(rng, groups, items, per_group, form_items=None, draw=None):
    """Data lines: id (5), group, responses 0/1 of the group's items.
    per_group: one count for every group, or a list of counts; draw(rng), where
    given, draws each ability in place of the group's normal distribution."""
    out, e = [], 0
    counts = per_group if isinstance(per_group, list) else [per_group] * len(groups)
    for g, (mean, sd) in enumerate(groups):
        take = form_items[g] if form_items else range(len(items))
        for _ in range(counts[g]):
            e += 1
            theta = draw(rng) if draw else rng.gauss(mean, sd)
            resp = "".join("1" if rng.random() < p3(items[j][0], items[j][1][g], items[j][2], theta)
                           else "0" for j in take)
            out.append("%05d %d %s\n" % (e, g + 1, resp))
    return "".join(out)


def items_2pl(rng, n, ngroups, lo=-2.0, hi=2.0, nparm=2, slopes=(0.6, 1.8)):
    items = []
    for _ in range(n):
        a = 1.0 if nparm == 1 else rng.uniform(*slopes)
        b = rng.uniform(lo, hi)
        items.append((a, [b] * ngroups, 0.0))
    return items


def items_3pl(rng, n, ngroups, lo=-1.5, hi=2.0, guess=(0.12, 0.28)):
    items = []
    for _ in range(n):
        a, b, c = rng.uniform(0.7, 2.0), rng.uniform(lo, hi), rng.uniform(*guess)
        items.append((a, [b] * ngroups, c))
    return items


def with_dif(items, shift):
    """The items with group g's threshold of item j moved by shift(j, g)."""
    return [(a, [bs[0] + shift(j, g) for g in range(len(bs))], c) for j, (a, bs, c) in enumerate(items)]


def drift_items(rng, n, times, power, nparm=2, spread=(0.2, 0.03)):
    """Items whose thresholds follow b0 + d1 t + ... + dK t^K over the occasions'
    times (K = power; dk drawn within +-spread[k-1])."""
    items = []
    for _ in range(n):
        a, b0 = rng.uniform(0.6, 1.8), rng.uniform(-2.0, 2.0)
        ds = [rng.uniform(-s, s) for s in spread[:power]]
        c = rng.uniform(0.1, 0.25) if nparm == 3 else 0.0
        bs = []
        for t in times:
            b = b0
            for k, d in enumerate(ds, 1):
                b += d * t ** k
            bs.append(b)
        items.append((a, bs, c))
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
    items = with_dif(items_2pl(rng, 15, 2), lambda j, g: 0.5 if g == 1 and j % 5 == 3 else 0.0)
    emit(out, "dif2", job_text("DIF, TWO GROUPS OF 1,000, 2PL", 15, 2,
         "REFerence = 1, CYCles = 100, NEWton = 30, CRIt = 0.001", extra_input=", DIF"),
         right_wrong(rng, groups, items, 1000), gen_lines(groups, items))


def drift_three(out):
    rng = rng_for(6104)
    groups = [(0.0, 1.0), (0.2, 1.0), (0.4, 1.0)]
    items = drift_items(rng, 20, range(3), 1)
    dat, gen = right_wrong(rng, groups, items, 1000), gen_lines(groups, items)
    for name, mid in (("drift3", "1.0, 2.0, 3.0"), ("drift3mid", "0.0, 1.0, 2.0")):
        emit(out, name, job_text("DRIFT OVER THREE OCCASIONS, 2PL, MIDPOINTS (%s)" % mid, 20, 3,
             "CYCles = 100, NEWton = 30, CRIt = 0.001", extra_input=", DRIft",
             more=">DRIFT MAXpower = 1, MIDpoint = (%s);\n" % mid), dat, gen)


def forms_3pl(out):
    rng = rng_for(6105)
    groups = [(0.0, 1.0), (0.4, 1.1)]
    forms = [list(range(0, 25)), list(range(15, 40))]
    items = items_3pl(rng, 40, 2)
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


# The wide family: designs of other sizes, models and latent distributions.

PLAIN = "CYCles = 100, NEWton = 10, CRIt = 0.001"
LONG = "CYCles = 200, NEWton = 30, CRIt = 0.001"


def plain_job(out, name, seed, title, groups, per_group, make_items, calib, nparm=2, draw=None,
              extra_input="", more="", after="", gen_note=""):
    """One job of right/wrong answers (key 1) from make_items(rng)'s items."""
    rng = rng_for(seed)
    items = make_items(rng)
    kvq = job_text(title, len(items), len(groups), calib, nparm=nparm, extra_input=extra_input,
                   more=more) + after
    emit(out, name, kvq, right_wrong(rng, groups, items, per_group, draw=draw),
         gen_note + gen_lines(groups, items))


def mixture(parts):
    """A drawer of abilities from a mixture of normals (share, mean, sd), and
    the mixture's mean and S.D."""
    mean = sum(w * m for w, m, _ in parts)
    var = sum(w * (s * s + (m - mean) ** 2) for w, m, s in parts)

    def draw(rng):
        u = rng.random()
        for w, m, s in parts:
            if u < w:
                break
            u -= w
        return rng.gauss(m, s)
    return draw, (mean, math.sqrt(var))


def extreme_items(rng):
    """20 steep items, thresholds alternating below and above 0, out to +-3."""
    return [(rng.uniform(1.0, 2.5), [(-1) ** j * (3.0 - 2.5 * (j // 2) / 9.0)], 0.0) for j in range(20)]


def wide_family(out):
    one = [(0.0, 1.0)]
    plain_job(out, "one3pl", 6201, "ONE GROUP OF 3,000, 40 3PL ITEMS, DEFAULT PRIORS", one, 3000,
              lambda rng: items_3pl(rng, 40, 1), PLAIN, nparm=3)
    plain_job(out, "long2pl", 6202, "ONE GROUP OF 2,000, 60 2PL ITEMS", one, 2000,
              lambda rng: items_2pl(rng, 60, 1, -2.5, 2.5), PLAIN)
    plain_job(out, "extreme2pl", 6203, "ONE GROUP OF 1,500, 20 STEEP 2PL ITEMS, THRESHOLDS OUT TO +-3",
              one, 1500, extreme_items, "NQPt = 41, NSD = 10, " + PLAIN)
    plain_job(out, "small2pl", 6204, "ONE SMALL GROUP OF 250, 20 2PL ITEMS", one, 250,
              lambda rng: items_2pl(rng, 20, 1), PLAIN)
    draw, skew = mixture([(0.8, -0.3, 0.8), (0.2, 1.5, 0.6)])
    plain_job(out, "skew1", 6205, "ONE SKEWED GROUP OF 2,000 (MIXTURE OF TWO NORMALS), 25 2PL, HISTOGRAM",
              [skew], 2000, lambda rng: items_2pl(rng, 25, 1, -2.0, 2.5),
              "EMPirical, NQPt = 25, " + LONG, draw=draw,
              gen_note="# G1 is the mixture 0.8 N(-0.3, 0.8) + 0.2 N(1.5, 0.6)\n")
    dif = "REFerence = 1, CYCles = 100, NEWton = 30, CRIt = 0.001"
    plain_job(out, "dif1pl", 6206, "DIF, TWO GROUPS OF 1,200, 20 1PL ITEMS", [(0.0, 1.0), (0.3, 1.0)], 1200,
              lambda rng: with_dif(items_2pl(rng, 20, 2, nparm=1),
                                   lambda j, g: (0.4 if j % 2 else -0.4) if g and j % 5 == 2 else 0.0),
              dif, nparm=1, extra_input=", DIF")
    dif3_shift = {(1, 1): 0.5, (6, 2): -0.4, (11, 1): 0.3, (11, 2): 0.6}
    plain_job(out, "dif3", 6207, "DIF, THREE GROUPS OF 800, 15 2PL ITEMS",
              [(0.0, 1.0), (-0.4, 1.0), (0.3, 0.9)], 800,
              lambda rng: with_dif(items_2pl(rng, 15, 3), lambda j, g: dif3_shift.get((j, g), 0.0)),
              dif, extra_input=", DIF")
    times = (0.0, 1.0, 3.0, 4.0)
    plain_job(out, "drift4q", 6208, "DRIFT OVER FOUR UNEVENLY SPACED OCCASIONS, 2PL, QUADRATIC",
              [(0.0, 1.0), (0.15, 1.0), (0.45, 1.0), (0.6, 1.0)], 800,
              lambda rng: drift_items(rng, 20, times, 2), "CYCles = 100, NEWton = 30, CRIt = 0.001",
              extra_input=", DRIft", more=">DRIFT MAXpower = 2, MIDpoint = (0.0, 1.0, 3.0, 4.0);\n")
    plain_job(out, "drift5p3", 6209, "DRIFT OVER FIVE OCCASIONS OF 600, 3PL, LINEAR",
              [(0.1 * g, 1.0) for g in range(5)], 600,
              lambda rng: drift_items(rng, 20, range(5), 1, nparm=3), "CYCles = 100, NEWton = 30, CRIt = 0.001",
              nparm=3, extra_input=", DRIft", more=">DRIFT MAXpower = 1;\n")
    plain_job(out, "sixgroups", 6210, "SIX GROUPS OF 500, 2PL, NORMAL, MEANS FROM -1 TO 1.5",
              [(0.0, 1.0), (-1.0, 0.9), (-0.5, 1.1), (0.5, 0.8), (1.0, 1.0), (1.5, 1.2)], 500,
              lambda rng: items_2pl(rng, 20, 6, -2.0, 2.5),
              "NORmal, REFerence = 1, NQPt = 49, NSD = 12,\n       " + PLAIN)
    plain_job(out, "twogroups3pl", 6211, "TWO GROUPS OF 1,500, 30 3PL ITEMS, ESTIMATED HISTOGRAMS",
              [(0.0, 1.0), (-0.3, 0.9)], 1500, lambda rng: items_3pl(rng, 30, 2), LONG, nparm=3)
    plain_job(out, "groups1pl", 6212, "THREE GROUPS OF 1,000, 18 1PL ITEMS, NORMAL",
              [(0.0, 1.0), (0.4, 0.9), (-0.6, 1.2)], 1000,
              lambda rng: items_2pl(rng, 18, 3, -2.5, 2.0, nparm=1), "NORmal, REFerence = 1, " + PLAIN, nparm=1)
    plain_job(out, "unequal", 6213, "TWO GROUPS OF 3,000 AND 300, 20 2PL ITEMS, ESTIMATED HISTOGRAMS",
              [(0.0, 1.0), (0.8, 0.8)], [3000, 300], lambda rng: items_2pl(rng, 20, 2), LONG)
    plain_job(out, "priors3pl", 6214, "ONE GROUP OF 2,000, 25 FOUR-CHOICE 3PL ITEMS, PRIORS READ",
              one, 2000, lambda rng: items_3pl(rng, 25, 1, guess=(0.18, 0.32)),
              "READpri, TPRior, " + PLAIN, nparm=3, extra_input=", NALt = 4",
              after=">PRIORS1 SMU = (1.2(0)25), ALPha = (6.0(0)25), BETa = (16.0(0)25),\n"
                    "         TMU = (0.25(0)25), TSIgma = (1.5(0)25);\n")
    plain_job(out, "zero3pl", 6215, "ONE GROUP OF 3,000, 30 3PL ITEMS, SEVEN ASYMPTOTES 0, NO ASYMPTOTE PRIOR",
              one, 3000, items_zero_guess, "NOGprior, " + PLAIN, nparm=3)


def items_zero_guess(rng):
    """30 3PL items, every fourth of the first 28 (seven) with no guessing."""
    items = items_3pl(rng, 30, 1)
    return [(a, bs, 0.0) if j % 4 == 1 else (a, bs, c) for j, (a, bs, c) in enumerate(items)]


def main():
    global SEED_SHIFT
    args = sys.argv[1:]
    family = args.pop() if len(args) in (2, 3) and args[-1] == "wide" else None
    if len(args) not in (1, 2):
        print(__doc__)
        sys.exit(2)
    out = args[0]
    SEED_SHIFT = 1000 * int(args[1]) if len(args) == 2 else 0
    if family == "wide":
        wide_family(out)
        return
    for make in (two_groups, four_groups, dif_two, drift_three, forms_3pl, one_pl):
        make(out)


if __name__ == "__main__":
    main()
