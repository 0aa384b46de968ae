#!/usr/bin/python3
"""Where the solver's main thread spends a whole linear static brick run:
the element stiffness formation and the stress pass against the whole run,
then every phase of the run.

The brick block of brick_runs.py (N x N x N 8-node solids, sparse solver)
runs under `perf record` (call graphs by DWARF unwinding) on the given thread
counts. The samples of the thread that runs the analysis are sorted by the
phase on their stack: the stiffness formation (FORM_BLOCKS) and the stress
pass (STRESS_OUT). Each phase's wall time is the span of its samples (runs of
samples less than 0.1 s apart), so that time the thread spends waiting inside
a phase counts too; the share is that time over the run's wall time.

The second table sorts every sample of the run (all threads: CPU time) into
the phases of BREAKDOWN, the first that its stack names: threads that wait
spinning (yielding the processor in a loop), the factor's memory
set-up (the system's supply of fresh pages to the factorisation and the
clearing of storage it had before), the dense kernels of OpenBLAS, the
scatter of the updates, the rest of the factorisation, the ordering and
analysis (also where it runs ahead on a thread of its own), the solve, the formation and assembly, the stress pass, the
result files and printout, the set-up, the model read. The kernel's copy of
the output files into its cache (a write's samples, wherever the program
wrote from) and memory given back outside a named phase (munmap) have rows
of their own. A sample of a worker
thread names no phase (its stack starts at the worker pool): it takes the
phase of the analysis thread's latest sample, the job the workers serve.
A sample of the analysis thread whose stack the unwinder cut short (it
reaches neither the thread's start nor a named phase: element routines with
large stack frames, for example) takes the phase of that thread's latest
sample that names one. What is left is the start-up and the step loop's own
work ("other").

    bench/brick_phases.py [--size 40] [--threads 1,8] [--work DIR] [--build-dir DIR] [--no-build]
"""
import argparse
import bisect
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brick_runs  # noqa: E402

PHASES = {"stiffness formation": "FORM_BLOCKS", "stress pass": "STRESS_OUT"}
RATE = 250  # samples per second

# Phases of the whole run: (name, keys of which the stack names one, keys of
# which it must also name one or None).
BREAKDOWN = [
    ("threads spinning idle", ("sched_yield",), None),
    ("file writes (kernel copy)", ("ksys_write",), None),
    ("factor memory set-up", ("asm_exc_page_fault", "supply_pages_side_by_side", "trial_allocation",
                              "__memset", "fill_n"),
     ("VSS_FACTOR",)),
    ("dense kernels (OpenBLAS)", ("dgemm_", "dtrsm_", "dgemv_"), None),
    ("scatter of updates", ("scatter_run",), None),
    ("factorisation, rest", ("VSS_FACTOR",), None),
    ("ordering and analysis", ("VSS_ANALYSE", "VSS_CHECK", "VSS_PREPARE", "SP_ROW_SORT", "run_early_analysis"), None),
    ("solve", ("VSS_SOLVE",), None),
    ("assembly", ("sparse_add",), None),
    ("stiffness formation", ("FORM_BLOCKS",), None),
    ("stress pass", ("STRESS_OUT",), None),
    ("nodal result file", ("WRITE_LCN",), None),
    ("displacement printout", ("PRINT_DISP",), None),
    ("set-up", ("SETFLE", "ALLOC_WORK"), None),
    ("model read", ("MODEL_READ",), None),
    ("message catalogue", ("LoadMessageCatalogue",), None),
    ("memory given back (munmap)", ("__x64_sys_munmap",), None),
]

# Frames that start a thread (or the process): a stack that reaches none of
# them was cut short.
THREAD_STARTS = ("start_thread", "clone3", "__libc_start_main", "__libc_start_call_main")


def phase_of(frames):
    """The phase of BREAKDOWN that a sample's stack names first, or None."""
    for name, keys, needs in BREAKDOWN:
        if any(k in f for f in frames for k in keys) and (needs is None or any(
                k in f for f in frames for k in needs)):
            return name
    return None


def cut_short(frames):
    """True when a stack reaches no frame that starts a thread."""
    return not any(k in f for f in frames for k in THREAD_STARTS) and not any(f.endswith(" _start") for f in frames)


