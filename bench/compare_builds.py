#!/usr/bin/env python3
"""Compares two or more builds of KOBRI round by round.

A whole benchmark run takes minutes, and the wall figures of this kind of
machine move with what the disk and the other cpus are doing, so two runs a
quarter of an hour apart do not compare two builds well. This script runs the
timed part of the benchmark only (the same harness and the same checks as
run_bench.py) for KOBRI with Enter and for the cycle, taking the builds in
turn within every round and /bin/true beside each, and prints the medians and
the ratios to /bin/true of each build.

    python3 bench/compare_builds.py --rounds 40 build-old build
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+", help="build directories holding kobri and kobri-shell")
    ap.add_argument("--rounds", "-n", type=int, default=40, help="rounds (default 40)")
    ap.add_argument("--only", default="kobri-enter,cycle",
                    help="programs to compare (default: kobri-enter,cycle)")
    args = ap.parse_args()

    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) >= 2:
        run_bench.CPUS = (allowed[-1], set(allowed) - {allowed[-1]})
        os.sched_setaffinity(0, {allowed[-1]})

    programs = {p.name: p for p in run_bench.make_programs()}
    names = args.only.split(",")
    unknown = set(names) - set(programs)
    if unknown:
        ap.error("unknown program(s): %s" % ", ".join(sorted(unknown)))
    floor = programs["true"]
    ctxs = []
    for build in args.builds:
        ctx = run_bench.Context()
        ctx.kobri = os.path.abspath(os.path.join(build, "kobri"))
        ctx.shell = os.path.abspath(os.path.join(build, "kobri-shell"))
        ctx.keep = None
        ctx.titles = run_bench.menu_titles()
        for f in (ctx.kobri, ctx.shell):
            if not os.access(f, os.X_OK):
                sys.exit("compare_builds: %s is missing" % f)
        ctx.floor = os.path.abspath(os.path.join(build, "bench", "kobri-floor"))
        ctx.screen = b"-"
        run_bench.prepare_dirs(ctx, [floor] + [programs[n] for n in names])
        ctxs.append(ctx)

    fields = run_bench.FIELDS + ["errors"]
    records = [{n: {k: [] for k in fields} for n in names + ["true"]} for _ in ctxs]
    try:
        for ctx in ctxs:            # warm-up, not counted
            for n in names:
                run_bench.run_mode(ctx, programs[n], "time", {k: [] for k in fields})
        for rnd in range(args.rounds):
            for n in names:
                for ctx, rec in zip(ctxs, records):
                    run_bench.run_mode(ctx, floor, "time", rec["true"])
                    run_bench.run_mode(ctx, programs[n], "time", rec[n])
            print("round %d/%d done" % (rnd + 1, args.rounds), file=sys.stderr, flush=True)
    finally:
        for ctx in ctxs:
            shutil.rmtree(ctx.tmp, ignore_errors=True)

    print("%d rounds, builds taken in turn; medians (min-max), ratios to /bin/true "
          "of the same build's rounds" % args.rounds)
    head = ["build", "program", "wall ms", "x true", "faults", "ready ms",
            "key->exit ms", "again ms", "x true"]
    rows = []
    for build, rec in zip(args.builds, records):
        floor_s = run_bench.stats(rec["true"]["wall"])
        fl = floor_s
        rows.append([build, "/bin/true", run_bench.fmt_ms(floor_s), "x1.00",
                     "%d" % run_bench.stats(rec["true"]["faults"])["median"], "-", "-", "-", "-"])
        for n in names:
            s = {k: run_bench.stats(rec[n][k]) for k in run_bench.FIELDS}
            rows.append([build, programs[n].label, run_bench.fmt_ms(s["wall"]),
                         run_bench.fmt_ratio(s["wall"], fl),
                         "%d" % s["faults"]["median"] if s["faults"] else "-",
                         run_bench.fmt_ms(s["ready"]), run_bench.fmt_ms(s["key_exit"]),
                         run_bench.fmt_ms(s["ready2"]) if s["ready2"] else "-",
                         run_bench.fmt_ratio(s["ready2"], fl) if s["ready2"] else "-"])
            for e in rec[n]["errors"]:
                print("failed run, %s %s: %s" % (build, n, e))
    print("\n".join(run_bench.table(head, rows)))


if __name__ == "__main__":
    main()
