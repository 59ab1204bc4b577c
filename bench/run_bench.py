#!/usr/bin/env python3
"""Times the built programs beside their peers and their floors.

  run_bench.py --build BUILD_DIR [--data DATA_DIR] [--repeat N] [--quick] [--no-strace]

For each input it prints our time, the peers' (plain scripts doing the same
job: the awk script under mawk and gawk, the Python script) and the floors',
each as a ratio to ours and to floor0, the calls that no program doing the
same job can do without (bench/floor0.c, in BUILD_DIR/bench): for listconv
the listing read in 64 KB pieces, the output's length in 512-byte writes
and the cut after the first of them (the old file was as long); for
descbuild, worked out from the strace record of one of its runs, the
catalogue and the folder list read, each descript.ion opened once, the
output channel's 512-byte write-outs and the block at each close, a cut
where a write-out leaves old bytes after it (once at most per file), one
screen write per folder switch. Beside them stand `dd bs=512` copying the
listing, the bare C rewrite of descbuild's bytes into the same files in one
write each (bare_rewrite), and the replay of the system calls that one
descbuild run made (replay_calls, from the same record) and nothing else,
in a copy of the input kept under DATA_DIR/replay-copies: how long its
calls into the kernel take alone, which no work of its own can go below.

The inputs are made by generate_inputs.py under DATA_DIR (BUILD_DIR/bench-data
by default) and kept for later runs: the listing, the nested collections
(the descript.ion files already there, as when a collection is rebuilt), and
2 000 folders side by side in mixed case with their catalogue sorted by
folder and in upload order. Every program runs with standard input from
/dev/null and standard output to a file; the runs of one input take turns,
in a new order each round, and each shows its run of median wall time over
N rounds. Every output is compared byte for byte with ours (floor0's screen
too). Also prints the scaling of descbuild over 8 times the collection, the
peak resident memory of listconv (by /usr/bin/time), the kernel's share of
the CPU time and the system calls (by strace: listconv's by strace -c,
descbuild's per folder switch from the record); exits with status 1 when an
output differs or a goal is missed.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

import floor0_plan
from strace_record import calls_of_trace

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "generate_inputs.py")
LISTING_ENTRIES = 600000
COLLECTIONS = [(20000, 2000), (40000, 4000), (80000, 8000), (100000, 10000), (160000, 16000)]
QUICK_COLLECTIONS = [(2000, 200), (16000, 1600)]

FLAT_GROUPS, FLAT_FOLDERS = 20000, 2000
QUICK_FLAT = (2000, 200)

MAWK_GOAL = 3.0  # listconv at least this many times faster than mawk
LISTING_FLOOR_GOAL = 1.3  # listconv at most this many times its floor0
SCALING_GOAL = 10.0  # at most this much time for 8 times the collection
PYTHON_GOAL = 3.0  # descbuild at least this many times faster than Python on 100 000 groups
NESTED_FLOOR_GOAL = 2.0  # descbuild at most this many times floor0 on 100 000 groups
CYCLING_FLOOR_GOAL = 2.0  # the same in upload order over the side-by-side folders
SORTED_FLOOR_GOAL = 1.5  # the same with their catalogue sorted by folder
CYCLING_GOAL = 2.0  # upload order at most this many times the sorted catalogue
CHECK_GOAL = 1.5  # descbuild --check at most this many times the run it foretells
CHECK_MEMORY_GOAL_MB = 40  # its peak memory on the large collection
# The large collection the check is timed on: 256 000 groups in 128 000
# folders, 10 000 to a parent (QUICK: a smaller one of the same shape).
LARGE_CHECK = (256000, 128000, 10000)
QUICK_LARGE_CHECK = (25600, 12800, 1000)
CHECK = "descbuild --check"
# The floor of a program's own calls: its recorded system calls replayed bare.
CALLS_ALONE = "its system calls alone"
# The floor of the job: the calls no program doing it can do without.
FLOOR0 = "floor0"


class Run:
    def __init__(self, seconds, user, system):
        self.seconds, self.user, self.system = seconds, user, system


def run_once(command, cwd, stdout_path, statuses=(0,)):
    """Runs the command as the benchmark does; its wall time and CPU times.
    An exit status outside statuses ends the benchmark."""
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
    if process.returncode not in statuses:
        sys.exit(f"{command[0]} failed with status {process.returncode}: {errors}")
    return Run(seconds, usage.ru_utime, usage.ru_stime)


def peak_rss_kb(command, cwd, scratch, statuses=(0,)):
    """Peak resident memory of one run by /usr/bin/time, which holds little
    memory of its own when it starts the program (a fork of this script
    would count its own)."""
    if not os.path.exists("/usr/bin/time"):
        return None
    report = os.path.join(scratch, "time.txt")
    run_once(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd, os.path.join(scratch, "rss.out"), statuses)
    return int(open(report).read().split()[-1])


def median_of(runs):
    """The run of median wall time (the lower middle one of an even count)."""
    return sorted(runs, key=lambda run: run.seconds)[(len(runs) - 1) // 2]


def in_turns(names, repeat):
    """The contenders of each round, in a fresh order every round, so that
    none always runs in the cache state another leaves behind."""
    shuffler = random.Random(len(names) * 1000 + repeat)
    for _ in range(repeat):
        names = list(names)
        shuffler.shuffle(names)
        yield names


def check_statuses(command):
    """The exit statuses a command ends with when it works: a check tells a
    loss (1) or a stop (2) it foresees by its status."""
    return (0, 1, 2) if "--check" in command else (0,)


def time_in_turns(contenders, repeat):
    """contenders: name -> (command, cwd, stdout path). The median run of each."""
    runs = {name: [] for name in contenders}
    for names in in_turns(contenders, repeat):
        for name in names:
            command, cwd, stdout_path = contenders[name]
            runs[name].append(run_once(command, cwd, stdout_path, check_statuses(command)))
    return {name: median_of(results) for name, results in runs.items()}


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


def show(name, run, floor=None, note=""):
    """One timed line; with floor, the time as a ratio to it."""
    against = f"{run.seconds / floor.seconds:6.2f}x floor0" if floor else ""
    print(f"  {name:<22} {run.seconds:8.3f} s   user {run.user:6.3f}  sys {run.system:6.3f}  {against}   {note}")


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


def show_calls_budget(best, budget):
    """Whether the replayed calls alone already take longer than a goal
    allows descbuild, so that no saving in its own work could meet it."""
    if CALLS_ALONE not in best:
        return
    calls = best[CALLS_ALONE].seconds
    verdict = "past it: only fewer or cheaper calls could meet it" if calls > budget else "within it"
    print(f"  the goal allows descbuild {budget:.3f} s; its system calls alone take {calls:.3f} s, {verdict}")


class Goals:
    def __init__(self):
        self.missed = []

    def check(self, met, text):
        print(f"  goal: {text}: {'met' if met else 'MISSED'}")
        if not met:
            self.missed.append(text)


def ratio_note(ours, other):
    """How the other run stands to ours, in the words of the table."""
    if other.seconds >= ours.seconds:
        return f"ours is {other.seconds / ours.seconds:.2f}x faster"
    return f"ours takes {ours.seconds / other.seconds:.2f}x its time"


def bench_listing(build, data, repeat, entries, goals, scratch, strace):
    folder = os.path.join(data, f"listing-{entries}")
    small = os.path.join(data, f"listing-{entries // 10}")
    ensure_input(folder, ["listing", "--entries", str(entries)])
    ensure_input(small, ["listing", "--entries", str(entries // 10)])
    listing = os.path.join(folder, "MAKEDATA.001")
    listconv = os.path.join(build, "listconv")

    run_once([listconv], folder, os.path.join(scratch, "listconv.screen"))  # its output is there, as for every run
    converted = os.path.getsize(os.path.join(folder, "filedirg.001"))
    plan = os.path.join(scratch, "listing.plan")
    floor_output = os.path.join(scratch, "floor0.out")
    floor0_plan.listing_plan(listing, floor_output, converted, plan)

    contenders = {"listconv": ([listconv], folder, os.path.join(scratch, "listconv.screen")),
                  FLOOR0: ([os.path.join(build, "bench", "floor0"), plan], folder, os.path.join(scratch, "floor0.screen"))}
    for name, path in find_awks():
        contenders[f"awk script ({name})"] = (
            [path, "-f", os.path.join(HERE, "listconv.awk"), listing], folder, os.path.join(scratch, f"{name}.out"))
    copy = os.path.join(scratch, "dd.out")
    contenders["floor: dd bs=512"] = (["dd", "bs=512", f"if={listing}", f"of={copy}", "status=none"], folder,
                                      os.path.join(scratch, "dd.screen"))
    best = time_in_turns(contenders, repeat)

    print(f"\nlisting: {entries} entries, {mb(os.path.getsize(listing))}")
    ours, floor = best["listconv"], best[FLOOR0]
    expected = file_digest(os.path.join(folder, "filedirg.001"))
    show("listconv", ours, floor)
    ratios = {}
    for name, run in best.items():
        if name.startswith("awk"):
            ratios[name] = run.seconds / ours.seconds
            same = file_digest(contenders[name][2]) == expected
            show(name, run, floor, ratio_note(ours, run) + ("" if same else "   OUTPUT DIFFERS"))
            if not same:
                goals.missed.append(f"{name} output differs from listconv")
    show("floor: dd bs=512", best["floor: dd bs=512"], floor, ratio_note(ours, best["floor: dd bs=512"]))
    show(FLOOR0, floor, floor, "64 KB reads, the output in 512-byte writes, the cut after the first")
    if os.path.getsize(floor_output) != converted:
        goals.missed.append("floor0 of the listing wrote another length than listconv")

    mawk = next((name for name in ratios if "mawk" in name), next(iter(ratios)))
    goals.check(ratios[mawk] >= MAWK_GOAL, f"listconv at least {MAWK_GOAL:g}x faster than the {mawk}")
    goals.check(ours.seconds <= LISTING_FLOOR_GOAL * floor.seconds,
                f"listconv at most {LISTING_FLOOR_GOAL:g}x its floor0")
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
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, name) for name in files if name == "descript.ion"]
    return sorted(found)


def outputs_digest(folder):
    digest = hashlib.sha256()
    for path in descript_files(folder):
        digest.update(os.path.relpath(path, folder).encode() + b"\0")
        with open(path, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def write_manifest(folder, manifest):
    """The descript.ion files of a folder as the bare rewrite takes them."""
    with open(manifest, "wb") as out:
        for path in descript_files(folder):
            with open(path, "rb") as f:
                data = f.read()
            out.write(f"{os.path.relpath(path, folder)} {len(data)}\n".encode() + data)


def record_calls(command, folder, data, label, scratch):
    """One run of the command in the folder under strace: its system calls
    ready for bench/replay_calls.c, a copy of the folder for the replay to
    work in (its writes change the files; it is made once and kept), how
    many calls of each kind the run made, and the paths of the record and
    of the run's screen output."""
    trace = os.path.join(scratch, label + ".trace")
    screen = os.path.join(scratch, label + ".trace-out")
    run_once(["strace", "-X", "raw", "-y", "-o", trace] + command, folder, screen)
    calls = os.path.join(scratch, label + ".calls")
    made = calls_of_trace(trace, calls)
    copy = os.path.join(data, "replay-copies", label)
    stamp = os.path.join(folder, "inputs.stamp")
    copied_stamp = os.path.join(copy, "inputs.stamp")
    if not (os.path.exists(copied_stamp) and open(copied_stamp).read() == open(stamp).read()):
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(folder, copy)
    return calls, copy, made, trace, screen


