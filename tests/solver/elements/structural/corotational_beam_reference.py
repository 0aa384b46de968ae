#!/usr/bin/python3
"""Modified Newton-Raphson iterations of a cantilever under an end moment.

An independent reference for iterations that keep the stiffness of the start
of a step: a plane cantilever of co-rotational Euler-Bernoulli beam elements
(Crisfield's formulation: each element's chord carries the axial force
EA (l - l0) / l0, its end rotations relative to the chord the moments of the
linear beam) under a moment M about its tip that turns the tip by
theta = M L / EI, in one step. The tangent is formed once, at the
undeformed state (central differences of the internal forces), and kept:
the linear predictor and then corrections K0^-1 R until the correction is at
most the tolerance times the total displacement.

With BFGS (a last argument "bfgs") the kept tangent is updated instead, in
the product form of the inverse of Matthies and Strang (pairs v = R1 - c R0,
c = 1 + sqrt(d.(R0 - R1) / d.R0), and the direction d with the scale
1 / d.(R0 - R1); unit steps, no line search), starting from the predictor,
until the work of the out-of-balance load along the last direction is at
most the tolerance times that of the first; a last correction K0^-1 R ends
the step.

Arguments: L depth E theta [elements [tolerance [iteration limit [bfgs]]]].
Prints one line per iteration: the iteration number and |correction| /
|total displacement| over the free degrees of freedom (with BFGS: the
iteration number and the work ratio), then "tip" and the tip rotation.
"""
import sys

import numpy as np


def main():
    length, depth, modulus, theta = (float(a) for a in sys.argv[1:5])
    elements = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    tolerance = float(sys.argv[6]) if len(sys.argv) > 6 else 1e-3
    limit = int(sys.argv[7]) if len(sys.argv) > 7 else 60
    EA, EI = modulus * depth, modulus * depth ** 3 / 12  # unit width
    l0 = length / elements
    x0 = np.linspace(0.0, length, elements + 1)
    n = 3 * (elements + 1)  # u, w, rotation per node
    free = np.arange(3, n)

    def internal_forces(u):
        f = np.zeros(n)
        for e in range(elements):
            i, j = 3 * e, 3 * e + 3
            dx = x0[e + 1] + u[j] - x0[e] - u[i]
            dz = u[j + 1] - u[i + 1]
            l = np.hypot(dx, dz)
            beta = np.arctan2(dz, dx)
            c, s = dx / l, dz / l
            t1 = np.arctan2(np.sin(u[i + 2] - beta), np.cos(u[i + 2] - beta))
            t2 = np.arctan2(np.sin(u[j + 2] - beta), np.cos(u[j + 2] - beta))
            N = EA * (l - l0) / l0
            M1 = EI / l0 * (4 * t1 + 2 * t2)
            M2 = EI / l0 * (2 * t1 + 4 * t2)
            B = np.array([[-c, -s, 0, c, s, 0],
                          [-s / l, c / l, 1, s / l, -c / l, 0],
                          [-s / l, c / l, 0, s / l, -c / l, 1]])
            f[i:i + 6] += B.T @ np.array([N, M1, M2])
        return f

    def tangent(u, h=1e-7):
        K = np.zeros((n, n))
        for k in range(n):
            du = np.zeros(n)
            du[k] = h
            K[:, k] = (internal_forces(u + du) - internal_forces(u - du)) / (2 * h)
        return K[np.ix_(free, free)]

    load = np.zeros(n)
    load[n - 1] = theta * EI / length
    u = np.zeros(n)
    K0 = tangent(u)
    if len(sys.argv) > 8 and sys.argv[8] == "bfgs":
        bfgs(u, load, K0, internal_forces, free, tolerance, limit)
        return
    u[free] += np.linalg.solve(K0, load[free])
    for iteration in range(1, limit + 1):
        c = np.linalg.solve(K0, (load - internal_forces(u))[free])
        u[free] += c
        ratio = np.linalg.norm(c) / np.linalg.norm(u[free])
        print(iteration, "%.6e" % ratio)
        if ratio <= tolerance:
            break
    print("tip %.9e" % u[n - 1])


def bfgs(u, load, K0, internal_forces, free, tolerance, limit):
    R0 = (load - internal_forces(u))[free]
    d = np.linalg.solve(K0, R0)
    W0 = R0 @ d
    pairs = []
    for iteration in range(1, limit + 1):
        G0 = R0 @ d
        u[free] += d
        R1 = (load - internal_forces(u))[free]
        G = d @ R1
        if iteration == 1 and G0 > W0:
            W0 = G0
        print(iteration, "%.6e" % (abs(G) / abs(W0)))
        if abs(G) / abs(W0) <= tolerance and abs(G) <= tolerance:
            u[free] += np.linalg.solve(K0, R1)
            break
        if G0 - G > 0 and G0 > 0:
            c = 1 + np.sqrt((G0 - G) / G0)
            pairs.append((R1 - c * R0, d.copy(), 1 / (G0 - G)))
        x = R1.copy()
        for v, dj, w in reversed(pairs):
            x += w * (dj @ x) * v
        y = np.linalg.solve(K0, x)
        for v, dj, w in pairs:
            y += w * (v @ y) * dj
        d, R0 = y, R1
    print("tip %.9e" % u[-1])


if __name__ == "__main__":
    main()
