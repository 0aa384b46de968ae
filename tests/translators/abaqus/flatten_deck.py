"""Flattens an input deck written with a part and an assembly into the plain
form that CalculiX reads: the *PART, *END PART, *ASSEMBLY, *END ASSEMBLY,
*INSTANCE and *END INSTANCE lines go, the INSTANCE= parameter of set
definitions goes, and names qualified by the assembly or the instance
("ASSEMBLY.", "PART1-1.") lose their qualifiers. Nothing of the model
changes.

With --print, every step also asks for the printed displacements and
reaction forces of the deck's node sets (the sets of its *NODE blocks),
which CalculiX writes only when asked.

usage: flatten_deck.py IN OUT [--print]"""
import re
import sys

STRUCTURE = ("*PART", "*ENDPART", "*ASSEMBLY", "*ENDASSEMBLY", "*INSTANCE", "*ENDINSTANCE")


def keyword(line):
    squeezed = line.replace(" ", "").upper()
    if not squeezed.startswith("*") or squeezed.startswith("**"):
        return None
    return squeezed.split(",")[0]


def flatten(lines):
    out = []
    for line in lines:
        key = keyword(line)
        if key in STRUCTURE:
            continue
        if key is not None:
            line = re.sub(r",\s*INSTANCE\s*=\s*[^,]*", "", line, flags=re.IGNORECASE)
        line = re.sub(r"\bASSEMBLY\.", "", line)
        line = re.sub(r"\bPART1-1\.", "", line)
        out.append(line)
    return out


def request_output(lines):
    node_sets = []
    for line in lines:
        if keyword(line) == "*NODE":
            match = re.search(r"NSET\s*=\s*([^,\s]+)", line, flags=re.IGNORECASE)
            if match:
                node_sets.append(match.group(1))
    out = []
    for line in lines:
        if keyword(line) == "*ENDSTEP":
            for name in node_sets:
                out += ["*NODE PRINT,NSET=" + name, "U,RF"]
        out.append(line)
    return out


def main(args):
    source, target = args[0], args[1]
    with open(source) as f:
        lines = flatten(f.read().split("\n"))
    if "--print" in args[2:]:
        lines = request_output(lines)
    with open(target, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1:])
