#!/usr/bin/env python3
"""Stops the phases at random moments and checks every file after each stop.

    bench/random_kills.py BIN [--kills N] [--seed S] [--keep]

BIN is the folder of KVQ1, KVQ2 and KVQ3 (build/bin).  Two jobs share one
folder: "big" (the example sat12, 32 items, its >SAVE names big.PAR and
big.SCO) and "mid" (the example lsat7, 5 items), whose item parameter and
score files are symbolic links into another folder, made again before each of
its runs.  A clean run of each job first gives the bytes every result file
holds after each phase.  Then, N times, a job and a phase are picked, the
phases before it run to their end, and the phase is sent SIGTERM or SIGKILL
after a random part of the time it takes (or ends by itself).  After each
stop the script checks that
- every result file of the folder (all but the listings, the inputs, the
  scratch files and the locks) holds either what it held before the phase or
  what the phase writes when it ends normally: whole, and of one run;
- the plot files (kqx..._file) that are not empty hold one job's curves;
- after a SIGTERM no new file (NAME.kvq-part-...) is left, and each line
  "NOT COMPLETED, LEFT AS IT WAS: NAME" is true: NAME holds what it held
  before the phase; a line "... LAST PUT IT IN PLACE: NAME" names a file that
  the phase changed;
- a phase that ended by itself ended normally and left what the clean run
  left;
- mid's links stay links (the phases write a result file through a symbolic
  link, see docs/commands.md "How the results are written"), their targets
  are checked as the result files are (read through the links), and after a
  SIGTERM no new file is left beside the targets either.
It prints the counts and every breach, and exits with 1 when there was one.
Not run by CI (minutes).
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLOTS = ["kqxicc_file", "kqxinfo_file", "kqxtotinfo_file", "kqxscore_file", "kqxtmp_file"]
UNFINISHED = " NOT COMPLETED, LEFT AS IT WAS: "
PUT_LAST = " NOT COMPLETED, LEFT AS THIS PHASE LAST PUT IT IN PLACE: "


def make_jobs(folder, elsewhere):
    ex = os.path.join(ROOT, "examples")
    for ext in (".dat", ".key"):
        shutil.copy(os.path.join(ex, "sat12", "sat12" + ext), os.path.join(folder, "big" + ext))
    text = open(os.path.join(ex, "sat12", "sat12.KVQ"), encoding="latin-1").read()
    open(os.path.join(folder, "big.KVQ"), "w", encoding="latin-1").write(
        text.replace("sat12.", "big."))
    for ext in (".dat", ".key"):
        shutil.copy(os.path.join(ex, "lsat7", "lsat7" + ext), os.path.join(folder, "mid" + ext))
    text = open(os.path.join(ex, "lsat7", "lsat7.KVQ"), encoding="latin-1").read()
    text = text.replace("lsat7.", "mid.")
    if ">SAVE" not in text:
        raise SystemExit("lsat7.KVQ has no >SAVE command")
    open(os.path.join(folder, "mid.KVQ"), "w", encoding="latin-1").write(text)
    os.makedirs(elsewhere, exist_ok=True)
    # The links' targets are there before the first run: a link that reaches
    # no file is not written through (docs/commands.md).
    for name in ("mid.PAR", "mid.SCO"):
        with open(os.path.join(elsewhere, name), "wb") as f:
            f.write(b"AN EARLIER FILE\n")


INPUTS = {"big.KVQ", "big.dat", "big.key", "mid.KVQ", "mid.dat", "mid.key"}


def is_new_file(name):
    """A file a phase writes before it takes a name: NAME.kvq-part-PID-N or NAME.kvq-PID."""
    return re.search(r"\.kvq-(part-\d+-\d+|\d+)$", name) is not None


def is_result(name):
    if name in INPUTS or name.startswith("console") or is_new_file(name) or name.endswith(".kvq-keep"):
        return False
    base, ext = os.path.splitext(name)
    if ext in (".PH1", ".PH2", ".PH3", ".LCK", ".lock") or (len(ext) == 4 and ext[1] == "T"):
        return False
    return True


def results(folder):
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if is_result(name) and os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def parts(folder):
    return [n for n in os.listdir(folder) if is_new_file(n)]


LINKED = ("mid.PAR", "mid.SCO")


def link_results(folder, elsewhere):
    """mid's saved files as links into `elsewhere`; False when a link was
    found replaced by a file (the phases write through such links)."""
    kept = True
    for name in LINKED:
        link = os.path.join(folder, name)
        target = os.path.join(elsewhere, name)
        if os.path.lexists(link) and not os.path.islink(link):
            kept = False
            shutil.copy(link, target)
            os.remove(link)
        if not os.path.lexists(link):
            os.symlink(target, link)
    return kept


def start(bin_dir, folder, job, phase):
    console = open(os.path.join(folder, "console%d" % phase), "wb")
    p = subprocess.Popen([os.path.join(bin_dir, "KVQ%d" % phase), job, "CHAR=500", "NUM=2000"],
                         cwd=folder, stdout=console, stderr=subprocess.STDOUT)
    console.close()
    return p


def run(bin_dir, folder, job, phase):
    p = start(bin_dir, folder, job, phase)
    t = time.monotonic()
    status = p.wait()
    return status, time.monotonic() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--kills", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    rng = random.Random(a.seed)
    base = tempfile.mkdtemp(prefix="kvq-kills-")
    folder = os.path.join(base, "two jobs")
    elsewhere = os.path.join(base, "linked")
    os.makedirs(folder)
    make_jobs(folder, elsewhere)

    # What each phase of each job leaves, run clean: ref[job][phase] maps a
    # result file to its bytes (None: removed).
    ref, took = {}, {}
    for job in ("big", "mid"):
        ref[job], took[job] = {}, {}
        for phase in (1, 2, 3):
            if not link_results(folder, elsewhere):
                raise SystemExit("the clean run of %s replaced a link by a file" % job)
            before = results(folder)
            status, secs = run(a.bin, folder, job, phase)
            if status != 0:
                raise SystemExit("the clean run of %s stopped in phase %d" % (job, phase))
            after = results(folder)
            ref[job][phase] = {n: after.get(n) for n in set(before) | set(after)
                               if before.get(n) != after.get(n)}
            took[job][phase] = secs
    plot_job = {}  # bytes of a plot file -> the job whose curves they are
    for job in ref:
        for phase in ref[job]:
            for n, b in ref[job][phase].items():
                if n in PLOTS and b is not None and b.count(b"\n") > 1:
                    plot_job[b] = job

    counts = {"stops": 0, "SIGTERM": 0, "SIGKILL": 0, "ended by itself": 0,
              "files checked": 0, "linked files checked": 0, "files left as they were": 0, "files complete": 0,
              "lines LEFT AS IT WAS": 0, "lines LAST PUT IT IN PLACE": 0}
    breaches = []

    def breach(text):
        breaches.append(text)
        print("BREACH:", text, flush=True)

    def links_kept(where):
        if not link_results(folder, elsewhere):
            breach("%s: a link at a result name of mid was replaced by a file" % where)

    for k in range(a.kills):
        job = rng.choice(["big", "mid"])
        stop_in = rng.choice([1, 2, 3])
        for phase in range(1, stop_in):
            status, _ = run(a.bin, folder, job, phase)
            if status != 0:
                breach("%d: %s phase %d stopped in a normal run" % (k, job, phase))
            links_kept("%d: %s phase %d" % (k, job, phase))
        before = results(folder)
        sig = rng.choice([signal.SIGTERM, signal.SIGKILL])
        delay = rng.uniform(0, took[job][stop_in] * 1.1)
        p = start(a.bin, folder, job, stop_in)
        time.sleep(delay)
        ended = p.poll() is not None
        if not ended:
            p.send_signal(sig)
        status = p.wait()
        counts["stops"] += 1
        console = open(os.path.join(folder, "console%d" % stop_in), "rb").read().decode("latin-1")
        where = "%d: %s phase %d, %s after %.3f s" % (
            k, job, stop_in, "ended" if ended or status >= 0 else sig.name, delay)
        killed_by = -status if status < 0 else 0
        if killed_by == 0:
            counts["ended by itself"] += 1
            if status != 0:
                breach(where + ": ended with status %d" % status)
        else:
            counts[signal.Signals(killed_by).name] += 1
        after = results(folder)
        final = ref[job][stop_in]
        named_as_was = set()
        named_put = set()
        for line in console.splitlines():
            if line.startswith(UNFINISHED):
                named_as_was.add(line[len(UNFINISHED):].strip())
            elif line.startswith(PUT_LAST):
                named_put.add(line[len(PUT_LAST):].strip())
        for n in sorted(set(before) | set(after)):
            counts["files checked"] += 1
            if n in LINKED:
                counts["linked files checked"] += 1
            now, was = after.get(n), before.get(n)
            done = final[n] if n in final else was
            if now == was:
                counts["files left as they were"] += 1
            elif n in ("mf.dat", "cf.dat") and now is None and stop_in == 1:
                # Phase 1 removes the data files of the folder's default names
                # that its job does not make (another job's, left by a stop).
                counts["files complete"] += 1
            elif now == done:
                counts["files complete"] += 1
            else:
                breach("%s: %s is neither what it held before (%s bytes) nor what the phase "
                       "leaves (%s bytes): %s bytes" % (
                           where, n, len(was) if was is not None else "no file",
                           len(done) if done is not None else "no file",
                           len(now) if now is not None else "no file"))
            if n in named_as_was:
                counts["lines LEFT AS IT WAS"] += 1
                if now != was:
                    breach("%s: says %s was left as it was, but it changed" % (where, n))
            if n in named_put:
                counts["lines LAST PUT IT IN PLACE"] += 1
                if now == was:
                    breach("%s: says the phase put %s in place, but it holds what it held" % (where, n))
        for n in named_as_was | named_put:
            if n not in before and n not in after and os.path.exists(os.path.join(folder, n)):
                breach("%s: names %s, which is no result file" % (where, n))
        jobs = {plot_job.get(after[n]) for n in PLOTS if n in after and after[n].count(b"\n") > 1}
        if len(jobs) > 1:
            breach("%s: the plot files mix the jobs %s" % (where, sorted(jobs, key=str)))
        # The new files of this phase (those of another run killed outright
        # earlier stay until a run writes their file).
        left = [n for n in parts(folder) + parts(elsewhere)
                if ".kvq-part-%d-" % p.pid in n or n.endswith(".kvq-%d" % p.pid)]
        if killed_by == signal.SIGTERM and left:
            breach("%s: left new files %s" % (where, left))
        for n in left:
            path = os.path.join(folder if os.path.exists(os.path.join(folder, n)) else elsewhere, n)
            if os.path.getsize(path) == 0 and killed_by != signal.SIGKILL:
                breach("%s: left an empty new file %s" % (where, n))
        links_kept(where)
    print("random stops over the three phases of two jobs in one folder (seed %d):" % a.seed)
    for key, value in counts.items():
        print("  %-28s %d" % (key, value))
    print("  %-28s %d" % ("breaches", len(breaches)))
    if a.keep:
        print("folder kept:", folder)
    else:
        shutil.rmtree(base)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
