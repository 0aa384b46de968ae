#!/usr/bin/env python3
"""Transport properties of water from IAPWS (python3-iapws).

Usage: water_transport.py liquid T1 T2 ... vapour T3 T4 ... vapour=P T5 ...
After "liquid": saturated liquid (IF97), after "vapour": vapour at 1 kPa,
after "vapour=P": vapour at P Pa.
Prints one line per temperature: T [K], viscosity [Pa s], conductivity [W/(m K)].
Exit code 2 when the iapws package is missing.
"""
import sys

try:
    from iapws import IAPWS97
except ImportError:
    sys.exit(2)

phase, pressure = "liquid", 0.001
for arg in sys.argv[1:]:
    if arg in ("liquid", "vapour"):
        phase, pressure = arg, 0.001
        continue
    if arg.startswith("vapour="):
        phase, pressure = "vapour", float(arg[7:]) / 1e6
        continue
    T = float(arg)
    s = IAPWS97(T=T, x=0) if phase == "liquid" else IAPWS97(T=T, P=pressure)
    print(f"{T:.10g} {s.mu:.10g} {s.k:.10g}")
