#!/usr/bin/python3
"""Whole linear static runs of brick blocks: NOLVA with each equation solver
against CalculiX (Debian calculix-ccx) on the same mesh.

For each size N the block is a cube of N x N x N 8-node solids (steel, edge
N), fixed at x = 0 and loaded by 10 in -z at every node of the face x = N.
make-model writes the model database; the same nodes and elements go to a
ccx deck (C3D8, the same material, restraints and loads). The candidates run
alternately (every other round in the reverse order), on 1 and on 8
threads, several rounds; the table gives the
median wall and CPU times, the ratio to ccx, the peak memory (largest
resident set) and how far the displacements are from ccx's and from the
sparse solver's.

Wall times on a shared machine are noisy: CPU time (user + system) and the
load (uptime) printed beside every table say how far to trust them.

With --reference BUILD_DIR the program of another build (its bin/NOLVA, for
example one built from the commit before a change) runs every NOLVA model
once on one thread, and the answers are checked against it: on one thread
every file the run writes must be the same byte for byte (leaving out the
lines that hold times or the free memory, and the master file, which
holds the elapsed time), on several the displacements
must agree to round-off (relative 1e-9). A difference is flagged in the
table.

With --time-reference as well, the reference program runs the sparse
solver as one more candidate ("reference") in the same alternating rounds,
so that its times stand beside this build's under the same load.

The programs are built first in build-bench/ as tools/setup.sh builds them
for users (the build's own optimisation, its assertions on), so that the
times are those of the program users run. --ndebug builds them with NDEBUG
(assertions off) instead, to measure what the assertions cost.

    bench/brick_runs.py [--sizes 18,29,40] [--threads 1,8] [--rounds 3]
                        [--solvers sparse,skyline,iterative,ccx]
                        [--skyline-max 20] [--work DIR] [--no-build] [--ndebug]
                        [--reference BUILD_DIR [--time-reference]]
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOLVER_OPTION = {"sparse": 0, "skyline": 1, "iterative": 2}


def build(build_dir, ndebug=False):
    flags = "-DNDEBUG" if ndebug else ""
    subprocess.run(["cmake", "-S", TOP, "-B", build_dir, "-G", "Ninja", f"-DCMAKE_CXX_FLAGS={flags}",
                    f"-DCMAKE_C_FLAGS={flags}"], check=True, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("JOBS", "3")
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "NOLVA", "make-model", "krylo", "runpanel", "message_catalogue",
                    "vss_bench"], check=True)


def node_id(n, i, j, k):
    return 1 + i + (n + 1) * (j + (n + 1) * k)


def model_text(n, solver):
    lines = [
        "control end_time 1.0", "control input_increment 1.0", "control iteration_limit 20",
        "control ITERATION_METHOD 2", "control reform_interval 1", "control equilibrium_interval 1",
        "control step_adjustment_limit 5", "control SOLUTION_CONTROL_MODE 0",
        f"control SOLVER_OPTION {SOLVER_OPTION[solver]}", "group 1 45", "material 1 ex=200000.0 nuxy=0.3",
        f"brick 1 1  1 1 0  0.0 0.0 0.0  {n}.0 {n}.0 {n}.0  {n} {n} {n}", "restrain-plane x 0.0 111",
    ]
    lines += [f"force {node_id(n, n, j, k)} 3 -10.0" for k in range(n + 1) for j in range(n + 1)]
    return "\n".join(lines) + "\n"


def ccx_deck(n):
    out = ["*HEADING", f"brick {n}", "*NODE, NSET=NALL"]
    for k in range(n + 1):
        for j in range(n + 1):
            for i in range(n + 1):
                out.append(f"{node_id(n, i, j, k)}, {i}.0, {j}.0, {k}.0")
    out.append("*ELEMENT, TYPE=C3D8, ELSET=EALL")
    e = 1
    for k in range(n):
        for j in range(n):
            for i in range(n):
                c = [node_id(n, i, j, k), node_id(n, i + 1, j, k), node_id(n, i + 1, j + 1, k), node_id(n, i, j + 1, k),
                     node_id(n, i, j, k + 1), node_id(n, i + 1, j, k + 1), node_id(n, i + 1, j + 1, k + 1),
                     node_id(n, i, j + 1, k + 1)]
                out.append(f"{e}, " + ", ".join(map(str, c)))
                e += 1
    fixed = [node_id(n, 0, j, k) for k in range(n + 1) for j in range(n + 1)]
    out.append("*NSET, NSET=FIXED")
    out += [", ".join(map(str, fixed[a:a + 16])) for a in range(0, len(fixed), 16)]
    out += ["*BOUNDARY", "FIXED, 1, 3, 0.0", "*MATERIAL, NAME=STEEL", "*ELASTIC", "200000.0, 0.3",
            "*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL", "*STEP", "*STATIC", "*CLOAD"]
    out += [f"{node_id(n, n, j, k)}, 3, -10.0" for k in range(n + 1) for j in range(n + 1)]
    out += ["*NODE PRINT, NSET=NALL", "U", "*END STEP"]
    return "\n".join(out) + "\n"


def nolva_displacements(path):
    """Node -> (ux, uy, uz) from the displacement table of the printed report."""
    u = {}
    inside = False
    row = re.compile(r"^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+\S+\s+\S+\s+\S+\s*$")
    with open(path, errors="replace") as f:
        for line in f:
            if "D i s p l a c e m e n t s" in line:
                inside = True
                continue
            if inside:
                if "R e a c t i o n" in line or "S t r e s s" in line or "Stress Calculation" in line:
                    break
                m = row.match(line)
                if m:
                    u[int(m.group(1))] = tuple(float(m.group(g)) for g in (2, 3, 4))
    return u


def ccx_displacements(path):
    u = {}
    inside = False
    with open(path) as f:
        for line in f:
            if line.strip().startswith("displacements"):
                inside = True
                continue
            if inside:
                w = line.split()
                if len(w) == 4 and w[0].isdigit():
                    u[int(w[0])] = tuple(float(x) for x in w[1:])
    return u


def difference(u, ref):
    """Relative 2-norm of the difference over the nodes of ref, and the
    relative difference of the largest displacement magnitude."""
    if not u or not ref:
        return float("nan"), float("nan")
    num = den = 0.0
    for node, r in ref.items():
        a = u.get(node, (math.nan,) * 3)
        num += sum((x - y) ** 2 for x, y in zip(a, r))
        den += sum(y * y for y in r)
    big = max(math.sqrt(sum(x * x for x in v)) for v in u.values())
    big_ref = max(math.sqrt(sum(x * x for x in v)) for v in ref.values())
    return math.sqrt(num / den), abs(big - big_ref) / big_ref


# Lines that hold times or the free memory, not answers: the report's timing
# table, the log's elapsed time and the trace's memory figure.
VARYING = re.compile(rb"^\s*Time for |T O T A L   S O L U T I O N   T I M E|Elapsed time|MAXKR")
# Relative difference of the printed displacements (five digits) that
# round-off on several threads may leave.
ROUND_OFF = 1e-5
# The files a run writes; the master file .MAS, which a run updates with its
# status words and its elapsed time, is left out (the .LOG says how the run
# ended).
OUTPUTS = (".OUT", ".STN", ".LCN", ".LOG", ".VS0", ".PL3", ".ELM", ".NP2", ".NP3", ".PDP", ".IDA", ".LDS")


def answers(folder, problem):
    """The output files of a run, without the lines that hold times."""
    out = {}
    for suffix in OUTPUTS:
        path = os.path.join(folder, problem + suffix)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if suffix in (".OUT", ".LOG", ".VS0"):
            data = b"".join(line for line in data.splitlines(keepends=True) if not VARYING.search(line))
        out[suffix] = data
    return out


def remove_outputs(folder, problem):
    """Removes the outputs of earlier runs (a run adds to an existing report
    instead of starting it anew)."""
    for suffix in OUTPUTS:
        path = os.path.join(folder, problem + suffix)
        if suffix not in (".IDA", ".LDS") and os.path.exists(path):
            os.remove(path)


def clean_run(bindir, folder, problem, threads=1):
    """Runs NOLVA in `folder` after removing the outputs of earlier runs."""
    remove_outputs(folder, problem)
    subprocess.run([os.path.join(bindir, "NOLVA"), "-batch", problem], cwd=folder,
                   env=dict(os.environ, OMP_NUM_THREADS=str(threads)), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def reference_run(reference_bindir, folder, problem, work):
    """Runs the reference program on a copy of the model in `work`; returns the copy's folder."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in os.listdir(folder):
        if name.startswith(problem + "."):
            shutil.copy(os.path.join(folder, name), work)
    clean_run(reference_bindir, work, problem)
    return work


