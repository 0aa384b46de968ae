#!/usr/bin/env python3
"""Writes the species data files Compo.bas and Compo_a.bas from NASA
7-coefficient polynomials (media/data/gri30_nasa7.txt by default).

Usage: make_species_files.py [nasa7.txt] [transport.txt] [output folder]

The files describe each species' thermodynamic functions by the reduced Gibbs
energy Phi(x) = phi1 + phi2 ln x + phi3 / x^2 + phi4 / x + phi5 x + phi6 x^2
+ phi7 x^3 with x = T / 10^4 K, on temperature intervals: h = 10^4 x^2 Phi'(x)
+ offset, s = Phi + x Phi'(x), cp = 2 x Phi' + x^2 Phi''. A NASA polynomial has
a T^4 term in cp that Phi cannot carry, so each NASA range is cut into
intervals of at most 150 K and Phi is fitted there by least squares to cp,
s and h/T together; the fit holds cp, s and h/T to about 1e-4 J/(mol K).
The enthalpy offset (a record's offset must not be 0) is h(298.15 K) -
cp(298.15 K) 298.15 K, close to the enthalpy of formation at 0 K; the fit
takes the rest.

Needs numpy (Debian python3-numpy).
"""
import math
import os
import struct
import sys

import numpy as np

R = 8.31446  # J/(mol K), of the NASA polynomials
ELEMENTS = {"H": (1, 1.0079), "C": (6, 12.011), "N": (7, 14.0067), "O": (8, 15.9994), "AR": (18, 39.948),
            "Ar": (18, 39.948)}
PAGE = 2048
INTERVAL_WIDTH = 150.0  # K, at most (56 intervals fill a page)


def read_nasa7(path):
    species = []
    with open(path) as f:
        lines = [l.split() for l in f if l.strip() and not l.startswith("#")]
    for k in range(0, len(lines), 3):
        head, low, high = lines[k], lines[k + 1], lines[k + 2]
        comp = [(e, int(float(n))) for e, n in (p.split(":") for p in head[1].split(","))]
        species.append({"name": head[0], "composition": comp, "T": [float(t) for t in head[2:5]],
                        "low": [float(a) for a in low], "high": [float(a) for a in high]})
    return species


def read_transport(path):
    table = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for l in f:
                if l.strip() and not l.startswith("#"):
                    name, sigma, eps, dipole = l.split()
                    table[name] = (float(sigma), float(eps), float(dipole))
    return table


def nasa(a, T):
    cp = R * (a[0] + a[1] * T + a[2] * T**2 + a[3] * T**3 + a[4] * T**4)
    h = R * T * (a[0] + a[1] * T / 2 + a[2] * T**2 / 3 + a[3] * T**3 / 4 + a[4] * T**4 / 5 + a[5] / T)
    s = R * (a[0] * math.log(T) + a[1] * T + a[2] * T**2 / 2 + a[3] * T**3 / 3 + a[4] * T**4 / 4 + a[6])
    return cp, h, s


def phi_rows(T):
    """Rows of cp, s and h/T as linear functions of phi1..phi7."""
    x = T * 1e-4
    cp = [0, 1, 2 / x**2, 0, 2 * x, 6 * x**2, 12 * x**3]
    s = [1, 1 + math.log(x), -1 / x**2, 0, 2 * x, 3 * x**2, 4 * x**3]
    h = [0, x, -2 / x, -1, x**2, 2 * x**3, 3 * x**4]  # h / 1e4
    return cp, s, [1e4 * v / T for v in h]


def fit_interval(a, T0, T1, offset):
    Ts = np.linspace(T0, T1, 41)
    rows, rhs = [], []
    for T in Ts:
        cp, h, s = nasa(a, T)
        rcp, rs, rh = phi_rows(T)
        rows += [rcp, rs, rh]
        rhs += [cp, s, (h - offset) / T]
    A, b = np.array(rows), np.array(rhs)
    # Columns scaled to unit norm for the conditioning of the fit.
    scale = np.linalg.norm(A, axis=0)
    phi = np.linalg.lstsq(A / scale, b, rcond=None)[0] / scale
    phi32 = np.array(phi, dtype=np.float32).astype(np.float64)
    err = np.max(np.abs(A @ phi32 - b))
    return phi32, err


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "media", "data")
    nasa_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(data, "gri30_nasa7.txt")
    tran_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(data, "gri30_transport.txt")
    out = sys.argv[3] if len(sys.argv) > 3 else data
    species = read_nasa7(nasa_path)
    transport = read_transport(tran_path)

    compo = bytearray()
    pages = bytearray(PAGE)  # page 1: the directory
    page, used, entries = 1, 0, 0
    worst = 0.0
    for sp in species:
        Tlo, Tmid, Thi = sp["T"]
        cp298, h298, _ = nasa(sp["low"], 298.15)
        offset = float(np.float32(h298 - cp298 * 298.15))
        intervals = []
        for a, T0, T1 in ((sp["low"], Tlo, Tmid), (sp["high"], Tmid, Thi)):
            n = max(1, math.ceil((T1 - T0) / INTERVAL_WIDTH - 1e-9))
            for i in range(n):
                t0, t1 = T0 + (T1 - T0) * i / n, T0 + (T1 - T0) * (i + 1) / n
                phi, err = fit_interval(a, t0, t1, offset)
                worst = max(worst, err)
                intervals.append((t0, t1, phi))
        blob = b"".join(struct.pack("<9f", t0, t1, *phi) for t0, t1, phi in intervals)
        if page == 1 or used + len(blob) + 4 * (entries + 1) > 2044:
            page += 1
            pages += bytearray(PAGE)
            struct.pack_into("<H", pages, 2 * (page - 2), 1)
            used, entries = 0, 0
        base = (page - 1) * PAGE
        pages[base + used: base + used + len(blob)] = blob
        entries += 1
        struct.pack_into("<i", pages, base + 2044 - 4 * entries, (used + 1) * 10000 + len(blob))
        struct.pack_into("<i", pages, base + 2044, entries)
        used += len(blob)

        pairs = []
        mass = 0.0
        for e, n in sp["composition"]:
            z, w = ELEMENTS[e]
            pairs += [z, n]
            mass += w * n
        pairs += [0] * (10 - len(pairs))
        sigma, eps, dipole = transport.get(sp["name"], (0.0, 0.0, 0.0))
        # Reduced dipole of the polar viscosity correction, mu^2 / (2 eps sigma^3).
        delta = 3621.5 * dipole**2 / (eps * sigma**3) if dipole and eps and sigma else 0.0
        name = sp["name"].encode()[:19]
        compo += struct.pack("<10BBB20sfffffB3xi", *pairs, 2, 0, name, offset, mass, sigma, eps, delta,
                             len(intervals), page * 10000 + entries)
    compo += bytes(60)  # end marker
    assert len(pages) <= 163840, "Compo_a.bas holds at most 80 pages"
    with open(os.path.join(out, "Compo.bas"), "wb") as f:
        f.write(compo)
    with open(os.path.join(out, "Compo_a.bas"), "wb") as f:
        f.write(pages)
    print(f"{len(species)} species, {page} pages, worst fit residual {worst:.2e} J/(mol K)")


if __name__ == "__main__":
    main()
