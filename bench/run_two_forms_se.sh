#!/bin/sh
# The standard errors of two groups calibrated together on two forms
# (bench/make_two_forms.py: forms of 20 logistic 2PL items with 10 in
# common, 2,000 examinees per group from N(0, 1) and N(0.3, 1.1), NORmal
# distributions with group 1 the reference, no priors, 41 points), checked
# by bench/two_forms_se.cc: per item the ratio of the S.E. that phase 2
# writes to that of the observed information of the marginal likelihood
# (a finite-difference Hessian at its maximum) and to that of the cross
# products of the examinees' gradients, and the same for group 2's mean and
# S.D.; the estimates beside the maximum.  Once on whole normal curves, once
# on the run's own points (curves cut at -4 and 4).  KVQ1 and KVQ2 come from
# the build or from another folder (binaries of an earlier commit, for a
# before and after).
#   bench/run_two_forms_se.sh [build folder] [work folder] [folder of KVQ1 and KVQ2]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
WORK="${2:-$BUILD/bench-two-forms-se}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
if [ -n "$3" ]; then
  cmake --build "$BUILD" --target two_forms_se > /dev/null
  BIN="$(cd "$3" && pwd)"
else
  cmake --build "$BUILD" --target KVQ1 KVQ2 two_forms_se > /dev/null
  BIN="$(cd "$BUILD" && pwd)/bin"
fi
BUILD="$(cd "$BUILD" && pwd)"
mkdir -p "$WORK"
cd "$WORK"
python3 "$ROOT/bench/make_two_forms.py" twoforms
rm -f mf.dat cf.dat IF.DAT twoforms.T* twoforms.PH* twoforms.PAR
"$BIN/KVQ1" twoforms > twoforms.KVQ1.out
"$BIN/KVQ2" twoforms > twoforms.KVQ2.out
tail -1 twoforms.KVQ2.out
echo "== whole normal curves"
"$BUILD/bin/two_forms_se" twoforms.dat twoforms.PAR twoforms.PH2
echo "== the run's points (41 from -4 to 4)"
"$BUILD/bin/two_forms_se" -p 41 4 twoforms.dat twoforms.PAR twoforms.PH2 | sed -n '/^slopes/,$p'