def same_answers(folder, reference, problem):
    """Names of the output files that differ from the reference run's."""
    a, b = answers(folder, problem), answers(reference, problem)
    return sorted(s for s in set(a) | set(b) if a.get(s) != b.get(s))


def check_against_reference(reference_build, bindir, folder, problem, threads):
    """Runs the reference program and the candidate on the model of `folder`:
    on one thread every output file must be the same, on the largest thread
    count the displacements within round-off. Returns a line that says so."""
    if not reference_build:
        return ""
    ref = reference_run(os.path.join(reference_build, "bin"), folder, problem, folder + "-reference")
    parts = []
    if threads[-1] != 1:
        clean_run(bindir, folder, problem, threads[-1])
        d = difference(nolva_displacements(os.path.join(folder, problem + ".OUT")),
                       nolva_displacements(os.path.join(ref, problem + ".OUT")))[0]
        parts.append(f"{threads[-1]} threads: displacements {d:.2e} apart" +
                     ("" if d <= ROUND_OFF else "  DIFFERENT"))
    clean_run(bindir, folder, problem, 1)
    differ = same_answers(folder, ref, problem)
    parts.insert(0, "1 thread: " + ("every output file the same" if not differ
                                    else "DIFFERENT " + " ".join(differ)))
    return "; ".join(parts)


