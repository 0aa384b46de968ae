#!/usr/bin/env python3
"""Writes the benchmark examples whose meshes are too long to write by hand:

    examples/nafems-le1-coarse.model   NAFEMS LE1, 8 x 3 elements
    examples/nafems-le1.model          NAFEMS LE1, 16 x 6 elements
    examples/nafems-le1-solid.model    NAFEMS LE1, 16 x 6 20-node hexahedra
    examples/thick-cylinder.model      Lame's thick cylinder, axisymmetric
    examples/hertz-cylinder.model      a cylinder pressed on a block, Hertz

Run from the top of the source tree:  tools/example-meshes.py
Each file's head states what it models, how to run it and the reference
values that the validation test (tests/examples) compares with.
"""
import argparse
import math
import os
import sys

CONTROLS = """\
# Analysis options: a static run under force control in one step.
control end_time 1.0
control input_increment 1.0
control iteration_limit 20
control ITERATION_METHOD 2
control reform_interval 1
control equilibrium_interval 1
control step_adjustment_limit 5
control SOLUTION_CONTROL_MODE 0
control SOLVER_OPTION {solver}
"""


def quadratic_edge_loads(points, traction):
    """Consistent nodal forces of a 3-node edge (end, middle, end) under a
    traction given per unit length as a function of the edge tangent
    (dx, dy) -> (fx, fy); two-point Gauss rule (exact for the quadratic
    edge's cubic integrand)."""
    forces = [[0.0, 0.0] for _ in range(3)]
    for xi in (-1 / math.sqrt(3), 1 / math.sqrt(3)):
        N = (0.5 * xi * (xi - 1), 1 - xi * xi, 0.5 * xi * (xi + 1))
        dN = (xi - 0.5, -2 * xi, xi + 0.5)
        dx = sum(dN[k] * points[k][0] for k in range(3))
        dy = sum(dN[k] * points[k][1] for k in range(3))
        fx, fy = traction(dx, dy)
        for k in range(3):
            forces[k][0] += N[k] * fx
            forces[k][1] += N[k] * fy
    return forces


class QuadMesh:
    """8-node quadrilaterals on a structured (i, j) grid of half steps:
    corners at even indices; `place(i, j)` gives a node's coordinates."""

    def __init__(self, ni, nj, place):
        self.place = place
        self.nodes = {}
        self.order = []
        self.elements = []
        for ej in range(nj):
            for ei in range(ni):
                i0, i1, j0, j1 = 2 * ei, 2 * ei + 2, 2 * ej, 2 * ej + 2
                corners = [(i1, j1), (i0, j1), (i0, j0), (i1, j0)]
                midsides = [(i0 + 1, j1), (i0, j0 + 1), (i0 + 1, j0), (i1, j0 + 1)]
                self.elements.append([self.node(k) for k in corners + midsides])

    def node(self, key):
        if key not in self.nodes:
            self.order.append(key)
            self.nodes[key] = len(self.order)
        return self.nodes[key]

    def xy(self, key):
        return self.place(*key)


def fmt(v):
    s = "%.10g" % v
    return "0.0" if s in ("0", "-0") else s


def write_mesh(out, mesh, group_line, restraint, forces):
    out.append(group_line)
    for key in mesh.order:
        x, y = mesh.xy(key)
        out.append("node %d %s %s 0.0" % (mesh.nodes[key], fmt(x), fmt(y)))
    for e, nodes in enumerate(mesh.elements, 1):
        out.append("element %d 1 1 1 %s" % (e, " ".join(map(str, nodes))))
    for key in mesh.order:
        out.append("restraint %d %d" % (mesh.nodes[key], restraint(key)))
    for (n, dof), value in sorted(forces.items()):
        if abs(value) > 0:
            out.append("force %d %d %s" % (n, dof, fmt(value)))


