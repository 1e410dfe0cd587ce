#!/usr/bin/env python3
"""newton_rate.py: do the Newton cycles of phase 2 fall at Newton's rate?

Near the maximum a Newton cycle should cut the largest change at least
threefold (the rate is quadratic); a cycle that does not, or a change that
grows from one Newton cycle to the next, points at a step, a gradient or an
information that is not the likelihood's.

  newton_rate.py report DIR...
      reads every phase-2 listing (*.PH2) under the folders, one run each
  newton_rate.py run BIN_DIR JOBS_DIR OUT_DIR [-j N] [--variants A,B,..]
                 [--jobs X,Y,..] [--tight]
      runs the calibration matrix's variants over the jobs (KVQ1, KVQ2 from
      BIN_DIR), keeps each run in OUT_DIR/JOB/VARIANT/ and reports on them;
      --tight adds each Newton variant again with CRIt = 0.00001 (VARIANT-crit5)
  newton_rate.py flagged DIR...
      every run that ends not converged or with a guard note, with its cycles

Per run the report prints the Newton cycles' largest changes in turn, the
worst ratio (this change / the one before) among the cycles whose previous
change is at most NEAR (0.1), and the marks: "slow" where such a cycle does
not cut the change by RATE (3) or more, "grows" where a Newton cycle's change
exceeds the one before.  A listing with several subtests (or a variant-item
pass) has one sequence of cycles each; a run is marked when any is.
Runs with fewer than two Newton cycles are not weighed.

The variants, the job copying and the keyword editing come from the
calibration matrix tool (MATRIX, default /work/shared/tools/calib-matrix).
"""
import argparse
import concurrent.futures
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys

NEAR = 0.1
RATE = 3.0
MATRIX = os.environ.get('MATRIX', '/work/shared/tools/calib-matrix')

CYCLE = re.compile(r'CYCLE\s+(\d+);\s+LARGEST CHANGE=\s*([0-9.]+)')
HEAD = re.compile(r'\[(E-M CYCLES|NEWTON CYCLES|FULL NEWTON CYCLES)\]')
NOTES = (('NOT BEEN REACHED', 'not-converged'), ('NO EM STEP', 'em-guard'),
         ('NO NEWTON STEP', 'newton-guard'), ('HISTOGRAMS HAVE NOT SETTLED', 'histograms'))


def sequences(text):
    """The listing's cycle sequences: per [E-M CYCLES] heading, the EM and
    the Newton cycles' (cycle, largest change) pairs that follow it."""
    out = []
    heads = [(m.start(), m.group(1)) for m in HEAD.finditer(text)] + [(len(text), None)]
    seq = -1
    for (at, kind), (nxt, _) in zip(heads, heads[1:]):
        if kind == 'E-M CYCLES' or seq < 0:
            seq += 1
            out.append({'em': [], 'newton': [], 'em_notes': [], 'newton_notes': []})
        part = 'em' if kind == 'E-M CYCLES' else 'newton'
        for c in CYCLE.finditer(text, at, nxt):
            out[seq][part].append((int(c.group(1)), float(c.group(2))))
        chunk = text[at:nxt].upper()
        out[seq][part + '_notes'] += [w for key, w in NOTES if key in chunk]
    return out


def final_notes(seq):
    """The notes of a sequence's last stage: the Newton cycles' where they ran
    (an EM stage that used up its cycles before them is not the verdict)."""
    return seq['newton_notes'] if seq['newton'] else seq['em_notes']


def weigh(changes, near=NEAR, rate=RATE):
    """(worst ratio near the answer, slow, grows) of one Newton sequence."""
    worst, slow, grows = None, False, False
    for prev, cur in zip(changes, changes[1:]):
        if cur > prev:
            grows = True
        if prev <= near:
            ratio = cur / prev if prev > 0 else (0.0 if cur == 0 else float('inf'))
            worst = ratio if worst is None else max(worst, ratio)
            if ratio > 1.0 / rate:
                slow = True
    return worst, slow, grows


def read_run(path):
    text = open(path, encoding='latin-1').read()
    up = text.upper()
    notes = [word for key, word in NOTES if key in up]
    seqs = sequences(text)
    verdict = sorted({w for q in seqs for w in final_notes(q)})
    return {'path': path, 'seqs': seqs, 'notes': notes, 'verdict': verdict}


def run_name(path, roots):
    for root in roots:
        rel = os.path.relpath(path, root)
        if not rel.startswith('..'):
            return os.path.dirname(rel) or os.path.basename(path)
    return path


def listings(dirs):
    for d in dirs:
        for here, _, files in sorted(os.walk(d)):
            for f in sorted(files):
                if f.upper().endswith('.PH2'):
                    yield os.path.join(here, f)


def fmt_changes(changes):
    return ' '.join('%.5f' % c for c in changes)


