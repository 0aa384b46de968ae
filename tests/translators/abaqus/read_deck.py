"""Reads the *NODE and *ELEMENT data of an input deck written by VLM2ABQ and
prints one line per node ("N label x y z") and per element ("E label n1 n2 ...").
Data lines ending in a comma continue on the next line (element lines of
more than 15 nodes)."""
import sys


def main(path):
    block = None
    pending = []
    with open(path) as deck:
        for raw in deck:
            line = raw.rstrip("\n").strip()
            if line.startswith("**"):
                continue
            if line.startswith("*"):
                block = line.split(",")[0].upper()
                pending = []
                continue
            if block == "*NODE":
                fields = [f for f in line.split(",") if f.strip()]
                print("N", int(fields[0]), *(float(v) for v in fields[1:4]))
            elif block == "*ELEMENT":
                pending += [f for f in line.split(",") if f.strip()]
                if line.endswith(",") and len(pending) == 16:
                    continue
                print("E", *(int(v) for v in pending))
                pending = []


if __name__ == "__main__":
    main(sys.argv[1])