def le1_point(nt, nr, i, j):
    """The point (i, j) of the LE1 grid of half steps: i through the width
    of the membrane (inner to outer ellipse), j around it (x axis to y
    axis), on the ellipses x = a(t) cos(theta), y = b(t) sin(theta),
    a = 2 + 1.25 t, b = 1 + 1.75 t."""
    t = i / (2.0 * nr)
    theta = 0.5 * math.pi * j / (2.0 * nt)
    x = (2 + 1.25 * t) * math.cos(theta)
    y = (1 + 1.75 * t) * math.sin(theta)
    if j == 2 * nt:
        x = 0.0
    if j == 0:
        y = 0.0
    return x, y


def le1(nt, nr, coarse):
    """A quarter of the elliptic membrane: i runs through the thickness of
    the membrane (inner to outer ellipse), j around it (from the x axis to
    the y axis); the mesh lines join the points of equal parametric angle
    of the ellipses x = a(t) cos(theta), y = b(t) sin(theta), a = 2 + 1.25 t,
    b = 1 + 1.75 t, which makes the inner edge (t = 0) and the outer edge
    (t = 1) exact ellipses."""
    thickness, p = 0.1, 10.0
    mesh = QuadMesh(nr, nt, lambda i, j: le1_point(nt, nr, i, j))
    forces = {}
    # Outward pressure p on the outer edge: (dy, -dx) p thickness per unit
    # of the edge parameter (the edge runs counter-clockwise).
    for ej in range(nt):
        keys = [(2 * nr, 2 * ej + k) for k in range(3)]
        f = quadratic_edge_loads([mesh.xy(k) for k in keys], lambda dx, dy: (p * thickness * dy, -p * thickness * dx))
        for k, key in enumerate(keys):
            n = mesh.node(key)
            forces[(n, 1)] = forces.get((n, 1), 0.0) + f[k][0]
            forces[(n, 2)] = forces.get((n, 2), 0.0) + f[k][1]

    def restraint(key):
        code = 100  # out of the plane
        if key[1] == 0:
            code += 10  # on the x axis: no y displacement
        if key[1] == 2 * nt:
            code += 1  # on the y axis: no x displacement
        return code

    # Forces on restrained DOFs go to the supports: leave them out.
    for (n, dof) in list(forces):
        key = mesh.order[n - 1]
        if (dof == 2 and key[1] == 0) or (dof == 1 and key[1] == 2 * nt):
            del forces[(n, dof)]
    D = mesh.node((0, 0))
    name = "nafems-le1-coarse" if coarse else "nafems-le1"
    tolerance = "3" if coarse else "2"
    head = f"""\
# NAFEMS benchmark LE1, the elliptic membrane: a plane stress membrane
# between the ellipses (x/2)^2 + y^2 = 1 (inner edge, free) and
# (x/3.25)^2 + (y/2.75)^2 = 1 (outer edge), thickness 0.1, E = 210000,
# nu = 0.3, pulled by a uniform outward pressure of 10 on the outer edge.
# A quarter is modelled (symmetry about both axes) with {nt} x {nr} 8-node
# quadrilaterals ({nt} around, {nr} through the width); the outer edge carries
# the consistent nodal forces of the pressure on its quadratic edges.
# Reference (NAFEMS): the tangential stress at D = (2, 0), node {D}, is
# sigma_yy = 92.7. This mesh gives {"90.2 (2.7 % low; a finer mesh is in nafems-le1.model)" if coarse else "92.9"}.
# Written by tools/example-meshes.py.
# Make the model database with:  make-model examples/{name}.model DIR/le1
#
# check: nodal-stress {D} yy 92.7 {tolerance}%
"""
    out = [head.rstrip("\n"), "", CONTROLS.format(solver=0).rstrip("\n"), ""]
    out.append("# Group 1: 8-node plane stress quadrilaterals (element library 42),")
    out.append("# integrated with 3 x 3 points (group word 3 = 2).")
    out.append("material 1 ex=210000.0 nuxy=0.3")
    out.append("real 1 1 0.1")
    write_mesh(out, mesh, "group 1 42 0 2", restraint, forces)
    return name, "\n".join(out) + "\n"