def folder_switches(screen):
    """The descript.ion files descbuild started, one message line each."""
    with open(screen, "rb") as f:
        return f.read().count(floor0_plan.SWITCH_MESSAGE_END)


def time_descbuild(build, data, folder, repeat, scratch, label, strace):
    """descbuild, the Python script and the bare rewrite on one collection
    whose descript.ion files are already there, and with strace floor0 and
    the replay of descbuild's calls; the median run of each, whether each
    left the same files (and floor0 the same screen) as descbuild, the
    folder switches and (with strace) the system calls of each kind that
    one run made."""
    descbuild = os.path.join(build, "descbuild")
    screen = os.path.join(scratch, label + ".screen")
    run_once([descbuild], folder, screen)  # the files are there before any timed run
    # A folder listing read within 2 seconds of the folder's last change is
    # read again at each use, as time stamps on FAT could not show a further
    # change; a collection being rebuilt was not changed that recently.
    time.sleep(2.1)
    expected = outputs_digest(folder)
    manifest = os.path.join(scratch, label + ".manifest")
    write_manifest(folder, manifest)
    contenders = {
        "descbuild": ([descbuild], folder),
        CHECK: ([descbuild, "--check"], folder),
        "Python script": ([sys.executable, os.path.join(HERE, "descbuild.py")], folder),
        "floor: bare rewrite": ([os.path.join(build, "bench", "bare_rewrite"), manifest], folder),
    }
    made = None
    if strace:
        # The replay's output is zeros in a copy of the folder, so it is not compared.
        calls, copy, made, trace, trace_screen = record_calls([descbuild], folder, data, label, scratch)
        contenders[CALLS_ALONE] = ([os.path.join(build, "bench", "replay_calls"), calls], copy)
        plan = os.path.join(scratch, label + ".plan")
        floor0_plan.descbuild_plan(trace, trace_screen, folder, plan)
        contenders[FLOOR0] = ([os.path.join(build, "bench", "floor0"), plan], folder)
    out = {name: os.path.join(scratch, label + "-" + name + ".out") for name in contenders}
    runs = {name: [] for name in contenders}
    same = {name: True for name in contenders}
    for names in in_turns(contenders, repeat):
        for name in names:
            command, cwd = contenders[name]
            runs[name].append(run_once(command, cwd, out[name], check_statuses(command)))
            same[name] = same[name] and (cwd != folder or outputs_digest(folder) == expected)
    if FLOOR0 in same:
        same[FLOOR0] = same[FLOOR0] and file_digest(out[FLOOR0]) == file_digest(out["descbuild"])
    return {name: median_of(results) for name, results in runs.items()}, same, folder_switches(screen), made


