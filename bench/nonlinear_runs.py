#!/usr/bin/python3
"""Nonlinear static runs of a brick cantilever: NOLVA against CalculiX
(Debian calculix-ccx) with the same mesh, loads and fixed increments.

The cantilever is NX x NY x NZ 8-node solids (default 64 x 8 x 10, edge 1:
19,008 equations), fixed at x = 0 and loaded in -z by equal forces at every
node of the face x = NX. Two cases:

  plastic  bilinear von Mises plasticity (E 200000, nu 0.3, yield 250,
           tangent modulus 20000; CalculiX: the same curve as stress over
           plastic strain), small displacements, a tip load of 1.35 times
           the load of first yield at the root;
  large    elastic (E 200000, nu 0.3) under large displacements (NOLVA's
           co-rotational solid, CalculiX's NLGEOM), a dead tip load of
           2 EI / L^2 (the tip turns by about 35 degrees).

Both programs take the load in the same fixed increments (--increments,
default 5) with full Newton iterations (NOLVA: the tangent re-formed at
every iteration; CalculiX: *STATIC, DIRECT). The elements are the nearest
pairs: NOLVA's plastic solid is fully integrated like CalculiX's C3D8, and
its elastic solid, an assumed-stress element, bends like the
incompatible-mode C3D8I. The answers therefore agree to the
discretisation, not to round-off; the table gives the mean tip deflection
of both and how far apart they are (--tolerance, default 2 %, flags a
larger difference). NOLVA's
runs on several threads are compared with its run on one thread, which
must agree to round-off (relative 1e-9 in the displacement norm).

The candidates run alternately, on each thread count, several rounds; the
table gives the median wall and CPU times, the ratio to CalculiX, the
peak memory, the iterations of each program (each one a solution with a
freshly factorised tangent: NOLVA's first solution of every increment and
one per convergence check, CalculiX's iterations) and the load
(uptime) during the runs, which says how far to trust the times on a
shared machine.

With --reference BUILD_DIR the answers are checked against the program of
another build as in brick_runs.py: on one thread every output file the same
byte for byte (leaving out times), on several the displacements within
round-off.

    bench/nonlinear_runs.py [--cases plastic,large] [--size 64,8,10]
                            [--increments 5] [--threads 1,4] [--rounds 3]
                            [--work DIR] [--build-dir DIR] [--no-build]
                            [--reference BUILD_DIR]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brick_runs  # noqa: E402

E, NU, YIELD, TANGENT = 200000.0, 0.3, 250.0, 20000.0


def node_id(nx, ny, i, j, k):
    """Node numbers of make-model's brick statement: x fastest, then y, then z."""
    return 1 + i + (nx + 1) * (j + (ny + 1) * k)


def tip_nodes(nx, ny, nz):
    return [node_id(nx, ny, nx, j, k) for k in range(nz + 1) for j in range(ny + 1)]


def tip_load(case, nx, ny, nz):
    """Total tip load in -z."""
    b, h, length = float(ny), float(nz), float(nx)
    if case == "plastic":
        first_yield = YIELD * b * h * h / 6.0 / length
        return 1.35 * first_yield
    ei = E * b * h ** 3 / 12.0
    return 2.0 * ei / length ** 2


def nolva_model(case, nx, ny, nz, increments):
    inc = 1.0 / increments
    lines = [
        "control end_time 1.0", f"control input_increment {inc!r}", "control iteration_limit 30",
        "control ITERATION_METHOD 2", "control reform_interval 1", "control equilibrium_interval 1",
        "control step_adjustment_limit 5", "control SOLUTION_CONTROL_MODE 0", "control SOLVER_OPTION 0",
    ]
    if case == "plastic":
        lines += ["group 1 45 0 0 0 0 1", f"material 1 ex={E} nuxy={NU} slot26={YIELD} slot27={TANGENT}"]
    else:
        lines += ["group 1 45 0 0 0 0 0 1", f"material 1 ex={E} nuxy={NU}"]
    lines += [f"brick 1 1  1 1 0  0.0 0.0 0.0  {nx}.0 {ny}.0 {nz}.0  {nx} {ny} {nz}", "restrain-plane x 0.0 111"]
    tip = tip_nodes(nx, ny, nz)
    f = tip_load(case, nx, ny, nz) / len(tip)
    lines += [f"force {n} 3 {-f!r}" for n in tip]
    return "\n".join(lines) + "\n"


