"""Reads a binary EXODUS II file with meshio and prints what it found:
"points N", one "P x y z" line per point, then per cell block
"B type count nodes" and one "C n1 n2 ..." line per cell (0-based point
numbers).

usage: read_with_meshio.py FILE"""
import sys

import meshio


def main(path):
    mesh = meshio.read(path, file_format="exodus")
    print("points", len(mesh.points))
    for p in mesh.points:
        print("P", *(repr(float(v)) for v in p))
    for block in mesh.cells:
        data = block.data
        print("B", block.type, len(data), data.shape[1] if len(data) else 0)
        for row in data:
            print("C", *(int(v) for v in row))


if __name__ == "__main__":
    main(sys.argv[1])