def show_check(best, same, goals, label):
    """The check beside the run it foretells; it leaves the files as they are."""
    ours, check = best["descbuild"], best[CHECK]
    show(CHECK, check, best.get(FLOOR0),
         f"{check.seconds / ours.seconds:.2f}x the run" + ("" if same[CHECK] else "   FILES CHANGED"))
    if not same[CHECK]:
        goals.missed.append(f"descbuild --check changed the files on {label}")
    goals.check(check.seconds <= CHECK_GOAL * ours.seconds, f"--check at most {CHECK_GOAL:g}x the run on {label}")


def show_descbuild(best, same, goals, label):
    ours, floor = best["descbuild"], best.get(FLOOR0)
    show("descbuild", ours, floor)
    show_check(best, same, goals, label)
    for name in [name for name in ("Python script", "floor: bare rewrite", CALLS_ALONE, FLOOR0) if name in best]:
        note = "" if name == FLOOR0 else ratio_note(ours, best[name])
        show(name, best[name], floor, note + ("" if same[name] else "   OUTPUT DIFFERS"))
        if not same[name]:
            goals.missed.append(f"{name} output differs from descbuild on {label}")
    if not same["descbuild"]:
        goals.missed.append(f"descbuild output changes from run to run on {label}")
    if not floor:
        print("  (floor0 is made from the strace record of a run: none without strace)")


