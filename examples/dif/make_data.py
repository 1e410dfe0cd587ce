#!/usr/bin/env python3
"""Writes the data of the DIF example: a 12-item right/wrong test taken by
two groups of 500 examinees each, the reference group (ability N(0,1)) and
the focal group (ability N(-0.3,1)).  Items follow the two-parameter
logistic model (normal metric, D = 1.7); items 4 and 9 are 0.6 harder for
the focal group, every other item is the same in both groups.  Records hold
the examinee's number, the group (1 or 2) and the 12 responses (1 right,
0 wrong).  A fixed seed makes the file the same on every run:
python3 make_data.py  (in this folder)."""
import math
import random

rng = random.Random(20261214)
ITEMS = 12
slope = [rng.uniform(0.7, 1.5) for _ in range(ITEMS)]
thresh = [-1.5 + 3.0 * j / (ITEMS - 1) for j in range(ITEMS)]
SHIFT = {3: 0.6, 8: 0.6}  # items 4 and 9, for the focal group

with open("dif.dat", "w", newline="\n") as out:
    n = 0
    for group, mean in ((1, 0.0), (2, -0.3)):
        for _ in range(500):
            n += 1
            theta = rng.gauss(mean, 1.0)
            resp = []
            for j in range(ITEMS):
                b = thresh[j] + (SHIFT.get(j, 0.0) if group == 2 else 0.0)
                p = 1.0 / (1.0 + math.exp(-1.7 * slope[j] * (theta - b)))
                resp.append("1" if rng.random() < p else "0")
            out.write("%04d %d %s\n" % (n, group, "".join(resp)))