def ccx_deck(case, nx, ny, nz, increments):
    out = ["*HEADING", f"cantilever {case}", "*NODE, NSET=NALL"]
    for k in range(nz + 1):
        for j in range(ny + 1):
            for i in range(nx + 1):
                out.append(f"{node_id(nx, ny, i, j, k)}, {i}.0, {j}.0, {k}.0")
    out.append(f"*ELEMENT, TYPE={'C3D8' if case == 'plastic' else 'C3D8I'}, ELSET=EALL")
    e = 1
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                n = lambda a, b, c: node_id(nx, ny, a, b, c)  # noqa: E731
                c = [n(i, j, k), n(i + 1, j, k), n(i + 1, j + 1, k), n(i, j + 1, k),
                     n(i, j, k + 1), n(i + 1, j, k + 1), n(i + 1, j + 1, k + 1), n(i, j + 1, k + 1)]
                out.append(f"{e}, " + ", ".join(map(str, c)))
                e += 1
    fixed = [node_id(nx, ny, 0, j, k) for k in range(nz + 1) for j in range(ny + 1)]
    out.append("*NSET, NSET=FIXED")
    out += [", ".join(map(str, fixed[a:a + 16])) for a in range(0, len(fixed), 16)]
    out += ["*BOUNDARY", "FIXED, 1, 3, 0.0", "*MATERIAL, NAME=STEEL", "*ELASTIC", f"{E}, {NU}"]
    if case == "plastic":
        slope = E * TANGENT / (E - TANGENT)  # stress over plastic strain
        out += ["*PLASTIC", f"{YIELD}, 0.0", f"{YIELD + slope}, 1.0"]
    out += ["*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL"]
    out += ["*STEP, NLGEOM, INC=1000" if case == "large" else "*STEP, INC=1000", "*STATIC, DIRECT",
            f"{1.0 / increments!r}, 1.0", "*CLOAD"]
    tip = tip_nodes(nx, ny, nz)
    f = tip_load(case, nx, ny, nz) / len(tip)
    out += [f"{n}, 3, {-f!r}" for n in tip]
    out += ["*NODE PRINT, NSET=NALL", "U", "*END STEP"]
    return "\n".join(out) + "\n"


def nolva_iterations(folder, increments):
    """Solutions of the run: each increment's first one and one per
    convergence check (the convergence measure lines of the trace, .VS0)."""
    path = os.path.join(folder, "beam.VS0")
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        return increments + sum(1 for line in f if line.startswith("  rats"))


def ccx_iterations(folder):
    """Iterations of the run from CalculiX's status file (column ATT/ITRS)."""
    path = os.path.join(folder, "beam.sta")
    if not os.path.exists(path):
        return None
    total = 0
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) >= 5 and w[0].isdigit() and w[1].isdigit():
                total += int(w[3])
    return total