def check_floor0(best, goal, goals, text):
    """descbuild at most goal times floor0, and whether its calls alone
    already take longer than that."""
    if FLOOR0 not in best:
        return
    budget = goal * best[FLOOR0].seconds
    goals.check(best["descbuild"].seconds <= budget, f"descbuild at most {goal:g}x floor0 {text}")
    show_calls_budget(best, budget)


def show_switch_calls(made, switches):
    total = sum(made.values())
    top = sorted(made.items(), key=lambda item: -item[1])[:4]
    print(f"  system calls of descbuild: {total}, {total / switches:.1f} per folder switch over {switches}"
          f" ({', '.join(f'{n} {c}' for n, c in top)})")


def bench_collections(build, data, repeat, collections, goals, scratch, strace):
    times = {}
    print("\ncollections in nested folders, descript.ion files already there:"
          " descbuild beside the Python script, the bare rewrite, its calls alone and floor0")
    for groups, folders in collections:
        folder = os.path.join(data, f"collection-{groups}")
        ensure_input(folder, ["collection", "--groups", str(groups), "--folders", str(folders)])
        size = os.path.getsize(os.path.join(folder, "IONFILES.TXT")) + os.path.getsize(os.path.join(folder, "FILEDIR.1ST"))
        label = f"{groups} groups"
        best, same, switches, made = time_descbuild(build, data, folder, repeat, scratch, f"collection-{groups}",
                                                    strace)
        times[groups] = best["descbuild"].seconds
        print(f"  {groups} groups in {folders} folders ({mb(size)}, {len(descript_files(folder))} descript.ion files)")
        show_descbuild(best, same, goals, label)
        if groups == 100000:
            ours = best["descbuild"]
            goals.check(best["Python script"].seconds / ours.seconds >= PYTHON_GOAL,
                        f"descbuild at least {PYTHON_GOAL:g}x faster than the Python script on 100 000 groups")
            check_floor0(best, NESTED_FLOOR_GOAL, goals, "on 100 000 groups")
            if strace:
                show_switch_calls(made, switches)
            share = ours.system / (ours.user + ours.system)
            print(f"  kernel share of descbuild's CPU time: {share:.0%}")
    smallest, largest = collections[0][0], collections[-1][0]
    factor = times[largest] / times[smallest]
    print(f"\n  scaling: {largest // smallest}x the collection takes {factor:.1f}x the time")
    if largest == 8 * smallest:
        goals.check(factor <= SCALING_GOAL, f"8x the collection at most {SCALING_GOAL:g}x the time")