def quadratic_face_loads(points, pressure):
    """Consistent nodal forces of an 8-node face (corners, then the
    midsides of the edges 1-2, 2-3, 3-4, 4-1) under a pressure along its
    normal away from the z axis; 3 x 3 Gauss rule."""
    corners = ((1, 1), (-1, 1), (-1, -1), (1, -1))
    midsides = ((0, 1), (-1, 0), (0, -1), (1, 0))
    g = (-math.sqrt(0.6), 0.0, math.sqrt(0.6))
    w = (5 / 9, 8 / 9, 5 / 9)
    forces = [[0.0, 0.0, 0.0] for _ in range(8)]
    for a in range(3):
        for b in range(3):
            s, t = g[a], g[b]
            N, Ns, Nt = [], [], []
            for si, ti in corners:
                N.append(0.25 * (1 + si * s) * (1 + ti * t) * (si * s + ti * t - 1))
                Ns.append(0.25 * si * (1 + ti * t) * (2 * si * s + ti * t))
                Nt.append(0.25 * ti * (1 + si * s) * (si * s + 2 * ti * t))
            for si, ti in midsides:
                if si == 0:
                    N.append(0.5 * (1 - s * s) * (1 + ti * t))
                    Ns.append(-s * (1 + ti * t))
                    Nt.append(0.5 * (1 - s * s) * ti)
                else:
                    N.append(0.5 * (1 + si * s) * (1 - t * t))
                    Ns.append(0.5 * si * (1 - t * t))
                    Nt.append(-t * (1 + si * s))
            a1 = [sum(Ns[q] * points[q][c] for q in range(8)) for c in range(3)]
            a2 = [sum(Nt[q] * points[q][c] for q in range(8)) for c in range(3)]
            n = [a1[1] * a2[2] - a1[2] * a2[1], a1[2] * a2[0] - a1[0] * a2[2], a1[0] * a2[1] - a1[1] * a2[0]]
            cx = sum(N[q] * points[q][0] for q in range(8))
            cy = sum(N[q] * points[q][1] for q in range(8))
            sign = 1.0 if n[0] * cx + n[1] * cy > 0 else -1.0
            for q in range(8):
                for c in range(3):
                    forces[q][c] += sign * pressure * N[q] * n[c] * w[a] * w[b]
    return forces


