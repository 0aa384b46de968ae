#!/usr/bin/env python3
"""Saturation states of water from the IAPWS-IF97 formulation (python3-iapws).

Usage: water_saturation.py T1 T2 ...   (temperatures in K, below the critical point)
Prints one line per temperature: T [K], p_sat [Pa], v_liquid [m3/kg],
v_vapour [m3/kg]. A temperature equal to the critical temperature prints the
critical point. Exit code 2 when the iapws package is missing.
"""
import sys

try:
    from iapws import IAPWS97
    from iapws._iapws import Tc, Pc, rhoc
except ImportError:
    sys.exit(2)

for arg in sys.argv[1:]:
    T = float(arg)
    if T >= Tc:
        print(f"{Tc:.10g} {Pc * 1e6:.10g} {1 / rhoc:.10g} {1 / rhoc:.10g}")
        continue
    liquid = IAPWS97(T=T, x=0)
    vapour = IAPWS97(T=T, x=1)
    print(f"{T:.10g} {liquid.P * 1e6:.10g} {liquid.v:.10g} {vapour.v:.10g}")