def bench_flat(build, data, repeat, groups, folders, goals, scratch, strace):
    print(f"\n{groups} groups over {folders} folders side by side (Files/Area0000, mixed case),"
          " descript.ion files already there")
    results = {}
    for order in ("sorted", "cycling"):
        folder = os.path.join(data, f"flat-{groups}-{order}")
        ensure_input(folder, ["flat", "--groups", str(groups), "--folders", str(folders), "--order", order])
        best, same, switches, made = time_descbuild(build, data, folder, repeat, scratch, f"flat-{order}", strace)
        results[order] = (folder, best, switches, made)
        print(f"  catalogue {'sorted by folder' if order == 'sorted' else 'in upload order (cycling)'}:"
              f" {switches} folder switches")
        show_descbuild(best, same, goals, f"the flat folders, {order}")
    sorted_run, cycling_run = results["sorted"][1]["descbuild"], results["cycling"][1]["descbuild"]
    if outputs_digest(results["sorted"][0]) != outputs_digest(results["cycling"][0]):
        goals.missed.append("the two orders of the flat catalogue give different descript.ion files")
    print(f"  upload order takes {cycling_run.seconds / sorted_run.seconds:.2f}x the time of the sorted catalogue")
    goals.check(cycling_run.seconds <= CYCLING_GOAL * sorted_run.seconds,
                f"upload order at most {CYCLING_GOAL:g}x the sorted catalogue")
    show_calls_budget(results["cycling"][1], CYCLING_GOAL * sorted_run.seconds)
    check_floor0(results["sorted"][1], SORTED_FLOOR_GOAL, goals, "with the catalogue sorted by folder")
    check_floor0(results["cycling"][1], CYCLING_FLOOR_GOAL, goals, "in upload order")
    if strace:
        show_switch_calls(results["cycling"][3], results["cycling"][2])


