#!/usr/bin/env python3
"""Single-phase states of water from the IAPWS-IF97 formulation (python3-iapws).

Usage: water_states.py T1 p1 T2 p2 ...   (K and Pa)
Prints one line per state: region, T [K], p [Pa], density [kg/m3],
cp [J/(kg K)], compressibility factor p/(rho R T) with R = 8.3144/0.018015,
enthalpy [J/kg], speed of sound [m/s].
Exit code 2 when the iapws package is missing.
"""
import sys

try:
    from iapws import IAPWS97
except ImportError:
    sys.exit(2)

args = [float(a) for a in sys.argv[1:]]
R = 8.3144 / 0.018015
for T, p in zip(args[0::2], args[1::2]):
    s = IAPWS97(T=T, P=p / 1e6)
    print(f"{s.region} {T:.10g} {p:.10g} {s.rho:.10g} {s.cp * 1e3:.10g} {p / (s.rho * R * T):.10g} "
          f"{s.h * 1e3:.10g} {s.w:.10g}")