def tip_deflection(u, nodes):
    vals = [u[n][2] for n in nodes if n in u]
    return sum(vals) / len(vals) if vals else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cases", default="plastic,large")
    ap.add_argument("--size", default="64,8,10", help="NX,NY,NZ")
    ap.add_argument("--increments", type=int, default=5)
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--tolerance", type=float, default=0.02)
    ap.add_argument("--work", default=None)
    ap.add_argument("--build-dir", default=os.path.join(brick_runs.TOP, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--reference", default=None, help="build folder of the program whose answers must be matched")
    a = ap.parse_args()
    if not a.no_build:
        brick_runs.build(a.build_dir)
    bindir = os.path.join(a.build_dir, "bin")
    ccx = shutil.which("ccx")
    if not ccx:
        sys.exit("ccx not found (Debian package calculix-ccx)")
    nx, ny, nz = (int(x) for x in a.size.split(","))
    threads = [int(x) for x in a.threads.split(",") if x]
    work = a.work or tempfile.mkdtemp(prefix="nonlinear-runs.")
    equations = 3 * ((nx + 1) * (ny + 1) * (nz + 1) - (ny + 1) * (nz + 1))
    print(f"machine: {os.cpu_count()} processors; load at start {brick_runs.load()}; models in {work}")
    print(f"cantilever {nx} x {ny} x {nz} solids, {equations} equations, {a.increments} fixed increments")

    for case in [c for c in a.cases.split(",") if c]:
        folders = {}
        for prog in ("nolva", "ccx"):
            for t in threads:
                d = os.path.join(work, f"{case}-{prog}-{t}")
                os.makedirs(d, exist_ok=True)
                folders[(prog, t)] = d
                if prog == "ccx":
                    with open(os.path.join(d, "beam.inp"), "w") as f:
                        f.write(ccx_deck(case, nx, ny, nz, a.increments))
                else:
                    desc = os.path.join(d, "beam.model")
                    with open(desc, "w") as f:
                        f.write(nolva_model(case, nx, ny, nz, a.increments))
                    subprocess.run([os.path.join(bindir, "make-model"), desc, os.path.join(d, "beam")], check=True,
                                   stdout=subprocess.DEVNULL)
        times = {key: [] for key in folders}
        loads = []
        for _ in range(a.rounds):
            for t in threads:
                for prog in ("nolva", "ccx"):
                    env = brick_runs.thread_env(t, ccx=prog == "ccx")
                    if prog == "ccx":
                        cmd = [ccx, "beam"]
                    else:
                        cmd = [os.path.join(bindir, "NOLVA"), "-batch", "beam"]
                        brick_runs.remove_outputs(folders[(prog, t)], "beam")
                    loads.append(float(brick_runs.load()))
                    times[(prog, t)].append(brick_runs.timed(cmd, folders[(prog, t)], env))
        disp = {}
        for (prog, t), d in folders.items():
            disp[(prog, t)] = (brick_runs.ccx_displacements(os.path.join(d, "beam.dat")) if prog == "ccx"
                               else brick_runs.nolva_displacements(os.path.join(d, "beam.OUT")))
        checks = []
        if a.reference:
            one = folders[("nolva", threads[0])]
            ref = brick_runs.reference_run(os.path.join(a.reference, "bin"), one, "beam", one + "-reference")
            ref_u = brick_runs.nolva_displacements(os.path.join(ref, "beam.OUT"))
            for t in threads:
                folder = folders[("nolva", t)]
                brick_runs.clean_run(bindir, folder, "beam", t)
                if t == 1:
                    differ = brick_runs.same_answers(folder, ref, "beam")
                    checks.append("1 thread: " + ("every output file the same" if not differ
                                                  else "DIFFERENT " + " ".join(differ)))
                else:
                    d = brick_runs.difference(brick_runs.nolva_displacements(os.path.join(folder, "beam.OUT")),
                                              ref_u)[0]
                    checks.append(f"{t} threads: displacements {d:.2e} apart" +
                                  ("" if d <= brick_runs.ROUND_OFF else "  DIFFERENT"))
        tip = tip_nodes(nx, ny, nz)
        print()
        print(f"{case}: {a.rounds} rounds; load during the runs {min(loads):.1f} to {max(loads):.1f} "
              f"on {os.cpu_count()} processors")
        print(f"{'program':<7} {'thr':>3} {'wall s':>8} {'cpu s':>8} {'wall/ccx':>9} {'cpu/ccx':>8} {'peak MB':>8} "
              f"{'iters':>6} {'tip uz':>11} {'vs ccx':>9} {'vs 1 thr':>9}")
        base = disp.get(("nolva", threads[0]), {})
        for t in threads:
            ref = times[("ccx", t)]
            ref_wall = statistics.median(r[0] for r in ref)
            ref_cpu = statistics.median(r[1] for r in ref)
            tip_ccx = tip_deflection(disp[("ccx", t)], tip)
            for prog in ("nolva", "ccx"):
                rs = times[(prog, t)]
                wall = statistics.median(r[0] for r in rs)
                cpu = statistics.median(r[1] for r in rs)
                peak = max(r[2] for r in rs)
                failed = any(r[3] not in (0, 1) for r in rs)
                iters = (ccx_iterations(folders[(prog, t)]) if prog == "ccx"
                         else nolva_iterations(folders[(prog, t)], a.increments))
                tip_u = tip_deflection(disp[(prog, t)], tip)
                flags = []
                if prog == "nolva":
                    vs_ccx = abs(tip_u - tip_ccx) / abs(tip_ccx) if tip_ccx else math.nan
                    vs_one = brick_runs.difference(disp[(prog, t)], base)[0] if t != threads[0] else 0.0
                    if not vs_ccx <= a.tolerance:
                        flags.append("DIFFERS FROM CCX")
                    if not vs_one <= 1e-9:
                        flags.append("DIFFERS FROM 1 THREAD")
                    col = f"{vs_ccx:9.2e} {vs_one:9.2e}"
                else:
                    col = f"{'-':>9} {'-':>9}"
                if failed:
                    flags.append("FAILED")
                print(f"{prog:<7} {t:>3} {wall:8.2f} {cpu:8.2f} {wall / ref_wall:9.2f} {cpu / ref_cpu:8.2f} "
                      f"{peak:8.0f} {iters if iters is not None else '-':>6} {tip_u:11.5e} {col}"
                      f"{'  ' + ', '.join(flags) if flags else ''}")
        if checks:
            print("against the reference: " + "; ".join(checks))
    print()
    print(f"load at end {brick_runs.load()}")


if __name__ == "__main__":
    main()