def bench_large_check(build, data, repeat, shape, goals, scratch):
    """The run and --check alone on a large collection of many folders to a
    parent, where a check that looks at each folder's parents again for
    every folder would take the square of the folders; their peak memory."""
    groups, folders, per_parent = shape
    folder = os.path.join(data, f"collection-{groups}-{per_parent}")
    ensure_input(folder, ["collection", "--groups", str(groups), "--folders", str(folders),
                          "--per-parent", str(per_parent)])
    descbuild = os.path.join(build, "descbuild")
    run_once([descbuild], folder, os.path.join(scratch, "large.screen"))  # the files are there
    time.sleep(2.1)  # and were not changed just now (see time_descbuild)
    expected = outputs_digest(folder)
    contenders = {"descbuild": ([descbuild], folder, os.path.join(scratch, "large.screen")),
                  CHECK: ([descbuild, "--check"], folder, os.path.join(scratch, "large.report"))}
    best = time_in_turns(contenders, repeat)
    print(f"\n{groups} groups in {folders} nested folders, {per_parent} to a parent, descript.ion files already there")
    show("descbuild", best["descbuild"])
    same = {CHECK: outputs_digest(folder) == expected}
    show_check(best, same, goals, f"{folders} folders")
    run_rss = peak_rss_kb([descbuild], folder, scratch)
    check_rss = peak_rss_kb([descbuild, "--check"], folder, scratch, check_statuses(["--check"]))
    if run_rss is not None:
        print(f"  peak RSS: the run {run_rss / 1024:.1f} MB, --check {check_rss / 1024:.1f} MB")
        goals.check(check_rss <= CHECK_MEMORY_GOAL_MB * 1024,
                    f"--check within {CHECK_MEMORY_GOAL_MB} MB on {folders} folders")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="folder holding the built descbuild and listconv")
    parser.add_argument("--data", help="folder for the generated inputs (default BUILD/bench-data)")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small inputs, for a smoke test")
    parser.add_argument("--no-strace", action="store_true", help="skip the system-call counts")
    parser.add_argument("--only", choices=("listing", "collections", "flat", "check"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    data = os.path.abspath(args.data or os.path.join(build, "bench-data"))
    os.makedirs(data, exist_ok=True)
    strace = not args.no_strace and shutil.which("strace") is not None

    goals = Goals()
    with tempfile.TemporaryDirectory() as scratch:
        if args.only in (None, "listing"):
            bench_listing(build, data, args.repeat, LISTING_ENTRIES // 10 if args.quick else LISTING_ENTRIES,
                          goals, scratch, strace)
        if args.only in (None, "collections"):
            bench_collections(build, data, args.repeat, QUICK_COLLECTIONS if args.quick else COLLECTIONS,
                              goals, scratch, strace)
        if args.only in (None, "flat"):
            bench_flat(build, data, args.repeat, *(QUICK_FLAT if args.quick else (FLAT_GROUPS, FLAT_FOLDERS)),
                       goals, scratch, strace)
        if args.only in (None, "check"):
            bench_large_check(build, data, min(args.repeat, 3), QUICK_LARGE_CHECK if args.quick else LARGE_CHECK,
                              goals, scratch)
    if goals.missed:
        print("\nMissed: " + "; ".join(goals.missed))
        sys.exit(1)
    print("\nAll goals met.")


if __name__ == "__main__":
    main()
