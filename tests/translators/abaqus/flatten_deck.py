"""Flattens an input deck written with a part and an assembly into the plain
form that CalculiX reads: the *PART, *END PART, *ASSEMBLY, *END ASSEMBLY,
*INSTANCE and *END INSTANCE lines go, the INSTANCE= parameter of set
definitions goes, and names qualified by the assembly or the instance
("ASSEMBLY.", "PART1-1.") lose their qualifiers. Nothing of the model
changes.

With --print, every step also asks for the printed displacements and
reaction forces of the deck's node sets (the sets of its *NODE blocks),
which CalculiX writes only when asked.

A shell pressure (load label P without a face number) changes its sign:
ABAQUS's positive P acts against the shell's positive normal (it pushes on
the side the normal points to), as the deck's load means, while CalculiX,
which expands a shell into a layer of solids, pushes a positive P along the
normal (a plate of S4, S8R or S4R elements with P = 0.01 and its normal
+z deflects towards +z in it).

With --implicit-dynamics, an explicit dynamic step with fixed increments
("*DYNAMIC, EXPLICIT, DIRECT USER CONTROL") becomes an implicit one over the
same period ("*DYNAMIC, DIRECT"): CalculiX refuses explicit steps on models
whose truss elements it expands into beams ("linear and nonlinear MPC's
depend on each other"). The implicit rule is stable at any increment, so the
step takes the explicit increment, or a hundredth of the period when that is
larger (CalculiX spends a long time on each increment of such a model).

usage: flatten_deck.py IN OUT [--print] [--implicit-dynamics]"""
import re
import sys

STRUCTURE = ("*PART", "*ENDPART", "*ASSEMBLY", "*ENDASSEMBLY", "*INSTANCE", "*ENDINSTANCE")


def keyword(line):
    squeezed = line.replace(" ", "").upper()
    if not squeezed.startswith("*") or squeezed.startswith("**"):
        return None
    return squeezed.split(",")[0]


def shell_pressures_for_calculix(lines):
    out = []
    in_dload = False
    for line in lines:
        key = keyword(line)
        if key is not None or line.startswith("**"):
            in_dload = key == "*DLOAD"
        elif in_dload:
            fields = line.split(",")
            if len(fields) >= 3 and fields[1].strip().upper() == "P":
                fields[2] = repr(-float(fields[2]))
                line = ",".join(fields)
        out.append(line)
    return out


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


def implicit_dynamics(lines):
    out = []
    data_line_due = False
    for line in lines:
        if data_line_due:
            data_line_due = False
            values = [float(v) for v in line.split(",")[:2]]
            line = "%.6g,%.6g" % (max(values[0], values[1] / 100), values[1])
        elif keyword(line) == "*DYNAMIC":
            words = [w.strip().upper() for w in line.split(",")]
            if "EXPLICIT" in words and "DIRECT USER CONTROL" in words:
                line = "*DYNAMIC,DIRECT"
                data_line_due = True
        out.append(line)
    return out


def main(args):
    source, target = args[0], args[1]
    with open(source) as f:
        lines = shell_pressures_for_calculix(flatten(f.read().split("\n")))
    if "--print" in args[2:]:
        lines = request_output(lines)
    if "--implicit-dynamics" in args[2:]:
        lines = implicit_dynamics(lines)
    with open(target, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1:])