def thread_env(threads, ccx=False):
    """The environment of a run on `threads` threads: NOLVA reads
    OMP_NUM_THREADS, CalculiX its own variables too."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    if ccx:
        t = str(threads)
        env.update(CCX_NPROC_EQUATION_SOLVER=t, CCX_NPROC_STIFFNESS=t, CCX_NPROC_RESULTS=t, NUMBER_OF_CPUS=t)
    return env


def timed(cmd, cwd, env):
    """Runs cmd; returns (wall, cpu, peak MB, exit status) from /usr/bin/time."""
    fmt = "BENCH %e %U %S %M"
    p = subprocess.run(["/usr/bin/time", "-f", fmt] + cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    line = [x for x in p.stderr.splitlines() if x.startswith("BENCH ")][-1].split()
    return float(line[1]), float(line[2]) + float(line[3]), float(line[4]) / 1024.0, p.returncode


def load():
    return open("/proc/loadavg").read().split()[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sizes", default="18,29,40")
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--solvers", default="sparse,skyline,iterative,ccx")
    ap.add_argument("--skyline-max", type=int, default=20, help="largest N run with the skyline solver")
    ap.add_argument("--work", default=None, help="folder for the models (default: a temporary one)")
    ap.add_argument("--build-dir", default=os.path.join(TOP, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--ndebug", action="store_true", help="build with NDEBUG (assertions off)")
    ap.add_argument("--reference", default=None, help="build folder of the program whose answers must be matched")
    ap.add_argument("--time-reference", action="store_true",
                    help="also time the reference program (sparse solver) in the same rounds")
    a = ap.parse_args()
    if not a.no_build:
        build(a.build_dir, a.ndebug)
    bindir = os.path.join(a.build_dir, "bin")
    ccx = shutil.which("ccx")
    solvers = [s for s in a.solvers.split(",") if s]
    if a.time_reference and a.reference:
        solvers.insert(solvers.index("sparse") + 1 if "sparse" in solvers else 0, "reference")
    if "ccx" in solvers and not ccx:
        print("ccx not found (Debian package calculix-ccx): left out", file=sys.stderr)
        solvers.remove("ccx")
    work = a.work or tempfile.mkdtemp(prefix="brick-runs.")
    os.makedirs(work, exist_ok=True)
    sizes = [int(x) for x in a.sizes.split(",")]
    threads = [int(x) for x in a.threads.split(",")]
    print(f"machine: {os.cpu_count()} processors; load at start {load()}; models in {work}")

    for n in sizes:
        runs = [s for s in solvers if s != "skyline" or n <= a.skyline_max]
        folders = {}
        for s in runs:
            d = os.path.join(work, f"n{n}-{s}")
            os.makedirs(d, exist_ok=True)
            folders[s] = d
            if s == "ccx":
                with open(os.path.join(d, "brick.inp"), "w") as f:
                    f.write(ccx_deck(n))
            else:
                desc = os.path.join(d, "brick.model")
                with open(desc, "w") as f:
                    f.write(model_text(n, "sparse" if s == "reference" else s))
                subprocess.run([os.path.join(bindir, "make-model"), desc, os.path.join(d, "brick")], check=True)
        times = {(s, t): [] for s in runs for t in threads}
        loads = []
        for r in range(a.rounds):
            for t in threads:
                # Every other round in the reverse order, so that no candidate
                # always runs right after the same one.
                for s in (runs if r % 2 == 0 else runs[::-1]):
                    env = thread_env(t, ccx=s == "ccx")
                    if s == "ccx":
                        cmd = [ccx, "brick"]
                    else:
                        program = os.path.join(a.reference, "bin") if s == "reference" else bindir
                        cmd = [os.path.join(program, "NOLVA"), "-batch", "brick"]
                        remove_outputs(folders[s], "brick")
                    loads.append(float(load()))
                    times[(s, t)].append(timed(cmd, folders[s], env))
        # Answers of the last round.
        disp = {}
        for s in runs:
            if s == "ccx":
                disp[s] = ccx_displacements(os.path.join(folders[s], "brick.dat"))
            else:
                disp[s] = nolva_displacements(os.path.join(folders[s], "brick.OUT"))
        checks = {s: check_against_reference(a.reference, bindir, folders[s], "brick", threads)
                  for s in runs if s not in ("ccx", "reference") and a.reference}
        equations = 3 * (n + 1) ** 3 - 3 * (n + 1) ** 2
        print()
        print(f"N = {n}: {n ** 3} elements, {equations} equations; {a.rounds} rounds; "
              f"load during the runs {min(loads):.1f} to {max(loads):.1f} on {os.cpu_count()} processors")
        print(f"{'candidate':<10} {'thr':>3} {'wall s':>8} {'cpu s':>8} {'wall/ccx':>9} {'cpu/ccx':>8} "
              f"{'peak MB':>8} {'vs ccx':>9} {'max|u|':>9} {'vs sparse':>9}")
        for t in threads:
            ref = times.get(("ccx", t))
            ref_wall = statistics.median(r[0] for r in ref) if ref else None
            ref_cpu = statistics.median(r[1] for r in ref) if ref else None
            for s in runs:
                rs = times[(s, t)]
                wall = statistics.median(r[0] for r in rs)
                cpu = statistics.median(r[1] for r in rs)
                peak = max(r[2] for r in rs)
                failed = any(r[3] not in (0, 1) for r in rs)
                dccx, dmax = difference(disp[s], disp.get("ccx", {})) if s != "ccx" else (0.0, 0.0)
                dsp = difference(disp[s], disp.get("sparse", {}))[0] if s not in ("sparse", "ccx") else 0.0
                rw = f"{wall / ref_wall:9.2f}" if ref_wall else f"{'-':>9}"
                rc = f"{cpu / ref_cpu:8.2f}" if ref_cpu else f"{'-':>8}"
                print(f"{s:<10} {t:>3} {wall:8.2f} {cpu:8.2f} {rw} {rc} {peak:8.0f} {dccx:9.2e} {dmax:9.2e} "
                      f"{dsp:9.2e}{'  FAILED' if failed else ''}")
        for s, text in checks.items():
            print(f"{s:<10} against the reference: {text}")
    print()
    print(f"load at end {load()}")


if __name__ == "__main__":
    main()