def le1_solid(nt, nr):
    """LE1 as a plate of one layer of 20-node hexahedra (thickness 0.1,
    held in z on its lower face only, so that it is free to contract across
    its thickness: plane stress); the same mesh lines as the plane model."""
    thickness, p = 0.1, 10.0

    def place(i, j, k):
        return le1_point(nt, nr, i, j) + (thickness * k / 2.0,)

    nodes, order = {}, []

    def node(key):
        if key not in nodes:
            order.append(key)
            nodes[key] = len(order)
        return nodes[key]

    # Natural coordinates of the 20 nodes: r through the width, s around,
    # t across the thickness.
    natural = ((1, 1, 1), (-1, 1, 1), (-1, -1, 1), (1, -1, 1), (1, 1, -1), (-1, 1, -1), (-1, -1, -1), (1, -1, -1),
               (0, 1, 1), (-1, 0, 1), (0, -1, 1), (1, 0, 1), (0, 1, -1), (-1, 0, -1), (0, -1, -1), (1, 0, -1),
               (1, 1, 0), (-1, 1, 0), (-1, -1, 0), (1, -1, 0))
    elements = []
    for ej in range(nt):
        for ei in range(nr):
            ic, jc = 2 * ei + 1, 2 * ej + 1
            elements.append([node((ic + r, jc + s, 1 + t)) for r, s, t in natural])
    forces = {}
    face = ((1, 1), (-1, 1), (-1, -1), (1, -1), (0, 1), (-1, 0), (0, -1), (1, 0))
    for ej in range(nt):
        keys = [(2 * nr, 2 * ej + 1 + s, 1 + t) for s, t in face]
        f = quadratic_face_loads([place(*k) for k in keys], p)
        for q, key in enumerate(keys):
            n = node(key)
            for c in range(2):
                forces[(n, c + 1)] = forces.get((n, c + 1), 0.0) + f[q][c]
    for (n, dof) in list(forces):
        key = order[n - 1]
        if (dof == 2 and key[1] == 0) or (dof == 1 and key[1] == 2 * nt):
            del forces[(n, dof)]
    D = node((0, 0, 1))
    head = f"""\
# NAFEMS benchmark LE1, the elliptic membrane (see nafems-le1.model), as a
# plate of one layer of 20-node hexahedra: thickness 0.1, held in z on its
# lower face only (free to contract across its thickness: plane stress), the
# same {nt} x {nr} mesh lines as the plane model, the consistent nodal forces
# of the pressure of 10 on the 8-node faces of the outer edge.
# Reference (NAFEMS): sigma_yy = 92.7 at D = (2, 0); node {D} is D at
# mid-thickness. This mesh gives 93.4.
# Written by tools/example-meshes.py.
# Make the model database with:  make-model examples/nafems-le1-solid.model DIR/le1
#
# check: nodal-stress {D} yy 92.7 2%
"""
    out = [head.rstrip("\n"), "", CONTROLS.format(solver=0).rstrip("\n"), ""]
    out.append("# Group 1: solids of 8 to 20 nodes (element library 45), integrated with")
    out.append("# 3 x 3 x 3 points (group word 3 = 2).")
    out.append("group 1 45 0 2")
    out.append("material 1 ex=210000.0 nuxy=0.3")
    for key in order:
        x, y, z = place(*key)
        out.append("node %d %s %s %s" % (nodes[key], fmt(x), fmt(y), fmt(z)))
    for e, element in enumerate(elements, 1):
        out.append("element %d 1 1 1 %s" % (e, " ".join(map(str, element))))
    for key in order:
        code = (10 if key[1] == 0 else 0) + (1 if key[1] == 2 * nt else 0) + (100 if key[2] == 0 else 0)
        if code:
            out.append("restraint %d %d" % (nodes[key], code))
    for (n, dof), value in sorted(forces.items()):
        out.append("force %d %d %s" % (n, dof, fmt(value)))
    return "nafems-le1-solid", "\n".join(out) + "\n"


