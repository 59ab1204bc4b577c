#!/usr/bin/env python3
"""Times the built programs beside plain scripts that do the same job, and cat.

  run_bench.py --build BUILD_DIR [--data DATA_DIR] [--repeat N] [--quick] [--no-strace]

The inputs are made by generate_inputs.py under DATA_DIR (BUILD_DIR/bench-data
by default) and kept for later runs. Every program and script runs with
standard input from /dev/null and standard output to a file; the runs of one
input take turns, and each keeps its best wall time of N repeats. The outputs
of the program and of its script are compared byte for byte. Prints each
ratio, the scaling of descbuild over 8 times the collection, the peak
resident memory of listconv (by /usr/bin/time), the kernel's share of the
CPU time and the system-call counts (by strace -c); exits with status 1 when
an output differs or a goal is missed.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "generate_inputs.py")
LISTING_ENTRIES = 600000
COLLECTIONS = [(20000, 2000), (40000, 4000), (80000, 8000), (100000, 10000), (160000, 16000)]
QUICK_COLLECTIONS = [(2000, 200), (16000, 1600)]

LISTCONV_GOAL = 10.0  # times faster than awk
SCALING_GOAL = 10.0  # at most this much time for 8 times the collection
PYTHON_GOAL = 3.0  # times faster than the Python script on 100 000 groups


class Run:
    def __init__(self, seconds, user, system):
        self.seconds, self.user, self.system = seconds, user, system


def run_once(command, cwd, stdout_path):
    """Runs the command as the benchmark does; its wall time and CPU times."""
    env = dict(os.environ)
    env.pop("DOS_DRIVE_C", None)  # the working folder is drive C
    env["LC_ALL"] = "C"
    with open(os.devnull, "rb") as stdin, open(stdout_path, "wb") as stdout:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with status {process.returncode}: {errors}")
    return Run(seconds, usage.ru_utime, usage.ru_stime)


def peak_rss_kb(command, cwd, scratch):
    """Peak resident memory of one run by /usr/bin/time, which holds little
    memory of its own when it starts the program (a fork of this script
    would count its own)."""
    if not os.path.exists("/usr/bin/time"):
        return None
    report = os.path.join(scratch, "time.txt")
    run_once(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd, os.path.join(scratch, "rss.out"))
    return int(open(report).read().split()[-1])


def best_of(runs):
    return min(runs, key=lambda run: run.seconds)


def time_in_turns(contenders, repeat, before_each=None):
    """contenders: name -> (command, cwd, stdout path). The best run of each."""
    runs = {name: [] for name in contenders}
    for _ in range(repeat):
        for name, (command, cwd, stdout_path) in contenders.items():
            if before_each:
                before_each()
            runs[name].append(run_once(command, cwd, stdout_path))
    return {name: best_of(results) for name, results in runs.items()}


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ensure_input(folder, arguments):
    """Makes the input in folder unless the same generator already made it."""
    stamp = os.path.join(folder, "inputs.stamp")
    wanted = file_digest(GENERATOR) + " " + " ".join(arguments)
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([sys.executable, GENERATOR, arguments[0], folder] + arguments[1:], check=True)
    with open(stamp, "w") as f:
        f.write(wanted)


def find_awks():
    """The awk a user runs, by the name of the program it is, then the other
    awks on the machine."""
    plain = shutil.which("awk")
    real = os.path.realpath(plain)
    found = [(os.path.basename(real), real)]
    for name in ("mawk", "gawk"):
        path = shutil.which(name)
        if path and os.path.realpath(path) != real:
            found.append((name, os.path.realpath(path)))
    return found


def mb(size):
    return f"{size / 1e6:.1f} MB"


def show(name, run, note=""):
    print(f"  {name:<22} {run.seconds:8.3f} s   user {run.user:6.3f}  sys {run.system:6.3f}   {note}")


def syscall_counts(command, cwd, scratch):
    """strace -c of one run: total calls and the calls of the busiest kinds."""
    summary = os.path.join(scratch, "strace.txt")
    run_once(["strace", "-c", "-o", summary] + command, cwd, os.path.join(scratch, "strace.out"))
    calls = {}
    for line in open(summary):
        fields = line.split()
        if len(fields) >= 5 and re.match(r"^[\d.]+$", fields[0]) and fields[-1] != "total":
            calls[fields[-1]] = int(fields[3])
    return sum(calls.values()), sorted(calls.items(), key=lambda item: -item[1])[:4]


class Goals:
    def __init__(self):
        self.missed = []

    def check(self, met, text):
        print(f"  goal: {text}: {'met' if met else 'MISSED'}")
        if not met:
            self.missed.append(text)


def bench_listing(build, data, repeat, entries, goals, scratch, strace):
    folder = os.path.join(data, f"listing-{entries}")
    small = os.path.join(data, f"listing-{entries // 10}")
    ensure_input(folder, ["listing", "--entries", str(entries)])
    ensure_input(small, ["listing", "--entries", str(entries // 10)])
    listing = os.path.join(folder, "MAKEDATA.001")
    listconv = os.path.join(build, "listconv")

    contenders = {"listconv": ([listconv], folder, os.path.join(scratch, "listconv.screen"))}
    for name, path in find_awks():
        contenders[f"awk script ({name})"] = (
            [path, "-f", os.path.join(HERE, "listconv.awk"), listing], folder, os.path.join(scratch, f"{name}.out"))
    contenders["cat"] = (["cat", listing], folder, os.path.join(scratch, "cat.out"))
    best = time_in_turns(contenders, repeat)

    print(f"\nlisting: {entries} entries, {mb(os.path.getsize(listing))}")
    ours = best["listconv"]
    expected = file_digest(os.path.join(folder, "filedirg.001"))
    show("listconv", ours)
    ratios = {}
    for name, run in best.items():
        if name.startswith("awk"):
            ratios[name] = run.seconds / ours.seconds
            same = file_digest(contenders[name][2]) == expected
            show(name, run, f"listconv is {ratios[name]:.1f}x faster" + ("" if same else "   OUTPUT DIFFERS"))
            if not same:
                goals.missed.append(f"{name} output differs from listconv")
    show("cat", best["cat"], f"listconv takes {ours.seconds / best['cat'].seconds:.1f}x the time of cat")

    users_awk = next(iter(ratios))
    goals.check(ratios[users_awk] >= LISTCONV_GOAL, f"listconv at least {LISTCONV_GOAL:g}x faster than {users_awk}")
    small_rss = peak_rss_kb([listconv], small, scratch)
    large_rss = peak_rss_kb([listconv], folder, scratch)
    if large_rss is not None:
        print(f"  peak RSS of listconv: {small_rss / 1024:.1f} MB on {entries // 10} entries,"
              f" {large_rss / 1024:.1f} MB on {entries}")
        goals.check(large_rss <= small_rss + 1024,
                    "listconv memory does not grow with the input (within 1 MB over 10x the entries)")
    share = ours.system / (ours.user + ours.system)
    print(f"  kernel share of listconv's CPU time: {share:.0%}")
    if strace:
        total, top = syscall_counts([listconv], folder, scratch)
        print(f"  system calls of listconv: {total} ({', '.join(f'{n} {c}' for n, c in top)})")


def descript_files(folder):
    found = []
    for root, _, files in os.walk(os.path.join(folder, "ARC")):
        found += [os.path.join(root, name) for name in files if name == "descript.ion"]
    return sorted(found)


def remove_outputs(folder):
    for path in descript_files(folder):
        os.unlink(path)


def outputs_digest(folder):
    digest = hashlib.sha256()
    for path in descript_files(folder):
        digest.update(os.path.relpath(path, folder).encode() + b"\0")
        with open(path, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def bench_collections(build, data, repeat, collections, goals, scratch, strace):
    descbuild = os.path.join(build, "descbuild")
    times = {}
    print("\ncollections: descbuild beside the Python script and cat of IONFILES.TXT and FILEDIR.1ST")
    for groups, folders in collections:
        folder = os.path.join(data, f"collection-{groups}")
        ensure_input(folder, ["collection", "--groups", str(groups), "--folders", str(folders)])
        catalogue = os.path.join(folder, "IONFILES.TXT")
        folder_list = os.path.join(folder, "FILEDIR.1ST")
        size = os.path.getsize(catalogue) + os.path.getsize(folder_list)

        digests = {}

        def run_and_keep(name, command):
            run = run_once(command, folder, os.path.join(scratch, name + ".screen"))
            digests[name] = outputs_digest(folder)
            return run

        runs = {"descbuild": [], "python": [], "cat": []}
        for _ in range(repeat):
            remove_outputs(folder)
            runs["descbuild"].append(run_and_keep("descbuild", [descbuild]))
            remove_outputs(folder)
            runs["python"].append(run_and_keep("python", [sys.executable, os.path.join(HERE, "descbuild.py")]))
            runs["cat"].append(run_once(["cat", catalogue, folder_list], folder, os.path.join(scratch, "cat.out")))
        best = {name: best_of(results) for name, results in runs.items()}
        ours = best["descbuild"]
        times[groups] = ours.seconds
        same = digests["descbuild"] == digests["python"]
        print(f"  {groups} groups in {folders} folders ({mb(size)}, {len(descript_files(folder))} descript.ion files)")
        show("descbuild", ours)
        show("Python script", best["python"], f"descbuild is {best['python'].seconds / ours.seconds:.1f}x faster"
             + ("" if same else "   OUTPUT DIFFERS"))
        show("cat", best["cat"], f"descbuild takes {ours.seconds / best['cat'].seconds:.1f}x the time of cat")
        if not same:
            goals.missed.append(f"Python script output differs from descbuild on {groups} groups")
        if groups == 100000:
            goals.check(best["python"].seconds / ours.seconds >= PYTHON_GOAL,
                        f"descbuild at least {PYTHON_GOAL:g}x faster than the Python script on 100 000 groups")
            if strace:
                total, top = syscall_counts([descbuild], folder, scratch)
                print(f"  system calls of descbuild: {total} ({', '.join(f'{n} {c}' for n, c in top)})")
            share = ours.system / (ours.user + ours.system)
            print(f"  kernel share of descbuild's CPU time: {share:.0%}")
    smallest, largest = collections[0][0], collections[-1][0]
    factor = times[largest] / times[smallest]
    print(f"\n  scaling: {largest // smallest}x the collection takes {factor:.1f}x the time")
    if largest == 8 * smallest:
        goals.check(factor <= SCALING_GOAL, f"8x the collection at most {SCALING_GOAL:g}x the time")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="folder holding the built descbuild and listconv")
    parser.add_argument("--data", help="folder for the generated inputs (default BUILD/bench-data)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="small inputs, for a smoke test")
    parser.add_argument("--no-strace", action="store_true", help="skip the system-call counts")
    parser.add_argument("--only", choices=("listing", "collections"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    data = os.path.abspath(args.data or os.path.join(build, "bench-data"))
    os.makedirs(data, exist_ok=True)
    strace = not args.no_strace and shutil.which("strace") is not None

    goals = Goals()
    with tempfile.TemporaryDirectory() as scratch:
        if args.only != "collections":
            bench_listing(build, data, args.repeat, LISTING_ENTRIES // 10 if args.quick else LISTING_ENTRIES,
                          goals, scratch, strace)
        if args.only != "listing":
            bench_collections(build, data, args.repeat, QUICK_COLLECTIONS if args.quick else COLLECTIONS,
                              goals, scratch, strace)
    if goals.missed:
        print("\nMissed: " + "; ".join(goals.missed))
        sys.exit(1)
    print("\nAll goals met.")


if __name__ == "__main__":
    main()