def report(dirs, near=NEAR, rate=RATE, out=sys.stdout):
    weighed = slow_runs = grow_runs = 0
    rows = []
    for path in listings(dirs):
        r = read_run(path)
        marks, worst, seqs = set(), None, []
        for s in r['seqs']:
            ch = [c for _, c in s['newton']]
            if len(ch) < 2:
                continue
            w, slow, grows = weigh(ch, near, rate)
            if w is not None:
                worst = w if worst is None else max(worst, w)
            marks |= {'slow'} if slow else set()
            marks |= {'grows'} if grows else set()
            seqs.append(ch)
        if not seqs:
            continue
        weighed += 1
        slow_runs += 'slow' in marks
        grow_runs += 'grows' in marks
        rows.append((run_name(path, dirs), seqs, worst, marks, r['notes']))
    print('run\tnewton\tworst_ratio\tmarks\tnotes\tchanges', file=out)
    for name, seqs, worst, marks, notes in rows:
        print('%s\t%s\t%s\t%s\t%s\t%s' % (
            name, '+'.join(str(len(s)) for s in seqs),
            '-' if worst is None else '%.3f' % worst, ','.join(sorted(marks)) or '-',
            '+'.join(notes) or '-', ' | '.join(fmt_changes(s) for s in seqs)), file=out)
    print('%d of %d runs not at Newton\'s rate; %d with a growing change'
          % (slow_runs, weighed, grow_runs), file=out)
    return slow_runs, weighed, grow_runs


def flagged(dirs, out=sys.stdout):
    """Runs that end not converged or with a guard note, with their cycles."""
    n = total = 0
    for path in listings(dirs):
        total += 1
        r = read_run(path)
        bad = [x for x in r['verdict'] if x in ('not-converged', 'newton-guard', 'em-guard')]
        if not bad:
            continue
        n += 1
        print('%s: %s (notes of the listing: %s)' % (run_name(path, dirs), '+'.join(r['verdict']),
                                                     '+'.join(r['notes'])), file=out)
        for i, s in enumerate(r['seqs']):
            em = s['em'][-3:]
            print('   sequence %d: EM %d cycles, last %s; Newton %s' % (
                i + 1, len(s['em']), fmt_changes([c for _, c in em]),
                fmt_changes([c for _, c in s['newton']]) or '-'), file=out)
    print('%d of %d runs end not converged or with a guard note (the last stage\'s notes)'
          % (n, total), file=out)


def load_matrix(path):
    loader = importlib.machinery.SourceFileLoader('calib_matrix', path)
    spec = importlib.util.spec_from_loader('calib_matrix', loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


def variants(matrix, tight):
    out = dict(matrix.VARIANTS)
    if tight:
        for name, extra in matrix.VARIANTS.items():
            if 'NEWton = 0' in extra:
                continue
            kept = [k.strip() for k in extra.split(',') if k.strip() and not k.strip().upper().startswith('CRI')]
            out[name + '-crit5'] = ', '.join(kept + ['CRIt = 0.00001'])
    return out


def one_run(matrix, bindir, src, job, folder, extra):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in os.listdir(src):
        if os.path.isfile(os.path.join(src, f)):
            shutil.copy(os.path.join(src, f), folder)
    cmd = os.path.join(folder, job + '.KVQ')
    text = open(cmd, encoding='latin-1').read()
    open(cmd, 'w', encoding='latin-1').write(matrix.with_keywords(text, extra))
    for p in (1, 2):
        try:
            r = subprocess.run([os.path.join(bindir, 'KVQ%d' % p), job], cwd=folder,
                               capture_output=True, text=True, errors='replace', timeout=900)
            good = r.returncode == 0 and ('NORMAL TERMINATION OF PHASE %d' % p) in r.stdout
        except subprocess.TimeoutExpired:
            good = False
        if not good:
            return 'phase%d-failed' % p
    return 'ok'


def run(args):
    matrix = load_matrix(args.matrix)
    vs = variants(matrix, args.tight)
    if args.variants:
        vs = {k: v for k, v in vs.items() if k in args.variants.split(',')}
    jobs = [j for j in sorted(os.listdir(args.jobs_dir))
            if os.path.isfile(os.path.join(args.jobs_dir, j, j + '.KVQ'))]
    if args.only:
        jobs = [j for j in jobs if j in args.only.split(',')]
    bindir = os.path.abspath(args.bin_dir)
    work = []
    for job in jobs:
        for name, extra in vs.items():
            work.append((job, name, extra))
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        futs = {pool.submit(one_run, matrix, bindir, os.path.join(args.jobs_dir, job), job,
                            os.path.join(args.out_dir, job, name), extra): (job, name)
                for job, name, extra in work}
        for f in concurrent.futures.as_completed(futs):
            if f.result() != 'ok':
                print('%s %s: %s' % (*futs[f], f.result()), file=sys.stderr)
    report([args.out_dir])


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest='what', required=True)
    rp = sub.add_parser('report')
    rp.add_argument('dirs', nargs='+')
    rp.add_argument('--near', type=float, default=NEAR)
    rp.add_argument('--rate', type=float, default=RATE)
    fp = sub.add_parser('flagged')
    fp.add_argument('dirs', nargs='+')
    rn = sub.add_parser('run')
    rn.add_argument('bin_dir')
    rn.add_argument('jobs_dir')
    rn.add_argument('out_dir')
    rn.add_argument('-j', type=int, default=3)
    rn.add_argument('--variants')
    rn.add_argument('--jobs', dest='only')
    rn.add_argument('--tight', action='store_true')
    rn.add_argument('--matrix', default=MATRIX)
    a = ap.parse_args()
    if a.what == 'report':
        report(a.dirs, a.near, a.rate)
    elif a.what == 'flagged':
        flagged(a.dirs)
    else:
        run(a)


if __name__ == '__main__':
    main()