def thick_cylinder():
    """Lame's thick cylinder: bore a = 100, outside b = 200, a slice of
    height 10 of axisymmetric 8-node quadrilaterals, eight through the
    wall; internal pressure 100; held axially at its base only (open ends,
    axial stress 0)."""
    a, b, h, p, E, nu, n = 100.0, 200.0, 10.0, 100.0, 200000.0, 0.3, 16

    def place(i, j):
        return a + (b - a) * i / (2.0 * n), h * j / 2.0

    mesh = QuadMesh(n, 1, place)
    forces = {}
    # Pressure on the bore, per radian: p a h over the quadratic edge.
    edge = p * a * h
    for k, share in ((0, 1 / 6), (1, 2 / 3), (2, 1 / 6)):
        forces[(mesh.node((0, k)), 1)] = edge * share

    def restraint(key):
        return 100 + (10 if key[1] == 0 else 0)

    c = p * a * a / (b * b - a * a)
    u = lambda r: c / E * ((1 - nu) * r + (1 + nu) * b * b / r)
    hoop = lambda r: c * (1 + b * b / (r * r))
    bore, outside = mesh.node((0, 0)), mesh.node((2 * n, 0))
    head = f"""\
# Lame's thick cylinder under internal pressure: bore a = 100, outside
# b = 200, internal pressure p = 100, E = 200000, nu = 0.3, open ends (the
# slice of height 10 is held axially at its base only, so the axial stress
# is 0). Axisymmetric 8-node quadrilaterals (element library 42, group word
# 4 = 1), {n} through the wall; x is the radius, y the axis; nodal loads are
# per radian. The run uses the skyline solver.
# Lame: sigma_r = c (1 - b^2/r^2), sigma_theta = c (1 + b^2/r^2) with
# c = p a^2 / (b^2 - a^2) = {c:.6g}, and u(r) = c / E ((1 - nu) r + (1 + nu) b^2 / r):
# at the bore (node {bore}) sigma_theta = {hoop(a):.6g}, sigma_r = -100, u = {u(a):.6g};
# at the outside (node {outside}) sigma_theta = {hoop(b):.6g}, u = {u(b):.6g}.
# Written by tools/example-meshes.py.
# Make the model database with:  make-model examples/thick-cylinder.model DIR/cylinder
#
# check: displacement {bore} 1 {u(a):.6g} 0.2%
# check: displacement {outside} 1 {u(b):.6g} 0.2%
# check: nodal-stress {bore} zz {hoop(a):.6g} 1%
# check: nodal-stress {bore} xx -100 1%
# check: nodal-stress {outside} zz {hoop(b):.6g} 1%
"""
    out = [head.rstrip("\n"), "", CONTROLS.format(solver=1).rstrip("\n"), ""]
    out.append("# Group 1: 8-node axisymmetric quadrilaterals.")
    out.append("material 1 ex=200000.0 nuxy=0.3")
    write_mesh(out, mesh, "group 1 42 0 0 1", restraint, forces)
    return "thick-cylinder", "\n".join(out) + "\n"


def graded(end, fine, h, ratio):
    """Grid lines over [0, end]: spacing h up to `fine`, then growing by
    `ratio` (a last cell shorter than 0.3 of its step joins the one before)."""
    g = [0.0]
    step = h
    while g[-1] < end - 1e-9:
        if g[-1] >= fine - 1e-9:
            step *= ratio
        g.append(min(end, g[-1] + step))
        if end - g[-1] < 0.3 * step:
            g[-1] = end
    return g


