#!/usr/bin/env python3
"""Transport properties of water from IAPWS (python3-iapws).

Usage: water_transport.py liquid T1 T2 ... vapour T3 T4 ...
After "liquid": saturated liquid (IF97), after "vapour": vapour at 1 kPa.
Prints one line per temperature: T [K], viscosity [Pa s], conductivity [W/(m K)].
Exit code 2 when the iapws package is missing.
"""
import sys

try:
    from iapws import IAPWS97
except ImportError:
    sys.exit(2)

phase = "liquid"
for arg in sys.argv[1:]:
    if arg in ("liquid", "vapour"):
        phase = arg
        continue
    T = float(arg)
    s = IAPWS97(T=T, x=0) if phase == "liquid" else IAPWS97(T=T, P=0.001)
    print(f"{T:.10g} {s.mu:.10g} {s.k:.10g}")
