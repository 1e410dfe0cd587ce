#!/usr/bin/env python3
"""Writes the data of the variant-items example: a 28-item four-choice
test whose items 1-24 make the main test and items 25-28 are variant
(tryout) items, answered by all 1500 examinees (ability N(0,1)) but left
out of the main test's calibration and scores.  Items follow the
three-parameter logistic model (normal metric, D = 1.7) with lower
asymptotes near 1/4.  A fixed seed makes the files the same on every run:
python3 make_data.py  (in this folder)."""
import math
import random

rng = random.Random(20261215)
ITEMS = 28
slope = [rng.uniform(0.6, 1.4) for _ in range(ITEMS)]
thresh = [rng.uniform(-1.8, 1.8) for _ in range(ITEMS)]
floor = [rng.uniform(0.15, 0.3) for _ in range(ITEMS)]
key = ["ABCD"[rng.randrange(4)] for _ in range(ITEMS)]

with open("variant.dat", "w", newline="\n") as out:
    for n in range(1, 1501):
        theta = rng.gauss(0.0, 1.0)
        resp = []
        for j in range(ITEMS):
            p = floor[j] + (1.0 - floor[j]) / (1.0 + math.exp(-1.7 * slope[j] * (theta - thresh[j])))
            if rng.random() < p:
                resp.append(key[j])
            else:
                resp.append(rng.choice([c for c in "ABCD" if c != key[j]]))
        out.write("%05d %s\n" % (n, "".join(resp)))

with open("variant.key", "w", newline="\n") as out:
    out.write("KEY01 %s\n" % "".join(key))