def hertz_cylinder():
    """A cylinder of radius R = 100 pressed on a flat block by a load per
    unit length P: Hertz line contact. Plane strain (one layer of 8-node
    solids, held in y), halved at the axis x = 0; cells of 0.1 within 2.5 of
    the axis."""
    R, E, nu, h, t, W, D = 100.0, 200000.0, 0.3, 0.1, 0.1, 10.0, 10.0
    q = 100.0                      # pressure on the cylinder's top
    s0 = 0.0002                    # the cylinder starts this far into the block
    P = 2 * q * W                  # load per unit length, both halves
    Es = E / (2 * (1 - nu * nu))
    b = math.sqrt(4 * P * R / (math.pi * Es))
    p0 = 2 * P / (math.pi * b)
    xs = graded(W, 2.5, h, 1.5)
    low = graded(D, 0.5, h, 1.5)   # depths below the block's top
    up = graded(D, 0.5, h, 1.5)    # heights above the cylinder's bottom
    nodes, order, elements = {}, [], []
    top_faces, bottom_faces, loaded = [], [], []

    def node(i, j, k, body):
        key = (i, j, k, body)
        if key not in nodes:
            x, y = xs[i], t * j
            if body == 0:
                z = -low[len(low) - 1 - k]
            else:
                f = R - math.sqrt(R * R - x * x)
                z = f + up[k] / up[-1] * (up[-1] - f) - s0
            nodes[key] = len(order) + 1
            order.append((key, (x, y, z)))
        return nodes[key]

    for body, layers in ((0, len(low) - 1), (1, len(up) - 1)):
        for k in range(layers):
            for i in range(len(xs) - 1):
                at = lambda a, b, c: node(i + a, b, k + c, body)
                elements.append((at(1, 1, 1), at(0, 1, 1), at(0, 0, 1), at(1, 0, 1),
                                 at(1, 1, 0), at(0, 1, 0), at(0, 0, 0), at(1, 0, 0)))
                e = len(elements)
                if body == 0 and k == layers - 1:
                    top_faces.append(e)
                if body == 1 and k == 0:
                    bottom_faces.append(e)
                if body == 1 and k == layers - 1:
                    loaded.append(e)
    axis = nodes[(0, 0, len(low) - 1, 0)]
    share = h / 2 * t / 2
    head = f"""\
# Hertz line contact: a cylinder of radius R = 100 pressed on a flat block of
# the same material (E = 200000, nu = 0.3) by P = {P:g} per unit length, in
# plane strain (one layer of 8-node solids {t:g} deep, held in y), halved at
# the axis x = 0 (held in x there). The block (x 0..{W:g}, {D:g} deep) is held
# at its bottom; the cylinder's body ({D:g} high) is pressed by a pressure of
# {q:g} on its top. It starts {s0:g} into the block, so that the contact holds it
# from the first iteration on (a rigid shift: the pressure under a given load
# does not change). Cells of {h:g} within 2.5 of the axis. A surface contact set
# joins the block's top (surface 1) and the cylinder's curved bottom (surface
# 2), taking the initial gaps as the geometry gives them (initial=exact:
# closing the small ones would flatten the cylinder about the axis).
# Hertz: E* = E / (2 (1 - nu^2)) = {Es:.6g}; half-width b = sqrt(4 P R /
# (pi E*)) = {b:.5g}; peak pressure p0 = 2 P / (pi b) = {p0:.5g} at the axis,
# p(x) = p0 sqrt(1 - x^2 / b^2). The contact force at the block's top node on
# the axis (node {axis}; the block's face is the contact's source side, whose
# nodes the contact-force table lists) is p0 times its share of the face,
# {h / 2:g} x {t / 2:g}: {p0 * share:.5g}; the half model carries P t / 2 = {P * t / 2:g}.
# Written by tools/example-meshes.py.
# Make the model database with:  make-model examples/hertz-cylinder.model DIR/hertz
#
# check: contact-node {axis} 3 {-p0 * share:.5g} 2%
# check: contact-total 3 {-P * t / 2:g} 0.5%
"""
    out = [head.rstrip("\n"), "", CONTROLS.format(solver=0).rstrip("\n"), "control iteration_limit 40", ""]
    out.append("material 1 ex=200000.0 nuxy=0.3")
    out.append("group 1 45")
    for key, (x, y, z) in order:
        out.append("node %d %s %s %s" % (nodes[key], fmt(x), fmt(y), fmt(z)))
    for e, ns in enumerate(elements, 1):
        out.append("element %d 1 1 0 %s" % (e, " ".join(map(str, ns))))
    out.append("surface 1 face=5 %d-%d" % (top_faces[0], top_faces[-1]))
    out.append("surface 2 face=6 %d-%d" % (bottom_faces[0], bottom_faces[-1]))
    out.append("contact-set 1 source=1 target=2 initial=exact")
    for e in loaded:
        out.append("pressure %d 5 %s" % (e, fmt(q)))
    for key, _ in order:
        i, j, k, body = key
        code = 10 + (1 if i == 0 else 0) + (100 if body == 0 and k == 0 else 0)
        out.append("restraint %d %d" % (nodes[key], code))
    return "hertz-cylinder", "\n".join(out) + "\n"


def main():
    # No options: --help prints the text above, anything else is refused
    # before a file is written.
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, text in (le1(8, 3, True), le1(16, 6, False), le1_solid(16, 6), thick_cylinder(), hertz_cylinder()):
        with open(os.path.join(top, "examples", name + ".model"), "w") as f:
            f.write(text)
        print("wrote examples/%s.model" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