def breakdown(samples, main_thread):
    """Samples per phase of BREAKDOWN ("other" for the rest), how many of
    the worker threads' samples were placed by the analysis thread's phase
    and how many of the analysis thread's own cut-short samples were. The
    worker threads' stacks start at the worker pool and name no phase of
    the run: such a sample takes the phase of the analysis thread's latest
    sample (the workers only ever work for the job the analysis thread
    handed out), and counts as "other" only when that names none either.
    An analysis thread's sample that names no phase and whose stack was cut
    short takes the phase of that thread's latest sample naming one."""
    counts = {name: 0 for name, _, _ in BREAKDOWN}
    counts["other"] = 0
    placed = cut = 0
    main_phases = sorted((t, phase_of(frames)) for tid, t, frames in samples if tid == main_thread)
    times = [t for t, _ in main_phases]
    named = [(t, name) for t, name in main_phases if name is not None]
    named_times = [t for t, _ in named]
    for tid, t, frames in samples:
        name = phase_of(frames)
        if name is None and tid != main_thread:
            i = bisect.bisect_right(times, t) - 1
            name = main_phases[i][1] if i >= 0 else None
            placed += name is not None
        elif name is None and cut_short(frames):
            i = bisect.bisect_right(named_times, t) - 1
            name = named[i][1] if i >= 0 else None
            cut += name is not None
        counts[name or "other"] += 1
    return counts, placed, cut


def samples_of(data):
    """(thread, time, frames) of every sample of a perf data file."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,ip,sym"], capture_output=True, text=True,
                          check=True).stdout
    out, cur = [], None
    for line in text.splitlines():
        if line.strip() and not line.startswith("\t"):
            if cur:
                out.append(cur)
            head = line.split()
            cur = (int(head[0]), float(head[1].rstrip(":")), [])
        elif line.strip() and cur:
            cur[2].append(line.strip())
    if cur:
        out.append(cur)
    return out


def spans(times, gap=0.1):
    """Total length of the runs of sample times less than `gap` apart."""
    if not times:
        return 0.0
    times = sorted(times)
    total, start, last = 0.0, times[0], times[0]
    for t in times[1:]:
        if t - last > gap:
            total += last - start + 1.0 / RATE
            start = t
        last = t
    return total + last - start + 1.0 / RATE


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=int, default=40)
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--work", default=None)
    ap.add_argument("--build-dir", default=os.path.join(brick_runs.TOP, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    a = ap.parse_args()
    if not a.no_build:
        brick_runs.build(a.build_dir)
    bindir = os.path.join(a.build_dir, "bin")
    work = a.work or tempfile.mkdtemp(prefix="brick-phases.")
    folder = os.path.join(work, f"n{a.size}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "brick.model"), "w") as f:
        f.write(brick_runs.model_text(a.size, "sparse"))
    subprocess.run([os.path.join(bindir, "make-model"), "brick.model", "brick"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    print(f"machine: {os.cpu_count()} processors; N = {a.size} ({a.size ** 3} elements); models in {work}")
    print(f"{'thr':>3} {'wall s':>7} {'load':>5} " + " ".join(f"{p + ' s':>22} {'share':>6}" for p in PHASES) +
          f" {'together':>9}")
    tables = []
    for t in [int(x) for x in a.threads.split(",") if x]:
        data = os.path.join(work, f"perf-{t}.data")
        env = dict(os.environ, OMP_NUM_THREADS=str(t))
        load = brick_runs.load()
        started = time.monotonic()
        subprocess.run(["perf", "record", "-q", "-F", str(RATE), "--call-graph", "dwarf,16384", "-o", data,
                        os.path.join(bindir, "NOLVA"), "-batch", "brick"], cwd=folder, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - started
        samples = samples_of(data)
        main_thread = max({s[0] for s in samples},
                          key=lambda tid: sum(1 for s in samples if s[0] == tid and
                                              any("MAIN_PROGRAM" in f for f in s[2])))
        mine = [s for s in samples if s[0] == main_thread]
        run_wall = max(s[1] for s in samples) - min(s[1] for s in samples)
        row, together = [], 0.0
        for key in PHASES.values():
            secs = spans([s[1] for s in mine if any(key in f for f in s[2])])
            together += secs
            row.append(f"{secs:22.2f} {100 * secs / run_wall:5.1f}%")
        print(f"{t:>3} {wall:7.2f} {load:>5} " + " ".join(row) + f" {100 * together / run_wall:8.1f}%")
        counts, placed, cut = breakdown(samples, main_thread)
        total = sum(counts.values())
        tables.append((t, counts, total, placed, cut))
        os.remove(data)
    for t, counts, total, placed, cut in tables:
        print()
        print(f"{t} thread(s): CPU time of the run by phase ({total / RATE:.2f} s sampled; "
              f"{placed / RATE:.2f} s of the worker threads placed by the analysis thread's phase, "
              f"{cut / RATE:.2f} s of its own cut-short stacks by its latest named phase)")
        for name, c in counts.items():
            print(f"  {name:<26} {c / RATE:7.2f} s {100 * c / total:6.1f}%")


if __name__ == "__main__":
    main()
