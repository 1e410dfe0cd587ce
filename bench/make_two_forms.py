#!/usr/bin/env python3
"""The two-forms job of the several-groups standard errors
(bench/run_two_forms_se.sh): 30 items of the logistic 2PL,
P = 1 / (1 + exp(-a (theta - b))), slopes a uniform on 0.7..2.0 and
thresholds b on -2..2; form 1 carries items 1-20, form 2 items 11-30.
Group 1 (ability N(0, 1)) takes form 1, group 2 (N(0.3, 1.1)) form 2,
PER_GROUP examinees each (2,000).  A fixed seed makes the files the same on
every run.  Writes STEM.dat (identification, form, group, 20 responses 0/1),
STEM.key (all right answers 1), STEM.gen (item, a, b) and STEM.KVQ (NORmal
distributions with group 1 the reference, no priors, 41 points).
Usage: make_two_forms.py STEM [PER_GROUP [SEED]]"""
import math
import random
import sys

stem = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 5301)
ITEMS = 30
FORMS = {1: list(range(1, 21)), 2: list(range(11, 31))}
slope = [rng.uniform(0.7, 2.0) for _ in range(ITEMS)]
thresh = [rng.uniform(-2.0, 2.0) for _ in range(ITEMS)]
with open(stem + ".gen", "w", newline="\n") as out:
    for j in range(ITEMS):
        out.write("%3d %8.4f %8.4f\n" % (j + 1, slope[j], thresh[j]))
with open(stem + ".dat", "w", newline="\n") as out:
    e = 0
    for group, mean, sd in ((1, 0.0, 1.0), (2, 0.3, 1.1)):
        for _ in range(n):
            e += 1
            theta = rng.gauss(mean, sd)
            resp = "".join("1" if rng.random() < 1.0 / (1.0 + math.exp(-slope[i - 1] * (theta - thresh[i - 1])))
                           else "0" for i in FORMS[group])
            out.write("%05d %d %d %s\n" % (e, group, group, resp))
with open(stem + ".key", "w", newline="\n") as out:
    for form in (1, 2):
        out.write("KEY%02d %d %d %s\n" % (form, form, form, "1" * 20))
with open(stem + ".KVQ", "w", newline="\n") as out:
    out.write(f"""TWO FORMS CALIBRATED TOGETHER, ONE GROUP PER FORM (GENERATED DATA)
30 2PL ITEMS; FORMS OF 20 WITH 10 IN COMMON; GROUPS N(0,1) AND N(0.3,1.1)
>GLOBAL DFName = '{stem}.dat', NPArm = 2, LOGistic, SAVe;
>SAVE PARm = '{stem}.PAR';
>LENGTH NITems = (30);
>INPUT NTOtal = 30, NIDchar = 5, NGRoup = 2, NFOrm = 2, KFName = '{stem}.key';
>ITEMS INAmes = (IT01(1)IT30);
>TEST1 TNAme = 'TWOFORMS', INUmber = (1(1)30);
>FORM1 LENgth = 20, INUmbers = (1(1)20);
>FORM2 LENgth = 20, INUmbers = (11(1)30);
>GROUP1 GNAme = 'FORMA', LENgth = 20, INUmbers = (1(1)20);
>GROUP2 GNAme = 'FORMB', LENgth = 20, INUmbers = (11(1)30);
(5A1,1X,I1,1X,I1,1X,20A1)
>CALIB NQPt = 41, CYCles = 500, NEWton = 10, CRIt = 0.0001,
       REFerence = 1, NORmal, NOSprior;
>SCORE METhod = 2;
""")
