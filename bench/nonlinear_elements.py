#!/usr/bin/python3
"""Whole nonlinear static runs of cantilevers of each element kind whose
stiffness the worker pool forms: NOLVA on one and on more threads.

  brick20  elastic-plastic 20-node bricks (NX x NY x NZ cells)
  tet10    elastic-plastic 10-node tetrahedra (six to a cell)
  tet4     elastic-plastic 4-node tetrahedra (six to a cell)
  shell    elastic-plastic four-node thick shells under large displacements
           (a strip 10 x 1 of 4 NX x 2 NY cells, thickness 0.1)

Each cantilever is fixed at x = 0 and loaded along -z at its tip nodes past
first yield at the root, in fixed increments with full Newton iterations
(the tangent formed at every iteration) on the sparse solver, or on the
skyline solver (one thread in any run: the runs on several threads gain
from the element passes alone). The runs of
each thread count alternate, several rounds; the table gives the median wall
and CPU times, the speed-up over one thread, the load of the machine, and
how far the displacements of the runs on several threads are from those of
one thread (the sparse solver's sums may differ in the last bits between
thread counts; the element matrices may not: the tests compare whole runs
on the skyline solver byte for byte).

The 8-node bricks (plastic and under large displacements) and their
comparison with CalculiX are bench/nonlinear_runs.py's.

    bench/nonlinear_elements.py [--kinds brick20,tet10,tet4,shell]
                                [--size 16,3,3] [--threads 1,4] [--rounds 3]
                                [--solver sparse|skyline]
                                [--work DIR] [--build-dir DIR] [--no-build]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brick_runs  # noqa: E402

E, NU, YIELD, TANGENT = 200000.0, 0.3, 250.0, 20000.0
STEPS = 4


def controls(solver_option):
    return ["control end_time 1.0", f"control input_increment {1.0 / STEPS}", "control iteration_limit 30",
            "control ITERATION_METHOD 2", "control reform_interval 1", "control equilibrium_interval 1",
            "control SOLUTION_CONTROL_MODE 0", f"control SOLVER_OPTION {solver_option}"]


class Mesh:
    def __init__(self):
        self.nodes, self.elements, self.at = [], [], {}

    def node(self, key, xyz):
        if key not in self.at:
            self.nodes.append(xyz)
            self.at[key] = len(self.nodes)
        return self.at[key]


def brick20(nx, ny, nz):
    """Cells of 20-node bricks on a grid of half steps (edge 1)."""
    m = Mesh()
    g = lambda i, j, k: m.node((i, j, k), (i / 2, j / 2, k / 2))  # noqa: E731
    for ex in range(nx):
        for ey in range(ny):
            for ez in range(nz):
                x0, y0, z0 = 2 * ex, 2 * ey, 2 * ez
                x1, y1, z1, xm, ym, zm = x0 + 2, y0 + 2, z0 + 2, x0 + 1, y0 + 1, z0 + 1
                m.elements.append([g(x1, y1, z1), g(x0, y1, z1), g(x0, y0, z1), g(x1, y0, z1),
                                   g(x1, y1, z0), g(x0, y1, z0), g(x0, y0, z0), g(x1, y0, z0),
                                   g(xm, y1, z1), g(x0, ym, z1), g(xm, y0, z1), g(x1, ym, z1),
                                   g(xm, y1, z0), g(x0, ym, z0), g(xm, y0, z0), g(x1, ym, z0),
                                   g(x1, y1, zm), g(x0, y1, zm), g(x0, y0, zm), g(x1, y0, zm)])
    return m


def tetrahedra(nx, ny, nz, ten):
    """Six tetrahedra to a unit cell, positively oriented; midside nodes
    with ten."""
    m = Mesh()
    g = lambda i, j, k: m.node((i, j, k), (float(i), float(j), float(k)))  # noqa: E731

    def mid(a, b):
        p, q = m.nodes[a - 1], m.nodes[b - 1]
        return m.node(("mid",) + tuple(sorted((a, b))), tuple(0.5 * (s + t) for s, t in zip(p, q)))

    def volume(v):
        p = [m.nodes[n - 1] for n in v]
        a, b, c = ([p[s][d] - p[0][d] for d in range(3)] for s in (1, 2, 3))
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + \
            a[2] * (b[0] * c[1] - b[1] * c[0])

    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                for perm in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
                    at = [i, j, k]
                    v = [g(*at)]
                    for s in perm:
                        at[s] += 1
                        v.append(g(*at))
                    if volume(v) < 0:
                        v[1], v[2] = v[2], v[1]
                    if ten:
                        v += [mid(v[a], v[b]) for a, b in ((0, 1), (1, 2), (2, 0), (0, 3), (1, 3), (2, 3))]
                    m.elements.append(v)
    return m


def solid_model(kind, nx, ny, nz, solver_option):
    mesh = brick20(nx, ny, nz) if kind == "brick20" else tetrahedra(nx, ny, nz, kind == "tet10")
    library = {"brick20": 45, "tet10": 92, "tet4": 98}[kind]
    # The root moment of the tip load: 1.35 times the one of first yield.
    load = 1.35 * YIELD * ny * nz * nz / 6.0 / nx
    lines = controls(solver_option) + [f"group 1 {library} 0 0 0 0 1 0 0 0",
                          f"material 1 ex={E} nuxy={NU} slot26={YIELD} slot27={TANGENT}"]
    lines += [f"node {n} {x!r} {y!r} {z!r}" for n, (x, y, z) in enumerate(mesh.nodes, 1)]
    lines += [f"element {e} 1 1 0 " + " ".join(map(str, v)) for e, v in enumerate(mesh.elements, 1)]
    lines.append("restrain-plane x 0.0 111")
    tip = [n for n, p in enumerate(mesh.nodes, 1) if abs(p[0] - nx) < 1e-9]
    lines += [f"force {n} 3 {-load / len(tip)!r}" for n in tip]
    return "\n".join(lines) + "\n"


def shell_model(nx, ny, solver_option):
    gx, gy, length, width, t = 4 * nx, 2 * ny, 10.0, 1.0, 0.1
    node = lambda i, j: j * (gx + 1) + i + 1  # noqa: E731
    # The tip load: 1.35 times the one of first yield at the root.
    load = 1.35 * YIELD * width * t * t / 6.0 / length
    lines = controls(solver_option) + ["group 1 44 0 0 0 0 1 1 0 0",
                          f"material 1 ex={E} nuxy={NU} slot26={YIELD} slot27={TANGENT}", "fields .ITC 500",
                          f"real 1 1 {t}"]
    lines += [f"node {node(i, j)} {length * i / gx!r} {width * j / gy!r} 0.0" for j in range(gy + 1)
              for i in range(gx + 1)]
    e = 1
    for j in range(gy):
        for i in range(gx):
            lines.append(f"element {e} 1 1 1 {node(i, j)} {node(i + 1, j)} {node(i + 1, j + 1)} {node(i, j + 1)}")
            e += 1
    lines.append("restrain-plane x 0.0 111111")
    lines += [f"force {node(gx, j)} 3 {-load / (gy + 1)!r}" for j in range(gy + 1)]
    return "\n".join(lines) + "\n"


def make(bindir, folder, text):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "beam.model"), "w") as f:
        f.write(text)
    subprocess.run([os.path.join(bindir, "make-model"), "beam.model", "beam"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kinds", default="brick20,tet10,tet4,shell")
    ap.add_argument("--size", default="16,3,3", help="NX,NY,NZ")
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--solver", default="sparse", choices=("sparse", "skyline"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--build-dir", default=os.path.join(brick_runs.TOP, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    args = ap.parse_args()
    nx, ny, nz = (int(v) for v in args.size.split(","))
    threads = [int(v) for v in args.threads.split(",")]
    if not args.no_build:
        brick_runs.build(args.build_dir)
    bindir = os.path.join(args.build_dir, "bin")
    work = args.work or tempfile.mkdtemp(prefix="nonlinear-elements-")
    print(f"size {nx} x {ny} x {nz}, {args.solver} solver, {STEPS} increments, threads {threads}, {args.rounds} rounds; work {work}")
    print(f"{'kind':8} {'threads':>7} {'wall s':>8} {'cpu s':>8} {'speed-up':>8} {'load':>6}  answers")
    for kind in args.kinds.split(","):
        option = brick_runs.SOLVER_OPTION[args.solver]
        text = shell_model(nx, ny, option) if kind == "shell" else solid_model(kind, nx, ny, nz, option)
        folders = {n: os.path.join(work, f"{kind}-{n}") for n in threads}
        for n, folder in folders.items():
            make(bindir, folder, text)
        times = {n: [] for n in threads}
        loads = []
        for _ in range(args.rounds):
            for n, folder in folders.items():
                brick_runs.remove_outputs(folder, "beam")
                wall, cpu, _, status = brick_runs.timed([os.path.join(bindir, "NOLVA"), "-batch", "beam"], folder,
                                                        dict(os.environ, OMP_NUM_THREADS=str(n)))
                if status != 1:
                    print(f"{kind}: NOLVA on {n} threads ended with status {status}")
                times[n].append((wall, cpu))
                loads.append(float(brick_runs.load()))
        one = brick_runs.nolva_displacements(os.path.join(folders[threads[0]], "beam.OUT"))
        base = statistics.median(w for w, _ in times[threads[0]])
        for n in threads:
            wall = statistics.median(w for w, _ in times[n])
            cpu = statistics.median(c for _, c in times[n])
            u = brick_runs.nolva_displacements(os.path.join(folders[n], "beam.OUT"))
            d = brick_runs.difference(u, one)[0]
            note = "" if n == threads[0] else f"{d:.1e} from {threads[0]} thread(s)" + \
                ("" if d <= brick_runs.ROUND_OFF else "  DIFFERENT")
            if not u:
                note = "NO DISPLACEMENTS"
            print(f"{kind:8} {n:7d} {wall:8.2f} {cpu:8.2f} {base / wall:8.2f} {statistics.median(loads):6.1f}  {note}")


if __name__ == "__main__":
    main()
