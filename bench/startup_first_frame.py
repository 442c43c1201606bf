#!/usr/bin/env python3
# startup_first_frame: the reader started on the bundled sample to its first painted frame, timed as
# a whole process (a --screenshot run: the window opens, the page is painted and captured, the PNG is
# written, the program exits), against a program that opens a window, clears it, shows it and exits
# (first_frame_baseline). Runs under its own Xvfb, subject and baseline in turns after one unmeasured
# run of each; prints every run and the medians, and writes them as a benchmark report's median
# aggregates for scripts/bench, which runs it.
#   startup_first_frame.py --bin build/release/bin [--runs 6] [--json out.json]
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder holding quorvin-reader and first_frame_baseline")
    parser.add_argument("--runs", type=int, default=6)
    parser.add_argument("--json")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inside:
        # Its own display, so that no other window and no other run shares the server.
        command = [os.path.join(ROOT, "scripts", "with-xvfb"), "--", sys.executable, os.path.abspath(__file__),
                   "--inside", "--bin", args.bin, "--runs", str(args.runs)]
        if args.json:
            command += ["--json", args.json]
        return subprocess.call(command)

    with tempfile.TemporaryDirectory(prefix="qr-startup-") as work:
        shot = os.path.join(work, "shot.png")
        env = dict(os.environ, LOCALAPPDATA=os.path.join(work, "appdata"))
        sample = os.path.join(ROOT, "samples", "sample.pdb")
        commands = {
            "subject": [os.path.join(args.bin, "quorvin-reader"), sample, "--screenshot", shot],
            "baseline": [os.path.join(args.bin, "first_frame_baseline")],
        }

        def run(role):
            if os.path.exists(shot):
                os.remove(shot)
            start = time.perf_counter()
            done = subprocess.run(commands[role], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            took = (time.perf_counter() - start) * 1000
            if done.returncode != 0 or (role == "subject" and not os.path.exists(shot)):
                sys.stderr.write(done.stderr.decode(errors="replace"))
                raise SystemExit("startup_first_frame: the %s run failed (status %d)" % (role, done.returncode))
            return took

        times = {"subject": [], "baseline": []}
        run("subject")
        run("baseline")
        for _ in range(args.runs):
            for role in ("subject", "baseline"):
                times[role].append(run(role))

    medians = {role: statistics.median(t) for role, t in times.items()}
    for role, t in times.items():
        print("startup_first_frame/%-8s runs (ms): %s  median %.1f ms" % (role, " ".join("%.1f" % x for x in t), medians[role]))
    print("startup_first_frame: subject %.1f ms, %.2f times the baseline" % (medians["subject"],
                                                                            medians["subject"] / medians["baseline"]))
    if args.json:
        report = {"benchmarks": [
            {"name": "startup_first_frame/%s_median" % role, "run_name": "startup_first_frame/" + role,
             "run_type": "aggregate", "aggregate_name": "median", "repetitions": args.runs,
             "real_time": medians[role], "time_unit": "ms"} for role in ("subject", "baseline")]}
        with open(args.json, "w") as out:
            json.dump(report, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
