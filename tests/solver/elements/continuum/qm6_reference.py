#!/usr/bin/python3
"""Displacements of a plane-stress model of 4-node QM6 quadrilaterals.

An independent reference for the solver's incompatible-mode quadrilateral:
the element of Taylor, Beresford and Wilson (1976), the bilinear element
with the two modes 1 - xi^2 and 1 - eta^2 in each direction, whose mode
derivatives are taken with the Jacobian at the element centre and scaled by
det J0 / det J (so that the element passes the patch test), integrated with
2 x 2 Gauss points and condensed. Assembled and solved with numpy.

Reads the model from standard input, one item a line:
    material E nu thickness
    node N x y
    element N n1 n2 n3 n4          (counter-clockwise)
    fix N dof                      (dof 1 = x, 2 = y)
    load N dof value
and prints one line per node: N ux uy.
"""
import sys

import numpy as np


def element_stiffness(xy, D, t):
    """The 8 x 8 stiffness of one QM6 element with corners xy (4 x 2)."""
    corners = np.array([[-1, -1], [1, -1], [1, 1], [-1, 1]], dtype=float)

    def shape_derivatives(xi, eta):
        return np.array([[0.25 * c[0] * (1 + c[1] * eta) for c in corners],
                         [0.25 * c[1] * (1 + c[0] * xi) for c in corners]])

    J0 = shape_derivatives(0.0, 0.0) @ xy
    J0_inv, det0 = np.linalg.inv(J0), np.linalg.det(J0)
    K = np.zeros((12, 12))
    g = 1 / np.sqrt(3.0)
    for xi in (-g, g):
        for eta in (-g, g):
            dN = shape_derivatives(xi, eta)
            J = dN @ xy
            det = np.linalg.det(J)
            dNx = np.linalg.inv(J) @ dN
            # Modes 1 - xi^2 and 1 - eta^2: natural derivatives, then the
            # centre Jacobian and the ratio of the determinants.
            dP = np.array([[-2 * xi, 0.0], [0.0, -2 * eta]])
            dPx = J0_inv @ dP * (det0 / det)
            B = np.zeros((3, 12))
            for k in range(4):
                B[0, 2 * k] = dNx[0, k]
                B[1, 2 * k + 1] = dNx[1, k]
                B[2, 2 * k] = dNx[1, k]
                B[2, 2 * k + 1] = dNx[0, k]
            for m in range(2):
                B[0, 8 + 2 * m] = dPx[0, m]
                B[1, 9 + 2 * m] = dPx[1, m]
                B[2, 8 + 2 * m] = dPx[1, m]
                B[2, 9 + 2 * m] = dPx[0, m]
            K += B.T @ D @ B * det * t
    Kuu, Kua, Kaa = K[:8, :8], K[:8, 8:], K[8:, 8:]
    return Kuu - Kua @ np.linalg.solve(Kaa, Kua.T)


def main():
    nodes, elements, fixed, loads = {}, [], set(), {}
    E = nu = t = None
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "material":
            E, nu, t = map(float, w[1:4])
        elif w[0] == "node":
            nodes[int(w[1])] = (float(w[2]), float(w[3]))
        elif w[0] == "element":
            elements.append([int(v) for v in w[2:6]])
        elif w[0] == "fix":
            fixed.add((int(w[1]), int(w[2])))
        elif w[0] == "load":
            key = (int(w[1]), int(w[2]))
            loads[key] = loads.get(key, 0.0) + float(w[3])
    labels = sorted(nodes)
    index = {n: i for i, n in enumerate(labels)}
    D = E / (1 - nu * nu) * np.array([[1, nu, 0], [nu, 1, 0], [0, 0, (1 - nu) / 2]])
    K = np.zeros((2 * len(labels), 2 * len(labels)))
    f = np.zeros(2 * len(labels))
    for e in elements:
        xy = np.array([nodes[n] for n in e])
        dofs = [2 * index[n] + d for n in e for d in (0, 1)]
        K[np.ix_(dofs, dofs)] += element_stiffness(xy, D, t)
    for (n, d), v in loads.items():
        f[2 * index[n] + d - 1] += v
    free = [i for i in range(len(f)) if (labels[i // 2], i % 2 + 1) not in fixed]
    u = np.zeros(len(f))
    u[free] = np.linalg.solve(K[np.ix_(free, free)], f[free])
    for n in labels:
        print(n, repr(u[2 * index[n]]), repr(u[2 * index[n] + 1]))


if __name__ == "__main__":
    main()
