#!/usr/bin/env python3
"""Writes the data of the two-forms example: 30 four-choice items, form 1
carrying items 1-20 and form 2 items 11-30; grade 8 (ability N(0,1)) takes
form 1 and grade 9 (ability N(0.5,1)) form 2, 600 examinees each.  Items
follow a two-parameter logistic model with a guessing floor of 0.2; about
2% of the responses are omitted (coded 9).  A fixed seed makes the files
the same on every run:  python3 make_data.py  (in this folder)."""
import math
import random

rng = random.Random(20261214)
ITEMS = 30
FORMS = {1: list(range(1, 21)), 2: list(range(11, 31))}
slope = [rng.uniform(0.7, 1.8) for _ in range(ITEMS)]
thresh = [rng.uniform(-1.8, 1.8) for _ in range(ITEMS)]
key = ["ABCD"[rng.randrange(4)] for _ in range(ITEMS)]

with open("twoforms.dat", "w", newline="\n") as out:
    n = 0
    for group, mean in ((1, 0.0), (2, 0.5)):
        form = group
        for _ in range(600):
            n += 1
            theta = rng.gauss(mean, 1.0)
            resp = []
            for i in FORMS[form]:
                j = i - 1
                if rng.random() < 0.02:
                    resp.append("9")
                    continue
                p = 0.2 + 0.8 / (1.0 + math.exp(-1.7 * slope[j] * (theta - thresh[j])))
                if rng.random() < p:
                    resp.append(key[j])
                else:
                    resp.append(rng.choice([c for c in "ABCD" if c != key[j]]))
            out.write("%05d %d %d %s\n" % (n, form, group, "".join(resp)))

with open("twoforms.key", "w", newline="\n") as out:
    for form in (1, 2):
        out.write("KEY%02d %d %d %s\n" % (form, form, form, "".join(key[i - 1] for i in FORMS[form])))
with open("twoforms.omt", "w", newline="\n") as out:
    for form in (1, 2):
        out.write("OMT%02d %d %d %s\n" % (form, form, form, "9" * len(FORMS[form])))
